#!/usr/bin/env bash
# Plants each fault of scripts/mutants.list in a copy of the tree, one at a time, builds it
# incrementally, runs the normal test suite and prints the faults that no test caught.
# Usage: scripts/mutants.sh [ID ...]     (default: every mutant of the list)
#        scripts/mutants.sh --generate ...   (mutants generated from the code; --help for more)
# MUTANTS_DIR sets the scratch folder (default /tmp/induvantix-mutants); it is kept between runs so
# that later runs build incrementally. Slow: not part of .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
# --generate: mutants made from the sources themselves (see scripts/mutants_generate.py).
if [ "${1:-}" = --generate ]; then
  shift
  exec python3 scripts/mutants_generate.py "$@"
fi
repo=$PWD
scratch=${MUTANTS_DIR:-/tmp/induvantix-mutants}
export QT_QPA_PLATFORM=offscreen

mkdir -p "$scratch"
# The tree as it is now, sources only; the build folder in the scratch folder is reused.
MUTANTS_DIR=$scratch python3 scripts/mutants_generate.py --sync-only
# The unchanged files and the list, as they are at the start: the tree may change meanwhile.
rm -rf "$scratch/build/unchanged"
mkdir -p "$scratch/build/unchanged"
tar -C "$repo" --exclude=./.git --exclude='./build*' -cf - src scripts/mutants.list |
  tar -C "$scratch/build/unchanged" -xf -
list=$scratch/build/unchanged/scripts/mutants.list
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$scratch CCACHE_NOHASHDIR=true
fi
cmake -S "$scratch" -B "$scratch/build" -G Ninja -DIVX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
echo "mutants: building the unchanged tree"
cmake --build "$scratch/build" >/dev/null

# apply FILE OLD NEW: replaces the one occurrence of OLD in FILE; fails unless there is exactly one.
apply() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, old, new = (a.replace("<NL>", "\n") for a in sys.argv[1:])
text = open(path, encoding="utf-8").read()
if text.count(old) != 1:
    sys.exit(f"{path}: the old text occurs {text.count(old)} times")
open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
}

caught=0 total=0
survivors=() broken=()
id='' file='' old='' new='' why=''
run_mutant() {
  [ -n "$id" ] || return 0
  if [ $# -gt 0 ] && [[ " $* " != *" $id "* ]]; then return 0; fi
  total=$((total + 1))
  local target=$scratch/$file
  cp "$scratch/build/unchanged/$file" "$target"
  if ! apply "$target" "$old" "$new"; then
    broken+=("$id (old text not found)")
  elif ! cmake --build "$scratch/build" >"$scratch/build.log" 2>&1; then
    broken+=("$id (does not build, see $scratch/build.log)")
  elif ctest --test-dir "$scratch/build" -j2 --stop-on-failure --timeout 120 \
    >"$scratch/build/$id.log" 2>&1; then
    survivors+=("$id: $why")
    echo "mutants: $id SURVIVED"
  else
    caught=$((caught + 1))
    # The first failed test; tests that did not run (a skipped one) are listed before it.
    echo "mutants: $id caught by $(sed -n '/tests FAILED:/,$p' "$scratch/build/$id.log" |
      grep -m1 -oE '[0-9]+ - [^ ]+' | grep -oE '[^ ]+$' || echo '?')"
  fi
  cp "$scratch/build/unchanged/$file" "$target"
}

while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'*) ;;
    id:*) run_mutant "$@"; id=${line#id: } file='' old='' new='' why='' ;;
    file:*) file=${line#file: } ;;
    old:*) old=${line#old: } ;;
    new:*) new=${line#new:} new=${new# } ;;
    why:*) why=${line#why: } ;;
  esac
done <"$list"
run_mutant "$@"
# Leaves the scratch build matching the unchanged tree for the next run.
cmake --build "$scratch/build" >/dev/null

echo "mutants: $caught of $total caught"
for s in "${survivors[@]}"; do echo "  survived: $s"; done
for b in "${broken[@]}"; do echo "  not run: $b"; done
[ ${#survivors[@]} -eq 0 ] && [ ${#broken[@]} -eq 0 ]
