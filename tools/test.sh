#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite (the replay of every
# fuzz target over its seeds and regression inputs included), then builds the readers' tests
# and the fuzz replay under AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# hostile-input tables and the replays there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_layers.py
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# The sanitizer build is optimised at -O1 with line tables only, which keeps its build and its
# run short. Warnings are the normal build's concern: GCC's bounds warnings misfire under the
# sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DKAVORIN_ASAN=ON -DKAVORIN_WERROR=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target test_pictures test_library test_objects fuzz_seeds fuzz_replay
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build-asan/tests/test_pictures --gtest_filter='*Hostile*:ImageLoad.UnreadablePicturesGiveTheFailurePicture'
build-asan/tests/test_library --gtest_filter='VL_Zlib.CorruptAndTruncatedData'
build-asan/tests/test_objects --gtest_filter='RtfReader.HostileInputs'
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -R '^Fuzz')
