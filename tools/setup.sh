#!/usr/bin/env bash
# Installs the Debian packages the player, its tools and its tests need.
# Does nothing when they are all present already. With --fuzz, also what tools/fuzz.sh needs.
set -euo pipefail

# What the player itself loads at run time (the README names this list to readers).
runtime=(
  libqt6widgets6 libqt6printsupport6 libqt6multimedia6 libqt6webenginewidgets6 libqt6webchannel6
  libqt6qml6 zlib1g libpng16-16 libjpeg62-turbo libssl3 libcurl4 libpcre2-16-0 libzip4 libx11-6 libxext6
  libxtst6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav fonts-dejavu-core
)
# What building it and running its tests take besides.
build=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev
  qt6-webchannel-dev qt6-declarative-dev libqt6opengl6-dev libgl-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libstb-dev
  libcurl4-openssl-dev libssl-dev libpcre2-dev libzip-dev nlohmann-json3-dev
  libx11-dev libxext-dev libxtst-dev poppler-utils
  libgtest-dev libgmock-dev gstreamer1.0-tools libasound2-dev
  xvfb xauth python3 tcl curl openssl
  imagemagick libtiff-tools
  libgif-dev libtiff-dev libmagickcore-6.q16-dev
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

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
