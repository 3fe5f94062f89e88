#!/usr/bin/env bash
# A tone that must hold on a busy machine: starts a private audio server with a null sink and a
# recorder, keeps one core busy, plays a ToneGenerator tone for SECONDS and prints the gaps, the
# clicks, the frequency and peak per 10 s window of the recording. Exit status 0 for a clean tone.
#   scripts/soak.sh SECONDS [build-dir]          (default: build)
# VY_TONE_OUTPUT=qt plays through Qt's audio output instead of the server's own stream.
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -le 0 ]; then
    echo "usage: $0 SECONDS [build-dir]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${2:-$root/build}
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j2 --target vytonesoak vytoneplayer >/dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$dir/tests/support/vytonesoak" "$1"
