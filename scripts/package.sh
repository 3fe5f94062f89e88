#!/usr/bin/env bash
# Builds the Debian package in its own tree (the products only, no tests) and checks it with
# lintian:
#   scripts/package.sh [build-dir]          (default: build-package)
# The package lands in the build tree: vyperiphery_<version>_<arch>.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
"$root/scripts/setup.sh" package
"$root/scripts/build.sh" "$dir" -DVY_BUILD_TESTS=OFF -DVY_BUILD_BENCHMARKS=OFF
(cd "$dir" && cpack -G DEB)
package=$(ls -t "$dir"/vyperiphery_*.deb | head -n 1)
# Errors fail the build; the warnings that stand are listed in the README.
lintian --fail-on error --info "$package"
echo "$package"
