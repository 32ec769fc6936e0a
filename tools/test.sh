#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite, then runs the
# hostile-file tables of the picture readers again under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_layers.py
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# Only the picture, library and object tests are built with the sanitizers (unoptimised, to keep the build short),
# and only the tables of bad files run (the rich-text reader's among them).
# Warnings are the normal build's concern: GCC's bounds warnings misfire under the sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DKAVORIN_ASAN=ON -DKAVORIN_WERROR=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target test_pictures test_library test_objects
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build-asan/tests/test_pictures --gtest_filter='*Hostile*:ImageLoad.UnreadablePicturesGiveTheFailurePicture'
build-asan/tests/test_library --gtest_filter='VL_Zlib.CorruptAndTruncatedData'
build-asan/tests/test_objects --gtest_filter='RtfReader.HostileInputs'
