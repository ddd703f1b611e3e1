#!/bin/sh
# Runs a command on the current X display under the openbox window manager, as a desktop would
# show the window: decorated, placed and maximised by the window manager.
# Usage: with_openbox.sh COMMAND [ARGUMENTS...]
set -eu
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# Ready once it has announced itself on the root window.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "with_openbox.sh: openbox did not start" >&2
    exit 1
  fi
  sleep 0.1
done
"$@"
