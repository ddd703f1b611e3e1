#!/usr/bin/env bash
# Builds the Debian package (BUILD_DIR/induvantix_<version>-1_<arch>.deb) with CPack and prints
# its path. Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
scripts/setup.sh "$build_dir" >&2
rm -f "$build_dir"/induvantix_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
ls "$build_dir"/induvantix_*.deb
