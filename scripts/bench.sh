#!/usr/bin/env bash
# Builds the benchmarks and runs each of them; every report names its target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIROBE_BENCHMARKS=ON -DMIROBE_TESTS=OFF
cmake --build build-bench -j "$(nproc)"
for bench in build-bench/bench/*/*; do
  if [[ -f "$bench" && -x "$bench" && "$bench" != *.sh ]]; then
    echo "==> $bench"
    "$bench"
  fi
done
