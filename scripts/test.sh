#!/usr/bin/env bash
# Installs what is missing, builds everything in parallel and runs all tests:
#  0. the check that every library uses only the libraries below it;
#  1. the release build with g++ and its unit tests;
#  2. a clang build with AddressSanitizer/UBSan that runs the reader tests
#     and a short libFuzzer run of the parameter-file reader.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

scripts/deps.sh
scripts/check_layers.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVTX_SANITIZE=ON -DVTX_FUZZ=ON -DVTX_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "All tests passed."
