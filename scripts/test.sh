#!/usr/bin/env bash
# Installs what is missing, builds everything in parallel and runs all tests:
#  0. the checks that every library uses only the libraries below it and that the model code
#     holds no compiler directive, attribute or clone outside the kernel files;
#  1. the release build with g++ and its unit tests, then every test binary once more as a
#     single process with its tests in random order;
#  2. a clang build with AddressSanitizer/UBSan that runs the short libFuzzer runs of the readers
#     and the other checks of ctest, and every unit test in the same shuffled pass.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

# Runs every test binary of the build directory $1 as single processes with their tests in random
# order, all at once, each in a temporary working directory of its own: a test that depends on
# what an earlier test left behind fails here, which ctest (one process per test) cannot see. The
# binaries that run whole test runs (the program's, the car's and the power train's) and the
# axle kinds' map solves take a quarter of an hour or more as one process in the sanitizer
# build, so they are split into shards
# (gtest deals the tests out in turn), each shard one shuffled process: every test still runs
# after others in one process. On failure the seed gtest chose is shown; --gtest_random_seed=<seed>
# with --gtest_shuffle and the shard's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX repeats that order.
# Each process may take thirty minutes, a bound against a hang, not a budget. The counts follow
# the shards' measured times under the sanitizers: the vehicle tests' 45 tests of cars on
# multibody axles take 5 to 55 s each there (their axles' start), so that 8 shards of them took
# 54 to 225 s, and 16 take 21 to 130 s by the same tests' times, below the program's shards.
declare -A shard_count=([app_tests]=16 [vhcl_tests]=16 [vehicle_pt_tests]=2 [vehicle_susp_tests]=12)
shuffled_tests() {
  local bin dir i k n rc=0 names=() dirs=()
  for bin in $(find "$top/$1/tests" -type f -name '*_tests' -perm -u+x | sort); do
    n=${shard_count[$(basename "$bin")]:-1}
    for ((k = 0; k < n; k++)); do
      dir=$(mktemp -d)
      # The exit status goes to a file: on a busy machine the process ids wrap while the
      # binaries run, and a new child that takes a finished one's id makes the shell forget
      # that one's status ("wait: pid ... is not a child of this shell").
      (cd "$dir" && { GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$k \
         timeout 1800 "$bin" --gtest_shuffle >out.txt 2>&1 && echo 0 >rc || echo $? >rc; }) &
      names+=("$bin (shard $k of $n)") dirs+=("$dir")
    done
  done
  wait
  for i in "${!dirs[@]}"; do
    if [[ "$(cat "${dirs[$i]}/rc" 2>/dev/null)" == 0 ]]; then
      rm -rf "${dirs[$i]}"
      continue
    fi
    rc=1
    echo "FAILED as one shuffled process: ${names[$i]} (output in ${dirs[$i]}/out.txt)"
    grep -m1 "Randomizing tests' orders" "${dirs[$i]}/out.txt" || true
    grep "^\[  FAILED  \]" "${dirs[$i]}/out.txt" | sort -u || tail -n 20 "${dirs[$i]}/out.txt"
    # what the first failures said (a run's whole log may follow a message: cut short)
    grep -m 3 -A 6 ": Failure$" "${dirs[$i]}/out.txt" | cut -c 1-300 | head -n 40 || true
  done
  return $rc
}

# Each stage says when it starts, in seconds since the start, so that a log shows where time goes.
stage() { echo "== $1 (at ${SECONDS} s)"; }

stage "dependencies and checks"
scripts/deps.sh
scripts/check_layers.sh
scripts/check_plain.sh

# Debug information kept to what a backtrace and a profile need: full information made the two
# builds take over 10 GB, more than a CI machine's disk may have free (the code is the same).
# The whole-car benchmarks are built to see that they build, not measured: without their two
# optimising links (minutes at the end of the build), the program's alone.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_LTO_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
stage "release build"
cmake --build build -j "$jobs"
stage "release tests"
ctest --test-dir build -j "$jobs" --output-on-failure
stage "release tests, shuffled"
shuffled_tests build

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVTX_SANITIZE=ON -DVTX_FUZZ=ON -DVTX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only
stage "sanitizer build"
cmake --build build-asan -j "$jobs"
# Under the sanitizers the unit tests run once, in the shuffled processes below: one process per
# test (which the release pass has done) costs the sanitizers' start-up thousands of times over.
# ctest runs the rest: the layer checks, the fuzz runs and the program's own example.
stage "sanitizer checks and fuzzers"
ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE gtest
# The sanitizer options ctest gives the tests (tests/CMakeLists.txt).
stage "sanitizer tests, shuffled"
ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0 shuffled_tests build-asan

echo "All tests passed (${SECONDS} s)."
