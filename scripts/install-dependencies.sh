#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Idempotent; run as root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libicu-dev libpcre2-dev libpng-dev zlib1g-dev
  # tests, benchmarks, fuzzers
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth openbox xdotool x11-utils libx11-dev imagemagick python3 python3-pil librsvg2-bin
  dbus-x11 at-spi2-core desktop-file-utils xdg-utils procps fonts-dejavu-core
  # the Windows edition: cross compiler and Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 icoutils
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
