#!/usr/bin/env bash
# Sets up the machine, builds the player, its tools, the benchmarks and the two test programs
# that must run at full speed with every warning an error, and runs there the tests that cannot
# run under the sanitizers; then builds the player, its tools and its tests under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and runs the whole suite there,
# the replay of every fuzz target over its seeds and regression inputs included.
#
# Two whole builds with a whole run of the suite in each do not fit a 2-core CI machine's
# 45 minutes. The normal build makes what ships and what is measured, and the one small test
# program of the tests that stay out of the sanitizer run (tests/fullspeed): the deep-nesting
# test, whose 200,000 brackets copy long names through 512 levels (two seconds here, past two
# minutes under ASan's allocator), and the 100,000-item list, whose figure is a time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_layers.py
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target KavorinWin kvpack kvdde \
  bench_pubload bench_script bench_images bench_effects bench_rtf bench_unzip bench_formats bench_net bench_startup test_fullspeed
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -R '^FullSpeed\.')

# The sanitizer build is optimised at -O1 with line tables only, which keeps its build and its
# run short. Warnings are the normal build's concern: GCC's bounds warnings misfire under the
# sanitizers. The benchmarks are not built there: their figures mean nothing under them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DKAVORIN_ASAN=ON -DKAVORIN_WERROR=OFF >/dev/null
cmake --build build-asan --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target KavorinWin kvpack kvdde fuzz_seeds fuzz_replay \
  test_platform test_base test_library test_pictures test_script test_objects test_windows test_commands test_shell
# Leaks are reported except those inside system libraries (tools/lsan.supp). A 16 MB quarantine
# of freed blocks (256 MB by default) still catches a use after free in a test's reach and
# keeps each test process from faulting in a quarter gigabyte of fresh pages. The sanitizer's
# own record of threads' dynamic TLS goes stale under Debian 12's glibc (its leak check then
# scans an address near 0 and dies at exit, depending on which libraries a test happened to
# load): it is left off, and those blocks are still reached through the heap like any other.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Two tests more than cores: many wait on timers or on a player process for part of their run.
(cd build-asan && ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 300)
