#!/usr/bin/env bash
# Sets up, builds and starts the program (needs a desktop session: DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/module/vyPeriphery" "$@"
