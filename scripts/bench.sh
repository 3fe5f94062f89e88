#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, then prints one table: each row with our
# figure, the baseline's figure from the same run, their ratio and the goal.
#   scripts/bench.sh [build-dir]          (default: build-bench)
# The JSON of every benchmark and its log stay in <build-dir>/bench-results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-bench}
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVY_BUILD_BENCHMARKS=ON -DVY_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 >/dev/null
results=$dir/bench-results
rm -rf "$results"
mkdir -p "$results"
for name in valueobjects wires tone oscillator peak http httprequest serial serialport keyboard input startup link; do
    echo "running bench_$name ..." >&2
    if ! "$dir/bench/bench_$name" --benchmark_format=json --benchmark_out_format=json \
            --benchmark_out="$results/$name.json" >/dev/null 2>"$results/$name.log"; then
        echo "bench_$name failed, see $results/$name.log" >&2
    fi
done
python3 "$root/scripts/benchtable.py" "$results"/*.json
