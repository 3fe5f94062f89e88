#!/usr/bin/env bash
# Sets up, builds and starts the program (needs a desktop session: DISPLAY or WAYLAND_DISPLAY).
# Installs only the packages for building and running, and builds only the program: the window
# program loads nothing of this tree at run time (the plugin is for framework hosts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run
"$root/scripts/build.sh" "$root/build" --target vyPeriphery
exec "$root/build/module/vyPeriphery" "$@"
