#!/usr/bin/env bash
# The window's CPU at the meter's pace, recording, without and with publishing: starts the window
# over the simulated three-axis meter, switches Record on by its keys (Ctrl+N, Ctrl+R), and reads
# the process's processor time (utime + stime from /proc/PID/stat) over SECONDS; once without
# --publish and once with --publish to a mosquitto on 127.0.0.1 that it starts, RUNS times each in
# turn. Prints each run's CPU as percent of one core, the medians and their difference in
# percentage points. Needs xdotool, openbox and mosquitto; without a display it runs itself under
# xvfb-run.
#   bench/window_cpu.sh [BINARY [SECONDS [RUNS]]]
set -euo pipefail
binary=$(realpath "${1:-build/src/app/induvantix}")
seconds=${2:-30}
runs=${3:-3}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$binary" "$seconds" "$runs"
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${IVX_WM_STARTED:-}" ]; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

# A broker of its own at a free port, as the tests start theirs.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
log_dest none
user $(id -un)
CONF
mosquitto -c "$work/mosquitto.conf" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
url="mqtt://127.0.0.1:$port/bench"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One run: prints the CPU in percent of one core.
measure() {
  local mode=$1 run=$2 args=(--simulate 3)
  [ "$mode" = on ] && args+=(--publish "$url")
  # Settings and state of its own: no remembered broker, no recovery question.
  local home="$work/$mode-$run"
  mkdir -p "$home"
  XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" "$binary" "${args[@]}" \
    >"$home/out" 2>&1 &
  local pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name "Induvantix" |
    head -n 1)
  if [ -z "$window" ]; then
    echo "$mode run $run: no window appeared" >&2
    kill "$pid"
    return 1
  fi
  # The simulated meter answers within a second or two; then a new live record, recording.
  sleep 3
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers ctrl+n
  sleep 0.5
  xdotool key --clearmodifiers ctrl+r
  if [ "$mode" = on ] &&
    ! mosquitto_sub -h 127.0.0.1 -p "$port" -t 'bench/+/reading' -C 2 -W 10 >/dev/null; then
    echo "on run $run: no readings published" >&2
  fi
  sleep 1
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  # SIGTERM makes it write a recovery copy of the live record, which it has only when it recorded.
  if [ -z "$(ls -A "$home/state/induvantix/recovery" 2>/dev/null)" ]; then
    echo "$mode run $run: the window recorded nothing; the figure is not of a recording" >&2
  fi
  awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%.3f", 100 * t / hz / s }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

off=() on=()
for ((run = 1; run <= runs; run++)); do
  off+=("$(measure off "$run")")
  echo "run $run: without publishing ${off[-1]} % of a core"
  on+=("$(measure on "$run")")
  echo "run $run: publishing to $url ${on[-1]} % of a core"
done
m_off=$(median "${off[@]}")
m_on=$(median "${on[@]}")
awk -v a="$m_off" -v b="$m_on" -v s="$seconds" -v r="$runs" 'BEGIN {
  printf "window recording at the meter'"'"'s pace, medians of %d runs of %d s: without publishing %.3f %%, publishing %.3f %%, difference %+.3f percentage points\n", r, s, a, b, b - a }'
