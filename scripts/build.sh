#!/usr/bin/env bash
# Configures and builds one build tree:
#   scripts/build.sh [build-dir] [--target T]... [extra cmake arguments...]
# Without --target every target of the tree is built; with it, only the named ones and what they
# need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ] && [ $# -ge 2 ]; then
        targets+=("$2")
        shift 2
    else
        cmake_args+=("$1")
        shift
    fi
done
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
else
    cmake --build "$dir" -j"$(nproc)"
fi
