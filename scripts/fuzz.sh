#!/usr/bin/env bash
# Builds the value-object fuzzer with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# it: scripts/fuzz.sh [libFuzzer options...], by default for 60 seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVY_FUZZ=ON -DVY_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_valueobjects
corpus=$dir/corpus
rm -rf "$corpus"
python3 "$root/fuzz/make_seeds.py" "$corpus"
args=("$@")
if [ ${#args[@]} -eq 0 ]; then args=(-max_total_time=60); fi
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
    "$dir/fuzz/fuzz_valueobjects" "${args[@]}" -print_final_stats=1 "$corpus"
