#!/usr/bin/env bash
# Checks that every C++ file matches .clang-format and that clang-tidy (the checks in .clang-tidy)
# finds nothing in the program's sources.
# Usage: scripts/check-code.sh format | tidy BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    echo "check-code: every C++ file is formatted"
    ;;
  tidy)
    build_dir=${2:?usage: scripts/check-code.sh tidy BUILD_DIR}
    [ -f "$build_dir/compile_commands.json" ] || {
      echo "check-code: no $build_dir/compile_commands.json; configure the build first" >&2
      exit 2
    }
    # Headers are checked through the sources that include them (HeaderFilterRegex).
    if ! git ls-files -z 'src/*.cpp' 'tools/*.cpp' |
      xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet >"$build_dir/clang-tidy.log" 2>&1; then
      grep -E 'warning:|error:' "$build_dir/clang-tidy.log" | sort -u >&2 || cat "$build_dir/clang-tidy.log" >&2
      echo "check-code: clang-tidy found the above" >&2
      exit 1
    fi
    echo "check-code: clang-tidy finds nothing"
    ;;
  *)
    echo "usage: scripts/check-code.sh format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
