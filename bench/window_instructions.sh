#!/usr/bin/env bash
# The window's instructions per sample while it records, with the status panel's aids off, all on
# and each on alone, counted by callgrind over bench_window_per_sample --only: in the first 10 s of
# readings (what is done once: fonts narrowed, glyphs, the fitted range growing) and in the 200 s
# after them. Unlike processor time on a shared virtual machine, a count is the same for the same
# binary and inputs, so that a difference of a few percent is the code's and not the machine's.
# Needs valgrind; takes about a minute on two cores.
#   bench/window_instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench=$(realpath "$build/bench/bench_window_per_sample")
first_samples=200
samples=4000
configs=(off all unit zero hold limits)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --toggle-collect="*$2*" \
    --callgrind-out-file="$work/$1.$2" "$bench" --only "$1" >/dev/null 2>&1
}
running=0
for config in "${configs[@]}"; do
  for part in RunFirstSamples RunSamples; do
    count "$config" "$part" &
    running=$((running + 1))
    if [ "$running" -ge "$(nproc)" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
done
wait

per_sample() {
  local total
  total=$(awk '/^totals:/ {print $2}' "$work/$1.$2")
  [ -n "$total" ] || {
    echo "window_instructions: no count for $1 ($2)" >&2
    exit 1
  }
  echo $((total / $3))
}
printf '%-8s %22s %22s\n' "aids" "first 10 s" "then 200 s"
base_first=$(per_sample off RunFirstSamples "$first_samples")
base=$(per_sample off RunSamples "$samples")
for config in "${configs[@]}"; do
  first=$(per_sample "$config" RunFirstSamples "$first_samples")
  after=$(per_sample "$config" RunSamples "$samples")
  awk -v c="$config" -v f="$first" -v bf="$base_first" -v a="$after" -v b="$base" \
    'BEGIN { printf "%-8s %10d %+9.1f %% %10d %+9.1f %%\n", c, f, (f / bf - 1) * 100, a, (a / b - 1) * 100 }'
done
echo "(instructions per sample, and against off)"
