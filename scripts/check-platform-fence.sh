#!/usr/bin/env bash
# Fails when a source or header under SRC (default src/) outside the platform library and the
# Linux serial discovery backend includes a POSIX or Linux system header: the program's system
# calls live behind the interfaces of src/platform/, so that another system needs a backend there
# and nothing else.
# Usage: scripts/check-platform-fence.sh [SRC]
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
cd "$src"

# Headers of POSIX and of Linux or glibc that the C and C++ standards do not have, and the signal
# headers, since signal handling is the platform's too.
posix='unistd|fcntl|poll|signal|csignal|dirent|pwd|grp|termios|termio|pty|utmp|utime|pthread'
posix+='|dlfcn|spawn|sched|semaphore|mqueue|aio|libgen|fnmatch|glob|wordexp|ftw|strings|syslog'
posix+='|netdb|ifaddrs|langinfo|nl_types|iconv|regex|mntent|paths|err|error|execinfo|getopt'
posix+='|malloc|features|endian|byteswap|shadow|crypt|ucontext|stropts|sysexits'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<((${posix})\\.h|csignal|(sys|linux|asm|bits|arpa|netinet|net|scsi|mtd)/[^>]*)>"

found=$(find . -path ./platform -prune -o \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' \) -print |
  grep -v -x -e './acquisition/sysfs_device_discovery.cpp' -e './acquisition/sysfs_device_discovery.h' |
  sort | xargs -r grep -n -H -E "$pattern" || true)
if [ -n "$found" ]; then
  echo "POSIX or Linux headers outside src/platform/ (put the call behind a platform interface):" >&2
  echo "$found" | sed 's#^\./#src/#' >&2
  exit 1
fi
