#!/usr/bin/env bash
# The platform fence check on small trees: it refuses a POSIX or Linux include outside
# src/platform/ and the Linux serial discovery, and lets standard, Qt and fenced-in ones pass.
# Usage: fence_test.sh CHECK_SCRIPT
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/records" "$tree/src/platform/posix" "$tree/src/acquisition"
printf '#include <cerrno>\n#include <ctime>\n#include <regex>\n#include <QFile>\n' >"$tree/src/records/ok.cpp"
printf '#include <unistd.h>\n#include <sys/stat.h>\n' >"$tree/src/platform/posix/ok.cpp"
printf '#include <sys/inotify.h>\n' >"$tree/src/acquisition/sysfs_device_discovery.cpp"
status=0
if ! bash "$check" "$tree/src"; then
  echo "FAIL: a tree without fenced-off includes was refused"
  status=1
fi
for header in unistd.h fcntl.h sys/stat.h sys/xattr.h poll.h signal.h csignal dirent.h pwd.h \
  termios.h linux/limits.h; do
  for file in records/bad.h acquisition/serial.cpp; do
    printf '#include <QFile>\n  #  include <%s>\n' "$header" >"$tree/src/$file"
    output=$(bash "$check" "$tree/src" 2>&1)
    if [ $? -eq 0 ] || [[ "$output" != *"src/$file:2:"* ]]; then
      echo "FAIL: <$header> in src/$file was let through"
      status=1
    fi
    rm "$tree/src/$file"
  done
done
exit $status
