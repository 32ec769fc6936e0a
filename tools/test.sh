#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite, then builds and runs
# the whole suite again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
# Both runs replay every fuzz target over its seeds and regression inputs (tests/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_layers.py
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# The sanitizer build is optimised at -O1, which keeps both its build and its run short.
# Warnings are the normal build's concern: GCC's bounds warnings misfire under the sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DKAVORIN_ASAN=ON -DKAVORIN_WERROR=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)"
# Leaks are reported except those inside system libraries (tools/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
