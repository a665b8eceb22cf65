#!/usr/bin/env bash
# Configures the release build in build/ that scripts/run.sh and scripts/test.sh share: either
# finds what the other built up to date. Debug information is kept to what a backtrace and a
# profile need: full information made the release and the sanitizer builds of scripts/test.sh take
# over 10 GB, more than a CI machine's disk may have free (the code is the same). The whole-car
# benchmarks are built to see that they build, not measured: without their two optimising links
# (minutes at the end of the build), the program's alone. Extra arguments go to cmake.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_LTO_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "$@"
