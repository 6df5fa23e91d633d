#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it.
# scripts/run.sh --demo instead builds it against the tests' mock service on 127.0.0.1 (in
# build-demo) and starts both, with a stand-in browser for the sign-in: a demonstration of the
# hand-over and the sign-in road without the RavoQuelm service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
if [[ "${1:-}" == "--demo" ]]; then
  shift
  demo_origin="http://127.0.0.1:47800"
  cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROBE_TESTS=OFF "-DSERVICE_ORIGIN=${demo_origin}"
  cmake --build build-demo
  cd tests/e2e
  exec python3 demo.py --program ../../build-demo/ravoquelm-mirobe --service-origin "${demo_origin}" "$@"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROBE_TESTS=OFF
cmake --build build
exec build/ravoquelm-mirobe "$@"
