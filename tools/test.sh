#!/usr/bin/env bash
# Sets up the machine, builds everything with every warning an error and runs there the tests
# that measure time, then builds the player, its tools and its tests under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer and runs the whole suite there, the replay of
# every fuzz target over its seeds and regression inputs included.
#
# A normal build and a sanitizer build with a whole run of the suite in each do not fit a
# 2-core CI machine's 45 minutes: the two builds take most of it. The normal build stays for
# the warnings, the demo and the benchmarks' builds, and runs the tests whose figures are times
# (they run under the sanitizers too) and the deep-nesting test, whose 200,000 brackets copy
# long names through 512 levels: two seconds here, past its two minutes under ASan's allocator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_layers.py
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
timed='^(ObjMover\.|VelWinSound\.DelayMs|FunctionCallTest\.WSHTimeOut|MathCommandsTest\.Delay|JpegReader\.HostileSizes|RtfReader\.HostileInputs)'
slow_under_asan='^ScriptTest\.DeepNestingEndsAsTheParsersOwnError$'
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -R "$timed|$slow_under_asan")

# The sanitizer build is optimised at -O1 with line tables only, which keeps its build and its
# run short. Warnings are the normal build's concern: GCC's bounds warnings misfire under the
# sanitizers. The benchmarks are not built there: their figures mean nothing under them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DKAVORIN_ASAN=ON -DKAVORIN_WERROR=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target KavorinWin kvpack kvdde fuzz_seeds fuzz_replay \
  test_platform test_base test_library test_pictures test_script test_objects test_windows test_shell
# Leaks are reported except those inside system libraries (tools/lsan.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -E "$slow_under_asan")
