#!/usr/bin/env bash
# Starts the window and closes it as a user does (Alt+F4 through the window manager), RUNS times in
# a row, and reports how long each process lived on after its window went away (xev sees the
# unmap): the slowest, the median and how many took longer than half a second. Program arguments
# follow "--" (default: none, so the program searches for a meter that is not there; try
# "-- --simulate 3" for a meter). Needs xdotool, xev (x11-utils) and openbox; without a display it
# runs itself under xvfb-run.
#   bench/window_close.sh [BINARY [RUNS]] [-- ARGS...]
set -euo pipefail
binary=${1:-build/src/app/induvantix}
runs=${2:-30}
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    args=("$@")
    break
  fi
  shift
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$binary" "$runs" -- "${args[@]}"
fi
if [ -z "${IVX_WM_STARTED:-}" ]; then
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true' EXIT
  sleep 1
  export IVX_WM_STARTED=1
fi

now_ms() { date +%s%3N; }

times=()
for ((i = 1; i <= runs; i++)); do
  "$binary" "${args[@]}" >/dev/null 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name "Induvantix" |
    head -n 1)
  if [ -z "$window" ]; then
    echo "run $i: no window appeared" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  # Close at a different moment of the acquisition's cycle each time.
  sleep "0.$((RANDOM % 9 + 1))"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

  gone=$(mktemp)
  xev -id "$window" -event structure 2>/dev/null > >(while IFS= read -r line; do
    case $line in UnmapNotify* | DestroyNotify*) now_ms >>"$gone" ;; esac
  done) &
  watcher=$!
  sleep 0.2
  start=$(now_ms)
  # A real key press, which the window manager turns into its close request.
  xdotool key --clearmodifiers alt+F4 || true
  while [ -e "/proc/$pid" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    if [ $(($(now_ms) - start)) -gt 10000 ]; then
      echo "run $i: still running 10 s after the close" >&2
      kill "$pid"
      break
    fi
    sleep 0.005
  done
  end=$(now_ms)
  wait "$pid" || true
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  gone_at=$(head -n 1 "$gone")
  rm -f "$gone"
  [ -n "$gone_at" ] || gone_at=$start
  ms=$((end - gone_at))
  times+=("$ms")
  echo "run $i: window gone $((gone_at - start)) ms after the key, process ended $ms ms later"
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
slow=0
for t in "${times[@]}"; do [ "$t" -gt 500 ] && slow=$((slow + 1)); done
echo "closes: $runs; exit after the window went: slowest ${sorted[-1]} ms," \
  "median ${sorted[$((runs / 2))]} ms, over 500 ms: $slow"
