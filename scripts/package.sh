#!/usr/bin/env bash
# Builds the Debian package in its own tree (the products only, no tests) with Debian's build
# flags (hardening included) and checks it with lintian:
#   scripts/package.sh [build-dir]          (default: build-package)
# The package lands in the build tree: vyperiphery_<version>_<arch>.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
"$root/scripts/setup.sh" package
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
"$root/scripts/build.sh" "$dir" -DVY_BUILD_TESTS=OFF -DVY_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
(cd "$dir" && cpack -G DEB)
package=$(ls -t "$dir"/vyperiphery_*.deb | head -n 1)
# Errors fail the build; the README lists the tags that stand.
lintian --fail-on error --info "$package"
echo "$package"
