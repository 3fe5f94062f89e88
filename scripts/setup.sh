#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: only what is missing is installed.
#   scripts/setup.sh run      what building and running the program needs (scripts/run.sh)
#   scripts/setup.sh package  also what making and checking the Debian package needs
#   scripts/setup.sh [all]    also what the tests, fuzzing and benchmarks need
set -euo pipefail

set_name=${1:-all}

run_packages=(
    # build
    cmake g++ make pkg-config python3
    qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5serialport5-dev libqt5svg5-dev
    libx11-dev libxtst-dev libxi-dev libmosquitto-dev libpulse-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    # running: audio output and media decoding
    pulseaudio pulseaudio-utils
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
)
package_packages=(
    # the Debian package: dependencies from the libraries, checks of the package and its menu entry
    dpkg-dev lintian desktop-file-utils
)
test_packages=(
    # fuzzing and benchmarks
    clang libclang-rt-14-dev libbenchmark-dev
    # tests: X server and client, serial pty pairs, sound fixtures
    xvfb xdotool x11-utils socat sox libsox-fmt-mp3
    # tests of the link: MQTT broker and clients, certificates
    mosquitto mosquitto-clients openssl
    # tests of the web components: the HTTP server's compressed bodies
    zlib1g-dev
)

case "$set_name" in
    run) packages=("${run_packages[@]}") ;;
    package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
    all) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: $0 [run|package|all]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
