#!/usr/bin/env bash
# Installs what is missing, builds everything in parallel and runs all tests:
#  0. the check that every library uses only the libraries below it;
#  1. the release build with g++ and its unit tests, then every test binary once more as a
#     single process with its tests in random order;
#  2. a clang build with AddressSanitizer/UBSan that runs the reader tests
#     and a short libFuzzer run of the parameter-file reader, and the same shuffled pass.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

# Runs every test binary of the build directory $1 once as a single process with its tests in
# random order, all binaries at once, each in a temporary working directory of its own: a test
# that depends on what an earlier test left behind fails here, which ctest (one process per
# test) cannot see. On failure the seed gtest chose is shown; --gtest_random_seed=<seed> with
# --gtest_shuffle repeats that order. The program's tests run every example test run one after
# the other in one process, which takes the sanitizer build's program 15 to 18 minutes on a loaded
# machine (the lap of the example road alone is three): each binary may take thirty, a bound
# against a hang, not a budget.
shuffled_tests() {
  local bin dir i rc=0 pids=() bins=() dirs=()
  for bin in $(find "$top/$1/tests" -type f -name '*_tests' -perm -u+x | sort); do
    dir=$(mktemp -d)
    (cd "$dir" && timeout 1800 "$bin" --gtest_shuffle >out.txt 2>&1) &
    pids+=($!) bins+=("$bin") dirs+=("$dir")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      rm -rf "${dirs[$i]}"
      continue
    fi
    rc=1
    echo "FAILED as one shuffled process: ${bins[$i]} (output in ${dirs[$i]}/out.txt)"
    grep -m1 "Randomizing tests' orders" "${dirs[$i]}/out.txt" || true
    grep "^\[  FAILED  \]" "${dirs[$i]}/out.txt" | sort -u || tail -n 20 "${dirs[$i]}/out.txt"
  done
  return $rc
}

scripts/deps.sh
scripts/check_layers.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
shuffled_tests build

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVTX_SANITIZE=ON -DVTX_FUZZ=ON -DVTX_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure
# The sanitizer options ctest gives the tests (tests/CMakeLists.txt).
ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0 shuffled_tests build-asan

echo "All tests passed."
