#!/usr/bin/env bash
# Sets up the machine, builds the player and kvpack (tools/build.sh), packs the demo
# publication and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh

demo=build/demo/KavorinDemo
mkdir -p build/demo
files=()
for picture in demo/pics/*.png; do
  files+=(--file "pics\\$(basename "$picture")=$picture:image")
done
for text in demo/texts/*.rtf; do
  files+=(--file "texts\\$(basename "$text")=$text")
done
for page in demo/web/*.htm; do
  files+=(--file "web\\$(basename "$page")=$page")
done
python3 tools/make_demo_media.py build/demo/media
for media in build/demo/media/*; do
  files+=(--file "media\\$(basename "$media")=$media")
done
build/tools/kvpack --player build/KavorinWin --out "$demo" --pub demo/publication.txt --model demo/model.json \
  "${files[@]}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the demo offscreen for 5 seconds, then closing it with SIGTERM."
  export QT_QPA_PLATFORM=offscreen
  status=0
  timeout --preserve-status --kill-after=5 5 "$demo" "$@" || status=$?
  echo "The demo ended with exit code $status."
  exit "$status"
fi
exec "$demo" "$@"
