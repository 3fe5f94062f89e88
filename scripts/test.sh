#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs every package of scripts/setup.sh and builds every target;
# the package test makes the Debian package from the built tree. Tests start the services they
# need (X server, audio server, pty pairs, HTTP server, MQTT broker) themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

"$root/scripts/build.sh" "$root/build" -DVY_BUILD_TESTS=ON
(cd "$root/build" && ctest --output-on-failure -j2)

"$root/scripts/build.sh" "$root/build-asan" -DVY_BUILD_TESTS=ON -DVY_SANITIZE=ON
(cd "$root/build-asan" && \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j2)

# A short fuzzing run of the value objects (the long run is scripts/fuzz.sh -runs=10000000).
"$root/scripts/fuzz.sh" -max_total_time=60
