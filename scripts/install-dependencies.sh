#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Idempotent; run as root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libicu-dev libpcre2-dev libpng-dev zlib1g-dev
  # tests, benchmarks, fuzzers
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcurl4-openssl-dev clang libclang-rt-14-dev clang-format
  xvfb xauth openbox xdotool x11-utils libx11-dev imagemagick python3 python3-pil librsvg2-bin
  dbus-x11 at-spi2-core desktop-file-utils xdg-utils libglib2.0-bin procps fonts-dejavu-core
  # the Windows edition: cross compiler and Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 icoutils
  # sources of the libraries that are cross-built for the Windows edition
  dpkg-dev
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

# The Windows edition cross-builds some libraries from Debian's source packages (apt-get source).
# A machine without source entries gets them derived from its own entries for this release.
have_source_entries() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
derive_source_entries() {
  local release derived=/etc/apt/sources.list.d/mirobe-derived-src
  release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [[ -n "${release}" ]] || return 0
  # deb822 stanzas of this release, again with the source type.
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "${file}" && "${file}" != "${derived}.sources" ]] || continue
    awk -v release="${release}" '
      function flush() {
        if (stanza != "" && binary && ours) print stanza "\n"
        stanza = ""; binary = 0; ours = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { binary = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); $0 = "Types: deb-src" }
      /^Suites:/ { ours = ($0 ~ ("[[:space:]]" release "([-[:space:]]|$)")) }
      /^Enabled:[[:space:]]*no/ { binary = 0 }
      { stanza = stanza (stanza == "" ? "" : "\n") $0 }
      END { flush() }' "${file}"
  done >"${derived}.sources"
  # One-line entries of this release.
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk -v release="${release}" '$1 == "deb" {
      for (i = 2; i <= NF; i++) if ($i ~ ("^" release "(-|$)")) { $1 = "deb-src"; print; break } }' >"${derived}.list"
  for file in "${derived}.sources" "${derived}.list"; do [[ -s "${file}" ]] || rm -f "${file}"; done
  apt-get update -q
}
have_source_entries || derive_source_entries
