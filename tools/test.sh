#!/usr/bin/env bash
# Sets up the machine, builds everything once under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, and runs the whole test suite there, the replay of every fuzz target over
# its seeds and regression inputs (tests/fuzz) included.
#
# One build for both: a normal build and a sanitizer build with a run of the suite in each do
# not fit a 2-core CI machine's 45 minutes. The sanitizer build is optimised at -O1 with line
# tables only, which keeps its build and its run short, and treats warnings as errors except
# GCC's middle-end bounds and initialisation warnings, which misfire under the sanitizers
# (tools/build.sh keeps every warning an error).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_layers.py
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=restrict -Wno-error=maybe-uninitialized" \
  -DKAVORIN_ASAN=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
# Leaks are reported except those inside system libraries (tools/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
