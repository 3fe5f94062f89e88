#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test. Idempotent: only what is
# missing is installed.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config
    qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5serialport5-dev libqt5svg5-dev
    libx11-dev libxtst-dev libxi-dev libmosquitto-dev libpulse-dev
    # running: audio output and media decoding
    pulseaudio pulseaudio-utils
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
    # fuzzing and benchmarks
    clang libclang-rt-14-dev libbenchmark-dev
    # tests: X server and client, serial pty pairs, sound fixtures
    xvfb xdotool x11-utils socat sox libsox-fmt-mp3 python3
    # tests of the link: MQTT broker and clients, certificates
    mosquitto mosquitto-clients openssl
)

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
