#!/usr/bin/env bash
# Sets everything up and runs all tests: the normal build with warnings as errors, the checks of the
# desktop files and the Debian package, the formatting and clang-tidy checks, an ASan+UBSan build of
# the whole suite and a TSan build of the tests that run real threads.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build (warnings are errors) and test"
# Optimised as a release is, without debug information: that is a fifth of the compile time, and
# the ASan build below has it for any fault worth a backtrace.
scripts/setup.sh build -DIVX_WERROR=ON -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
# Most of the normal suite's time is end-to-end tests waiting out the program's own timers (the
# 10 s wait for a meter, read timeouts, the recovery interval), so three tests per core keep the
# cores busy without starving the timed ones.
ctest --test-dir build --output-on-failure -j "$((3 * jobs))"

echo "== desktop entry, metainfo, manual page, Debian package"
scripts/check-dist.sh build

echo "== formatting and clang-tidy"
scripts/check-code.sh format
scripts/check-code.sh tidy build

echo "== ASan + UBSan"
scripts/setup.sh build-asan -DIVX_WERROR=ON -DIVX_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug -DIVX_BUILD_BENCH=OFF
# The same end-to-end tests wait out the same timers here: at one test per core the cores stood
# idle three quarters of the time.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$((2 * jobs))"

echo "== TSan (acquisition, stop signals, window over the acquisition thread)"
scripts/setup.sh build-tsan -DIVX_WERROR=ON -DIVX_SANITIZE=thread -DIVX_THREAD_TESTS_ONLY=ON -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"
echo "== all tests passed"
