#!/usr/bin/env bash
# Sets everything up and starts the program with the built-in simulated three-axis meter.
# Extra arguments go to the program (for example --simulate 1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--simulate 3)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting under Xvfb (set DISPLAY to see the window)" >&2
  exec xvfb-run -a build/src/app/induvantix "${args[@]}"
fi
exec build/src/app/induvantix "${args[@]}"
