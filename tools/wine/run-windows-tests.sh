#!/usr/bin/env bash
# Cross-builds the Windows test executables with MinGW-w64 and runs them under Wine, headless.
# Usage: tools/wine/run-windows-tests.sh [build-dir]   (default: build-win beside this tree)
# Exits non-zero when the build or any test fails; each stage is bounded in time.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "${here}/../.." && pwd)"
build_dir="$(realpath -m "${1:-${source_dir}/build-win}")"
deps_dir="${build_dir}/deps"
jobs="$(nproc)"

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver cmake ninja; do
  command -v "${tool}" >/dev/null || { echo "missing tool: ${tool}" >&2; exit 2; }
done

mkdir -p "${build_dir}" "${deps_dir}"

# --- GoogleTest for the cross tree, built once from Debian's sources (googletest package) ---
if [[ ! -f "${deps_dir}/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  log="${deps_dir}/googletest.log"
  { timeout 600 cmake -S /usr/src/googletest -B "${deps_dir}/googletest-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="${source_dir}/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${deps_dir}" -DBUILD_GMOCK=OFF &&
    timeout 600 cmake --build "${deps_dir}/googletest-build" -j "${jobs}" &&
    timeout 120 cmake --install "${deps_dir}/googletest-build"; } >"${log}" 2>&1 ||
    { cat "${log}" >&2; echo "building GoogleTest for MinGW failed" >&2; exit 1; }
fi

# --- what the program links that Debian ships for Linux only, cross-built from its sources ---
"${here}/build-windows-libraries.sh" "${deps_dir}" || exit 1

# --- the WebView2 SDK from NuGet; without it the program is not built (the library tests are) ---
sdk_args=()
if sdk="$("${source_dir}/tools/webview2/fetch-sdk.sh" "${deps_dir}/webview2")"; then
  sdk_args=("-DMIROBE_WEBVIEW2_SDK=${sdk}")
else
  echo "Windows program skipped: the WebView2 SDK could not be fetched (see the line above)"
fi

# What the tree finds at configure time. nlohmann/json is headers only and is offered as it is.
# zlib is used only by tests that are not built for Windows, so it is named as missing below.
mkdir -p "${deps_dir}/shim-include" "${deps_dir}/placeholder-include" "${deps_dir}/lib/cmake/nlohmann_json" "${deps_dir}/lib/pkgconfig"
ln -sfn /usr/include/nlohmann "${deps_dir}/shim-include/nlohmann"
json_version="$(sed -n 's/^ *set(PACKAGE_VERSION "\([0-9.]*\)").*/\1/p' /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)"
cat >"${deps_dir}/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION "${json_version}")
if(PACKAGE_FIND_VERSION_MAJOR STREQUAL "" OR PACKAGE_FIND_VERSION_MAJOR EQUAL "${json_version%%.*}")
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CONFIG
cat >"${deps_dir}/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<CONFIG
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps_dir}/shim-include")
endif()
CONFIG
rm -f "${deps_dir}/lib/pkgconfig/icu-uc.pc"  # an empty entry of earlier runs; nothing needs ICU here
export PKG_CONFIG_LIBDIR="${deps_dir}/lib/pkgconfig"

# --- a private, headless Wine prefix ---
export WINEPREFIX="${build_dir}/wineprefix"
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEDEBUG=-all
export WINEARCH=win64
export DISPLAY=
stop_wine() { timeout 60 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# One persistent server for the whole run, so every test process starts against a warm one
# (an already running server of this prefix is used as it is).
wineserver -p 2>/dev/null || true

if [[ ! -f "${WINEPREFIX}/system.reg" ]]; then
  timeout 300 wineboot --init >/dev/null 2>&1 || { echo "cannot create the Wine prefix" >&2; exit 1; }
fi
# The null graphics driver before any program makes a window, and no crash dialog.
timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null
timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
timeout 60 wine cmd /c exit 0 >/dev/null 2>&1 || true

# --- configure, build and test the cross tree ---
timeout 300 cmake -S "${source_dir}" -B "${build_dir}" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="${source_dir}/cmake/mingw-w64-x86_64.cmake" \
  -DMIROBE_WIN_DEPENDENCIES="${deps_dir}" -DCMAKE_PREFIX_PATH="${deps_dir}" \
  -DZLIB_INCLUDE_DIR="${deps_dir}/placeholder-include" -DZLIB_LIBRARY=zlib-not-available-for-mingw \
  -DMIROBE_UNIT_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROBE_WERROR=ON \
  "-DSERVICE_ORIGIN=http://127.0.0.1:${MIROBE_WINE_SERVICE_PORT:-47812}" "${sdk_args[@]}" >"${build_dir}/configure.log" \
  || { cat "${build_dir}/configure.log" >&2; exit 1; }
timeout 900 cmake --build "${build_dir}" -j "${jobs}" --target mirobe_windows_tests
started=$(date +%s)
status=0
timeout 900 ctest --test-dir "${build_dir}" -L windows --no-tests=error --output-on-failure -j "${jobs}" --timeout 120 || status=$?
echo "Wine test run took $(( $(date +%s) - started )) s"
exit "${status}"
