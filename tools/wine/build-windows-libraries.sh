#!/usr/bin/env bash
# Cross-builds, for x86_64-w64-mingw32, the libraries the Windows program links that Debian ships
# for Linux only, from Debian's source packages at pinned versions. Static libraries, headers and
# pkg-config entries land in the given folder; a library already built at its version is kept.
# Usage: tools/wine/build-windows-libraries.sh <deps-dir>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "${here}/../.." && pwd)"
deps_dir="$(realpath -m "$1")"
jobs="$(nproc)"
toolchain="${source_dir}/cmake/mingw-w64-x86_64.cmake"

# The versions that the machine's Debian release serves in its main archive.
BROTLI_VERSION=1.0.9-2
PCRE2_VERSION=10.42-1

mkdir -p "${deps_dir}/sources" "${deps_dir}/lib/pkgconfig" "${deps_dir}/include"

# Fetches and unpacks one source package (Debian's patches applied) into sources/; gives its folder.
fetch_source() {
  local package="$1" version="$2" upstream="${2%-*}"
  local folder="${deps_dir}/sources/${package}-${upstream}"
  if [[ ! -f "${folder}/.fetched-${version}" ]]; then
    rm -rf "${folder}"
    (cd "${deps_dir}/sources" && timeout 600 apt-get source -q --only-source "${package}=${version}") \
      >"${deps_dir}/sources/${package}.log" 2>&1 ||
      { cat "${deps_dir}/sources/${package}.log" >&2; echo "cannot fetch the source of ${package} ${version}" >&2; return 1; }
    touch "${folder}/.fetched-${version}"
  fi
  echo "${folder}"
}

# Configures, builds and installs one CMake project into a staging folder; the log goes beside it.
cross_build() {
  local name="$1" folder="$2"
  shift 2
  local log="${deps_dir}/${name}-build.log"
  { timeout 600 cmake -S "${folder}" -B "${deps_dir}/${name}-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="${toolchain}" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${deps_dir}/${name}-stage" "$@" &&
    timeout 900 cmake --build "${deps_dir}/${name}-build" -j "${jobs}" &&
    timeout 300 cmake --install "${deps_dir}/${name}-build"; } >"${log}" 2>&1 ||
    { tail -n 40 "${log}" >&2; echo "cross-building ${name} failed (log: ${log})" >&2; return 1; }
}

# pkg-config entry for a static library of this folder.
write_pc() {
  local module="$1" version="$2" libs="$3" cflags="${4:-}" requires="${5:-}"
  cat >"${deps_dir}/lib/pkgconfig/${module}.pc" <<PC
prefix=${deps_dir}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: ${module}
Description: ${module}, cross-built from Debian's source package
Version: ${version}
Requires: ${requires}
Libs: -L\${libdir} ${libs}
Cflags: -I\${includedir} ${cflags}
PC
}

build_brotli() {
  local stamp="${deps_dir}/.brotli-${BROTLI_VERSION}"
  [[ -f "${stamp}" ]] && return 0
  local folder
  folder="$(fetch_source brotli "${BROTLI_VERSION}")"
  cross_build brotli "${folder}" -DBROTLI_DISABLE_TESTS=ON
  local stage="${deps_dir}/brotli-stage"
  rm -rf "${deps_dir}/include/brotli"
  cp -r "${stage}/include/brotli" "${deps_dir}/include/"
  for part in common dec enc; do cp "${stage}/lib/libbrotli${part}-static.a" "${deps_dir}/lib/"; done
  local upstream="${BROTLI_VERSION%-*}"
  write_pc libbrotlicommon "${upstream}" "-lbrotlicommon-static"
  write_pc libbrotlidec "${upstream}" "-lbrotlidec-static" "" libbrotlicommon
  write_pc libbrotlienc "${upstream}" "-lbrotlienc-static" "" libbrotlicommon
  touch "${stamp}"
}

build_pcre2() {
  local stamp="${deps_dir}/.pcre2-${PCRE2_VERSION}"
  [[ -f "${stamp}" ]] && return 0
  local folder
  folder="$(fetch_source pcre2 "${PCRE2_VERSION}")"
  cross_build pcre2 "${folder}" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=OFF \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  local stage="${deps_dir}/pcre2-stage"
  cp "${stage}/include/pcre2.h" "${deps_dir}/include/"
  cp "${stage}/lib/libpcre2-8.a" "${deps_dir}/lib/"
  # Users of the static library must say so, or the header declares DLL imports.
  write_pc libpcre2-8 "${PCRE2_VERSION%-*}" "-lpcre2-8" "-DPCRE2_STATIC"
  touch "${stamp}"
}

build_brotli
build_pcre2
