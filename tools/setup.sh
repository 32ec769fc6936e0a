#!/usr/bin/env bash
# Installs the Debian packages the player, its tools and its tests need, and Ruffle's web build.
# Does nothing when they are all present already. With --fuzz, also what tools/fuzz.sh needs.
set -euo pipefail

# What the player itself loads at run time (the README names this list to readers).
runtime=(
  libqt6widgets6 libqt6printsupport6 libqt6multimedia6 libqt6webenginewidgets6 libqt6webchannel6 libqt6openglwidgets6
  libqt6qml6 zlib1g libpng16-16 libjpeg62-turbo libssl3 libcurl4 libpcre2-16-0 libzip4 libx11-6 libxext6
  libxtst6 libxres1 gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav timgm6mb-soundfont fonts-dejavu-core fonts-liberation
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35
)
# What building it and running its tests take besides.
build=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev
  qt6-webchannel-dev qt6-declarative-dev libqt6opengl6-dev libgl-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libstb-dev
  libcurl4-openssl-dev libssl-dev libpcre2-dev libzip-dev nlohmann-json3-dev
  libx11-dev libxext-dev libxtst-dev libxres-dev poppler-utils openbox
  libgtest-dev libgmock-dev gstreamer1.0-tools libasound2-dev p7zip-full
  xvfb xauth python3 tcl curl openssl
  imagemagick libtiff-tools ffmpeg
  libgif-dev libtiff-dev libmagickcore-6.q16-dev
  weston qt6-wayland
)
packages=("${runtime[@]}" "${build[@]}")
# The fuzz build (tools/fuzz.sh) is made with clang and its libFuzzer.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
install_debian() {
  echo "Installing: $*"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$@"
}
if [ ${#missing[@]} -ne 0 ]; then
  install_debian "${missing[@]}"
fi

# Ruffle's web build (the Flash movie object's player), pinned and checked against the
# registry's integrity hash, unpacked into .deps/ for the build to copy beside the player.
# Nothing is fetched at run time.
ruffle_version=0.6.0
ruffle_integrity=sha512-P2X1zDENBoiLt2ZjPcsUzaDxoR7fVF2e1U/bi7hbIAQEjkykxljSoG8AgbywHvlVVzL9Y5tIZMRqDwIm31jgPA==
ruffle_dir="$(cd "$(dirname "$0")/.." && pwd)/.deps/ruffle-$ruffle_version"
if [ ! -f "$ruffle_dir/ruffle.js" ]; then
  if ! command -v npm >/dev/null; then
    install_debian npm
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "@ruffle-rs/ruffle@$ruffle_version" >/dev/null)
  tarball="$work/ruffle-rs-ruffle-$ruffle_version.tgz"
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$ruffle_integrity" ]; then
    echo "Ruffle $ruffle_version does not match its pinned integrity hash" >&2
    exit 1
  fi
  mkdir -p "$work/unpacked" "$(dirname "$ruffle_dir")"
  tar -xzf "$tarball" -C "$work/unpacked"
  rm -rf "$ruffle_dir"
  mv "$work/unpacked/package" "$ruffle_dir"
fi
