#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the program's tests against a
# local mock service, the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzzers for a bounded time, and the Windows edition's tests under Wine. Prints each step with
# its time and ends with one summary line.
# MIROBE_TEST_PORT: the port of the mock service the test build points at (default 47811); two
# runs on one machine at the same time need two ports.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
passed=0
failed=0
report=()
started_all=$SECONDS
step() {
  local began=$SECONDS outcome=passed
  echo "==> $*"
  "$@" || outcome=FAILED
  local took=$((SECONDS - began))
  if [[ $outcome == passed ]]; then ((++passed)); else ((++failed)); fi
  report+=("$(printf '%6d s  %-6s  %s' "$took" "$outcome" "$*")")
  echo "<== ${outcome} in ${took} s: $*"
  [[ $outcome == passed ]]
}
summary() {
  echo "==> steps and their times:"
  printf '  %s\n' "${report[@]}"
  echo "  total $((SECONDS - started_all)) s"
  echo "steps: ${passed} passed, ${failed} failed"
}

step scripts/install-dependencies.sh || { summary; exit 1; }
step scripts/check-format.sh

# The tests point the program at the mock service on this port.
mock_origin="http://127.0.0.1:${MIROBE_TEST_PORT:-47811}"
# Line tables are all that backtraces and sanitizer reports need, at much less compile time than
# full debug information.
line_tables=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1")

step cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROBE_WERROR=ON "${line_tables[@]}" \
  "-DSERVICE_ORIGIN=${mock_origin}" -DMIROBE_TESTS=ON
step cmake --build build -j "$jobs"
step ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

step cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIROBE_WERROR=ON -DMIROBE_UNIT_ONLY=ON \
  -DMIROBE_SANITIZE=ON "${line_tables[@]}"
step cmake --build build-asan -j "$jobs"
step ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit --timeout 600

step cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROBE_UNIT_ONLY=ON "${line_tables[@]}" \
  -DMIROBE_TESTS=ON -DMIROBE_FUZZERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
step cmake --build build-fuzz -j "$jobs" --target fuzzers
step ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz --timeout 600

if [[ -x tools/wine/run-windows-tests.sh ]]; then
  step tools/wine/run-windows-tests.sh
fi

summary
((failed == 0))
