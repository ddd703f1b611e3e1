#!/usr/bin/env bash
# Checks the files for the desktop and the Debian package: desktop entry, AppStream metainfo,
# manual page, the package built, installed and run, and lintian. Installs the package with dpkg
# when run as root (the test machine is a throw-away one) and removes it again unless it was
# installed before; otherwise only inspects it.
# Usage: scripts/check-dist.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
dist=dist/linux

desktop-file-validate "$dist/org.induvantix.Induvantix.desktop"
appstreamcli validate --no-net "$dist/org.induvantix.Induvantix.metainfo.xml"
warnings=$(groff -ww -z -man "$dist/induvantix.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi

deb=$(scripts/package.sh "$build_dir")
echo "package: $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
dpkg-deb --contents "$deb" | awk '{print $6}'

# The tags that stay are listed, each with its reason, in dist/linux/lintian-suppressed.
lintian --fail-on error,warning --suppress-tags-from-file dist/linux/lintian-suppressed "$deb"

if [ "$(id -u)" = 0 ]; then
  was_installed=$(dpkg-query -W -f='${Status}' induvantix 2>/dev/null | grep -c "install ok installed" || true)
  # Another apt or dpkg run may hold dpkg's lock for a while: wait for it, bounded.
  scripts/dpkg-when-free.sh -i "$deb"
  /usr/bin/induvantix --version
  test -f /usr/share/applications/org.induvantix.Induvantix.desktop
  test -f /usr/lib/udev/rules.d/60-induvantix.rules
  if [ "$was_installed" = 0 ]; then scripts/dpkg-when-free.sh --purge induvantix; fi
else
  echo "not root: package inspected, not installed"
fi
echo "dist checks passed"
