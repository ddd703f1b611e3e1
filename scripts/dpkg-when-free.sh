#!/usr/bin/env bash
# Runs dpkg with the given arguments; while another apt or dpkg process holds dpkg's lock (an
# unattended upgrade, a parallel setup), waits and tries again, for at most DPKG_LOCK_WAIT seconds
# (default 300). Any other failure, or the lock still held then, ends it with dpkg's message.
# Usage: scripts/dpkg-when-free.sh DPKG_ARGUMENTS...
set -uo pipefail
# Microseconds since the epoch: SECONDS counts whole seconds from the shell's start, so a bound
# measured with it could end up to a second early.
now_us() { local t=$EPOCHREALTIME; echo "${t//[^0-9]/}"; }
deadline=$(($(now_us) + ${DPKG_LOCK_WAIT:-300} * 1000000))
said=0
while true; do
  out=$(dpkg "$@" 2>&1)
  status=$?
  if [ $status = 0 ] || ! grep -q 'locked by another process' <<<"$out" || [ "$(now_us)" -ge $deadline ]; then
    [ -z "$out" ] || printf '%s\n' "$out"
    exit $status
  fi
  if [ $said = 0 ]; then
    echo "dpkg-when-free: dpkg is locked by another process; waiting" >&2
    said=1
  fi
  sleep 1
done
