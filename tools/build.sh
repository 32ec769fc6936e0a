#!/usr/bin/env bash
# Configures build/ and builds what plays and packs publications, and nothing of the tests or
# the benchmarks (tools/test.sh builds those): the player build/KavorinWin with its web, media,
# JavaScript and network modules inside it, the generic player build/ZORave beside it, Ruffle's
# copy in build/ruffle/, and the packing tool build/tools/kvpack.
# CMAKE_BUILD_PARALLEL_LEVEL sets how many compilers run at once (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Building the player (build/KavorinWin, build/ZORave, build/ruffle/) and kvpack (build/tools/kvpack)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target KavorinWin kvpack
