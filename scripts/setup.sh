#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds.
# Usage: scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev x11-utils
  qt6-svg-dev libxlsxwriter-dev libminizip-dev zlib1g-dev libgtest-dev libgmock-dev
  libbenchmark-dev xvfb xauth unzip clang libclang-rt-14-dev fonts-dejavu-core fonts-liberation2
  dpkg-dev desktop-file-utils appstream lintian groff-base locales python3-openpyxl python3 acl
  clang-format clang-tidy lld openbox libmosquitto-dev mosquitto mosquitto-clients
  openssl ca-certificates xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# A decimal-comma locale: a test runs the program under it.
if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
