#!/usr/bin/env bash
# Sets up the machine, builds the player and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the player offscreen."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/KavorinWin "$@"
