#!/usr/bin/env bash
# Fetches the pinned WebView2 SDK with the ordinary NuGet client into <dest> and checks that it
# holds what the Windows build needs. Prints the SDK's folder on success; on failure one line
# saying why on standard error, and exit code 1.
# Usage: tools/webview2/fetch-sdk.sh <dest>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="$(realpath -m "$1")"
version=1.0.2903.40
sdk="${dest}/packages/microsoft.web.webview2/${version}"
needed=(build/native/include/WebView2.h build/native/include/WebView2EnvironmentOptions.h
        build/native/x64/WebView2Loader.dll)

complete() { for file in "${needed[@]}"; do [[ -f "${sdk}/${file}" ]] || return 1; done; }

if ! complete; then
  command -v dotnet >/dev/null || { echo "no NuGet client (dotnet) on this machine" >&2; exit 1; }
  mkdir -p "${dest}/project"
  # The project is copied so that restore leaves its outputs in the build tree, not the sources.
  cp "${here}/webview2-sdk.csproj" "${dest}/project/"
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  timeout 300 dotnet restore "${dest}/project/webview2-sdk.csproj" --packages "${dest}/packages" \
    -p:WebView2Version="${version}" >"${dest}/restore.log" 2>&1 ||
    { echo "the NuGet registry did not give Microsoft.Web.WebView2 ${version} (${dest}/restore.log)" >&2; exit 1; }
  complete || { echo "Microsoft.Web.WebView2 ${version} lacks the headers or the x64 loader" >&2; exit 1; }
fi
echo "${sdk}"
