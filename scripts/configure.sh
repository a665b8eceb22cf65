#!/usr/bin/env bash
# Configures the release build in build/ that scripts/run.sh and scripts/test.sh share: either
# finds what the other built up to date. Debug information is kept to what a backtrace and a
# profile need: full information made the release and the sanitizer builds of scripts/test.sh take
# over 10 GB, more than a CI machine's disk may have free (the code is the same). The whole-car
# benchmarks are built to see that they build, not measured: without their two optimising links
# (minutes at the end of the build), the program's alone. A compiler warning is an error here
# (VTX_WERROR), so that a new one fails scripts/test.sh; with a newer compiler that warns of
# more, "scripts/configure.sh -DVTX_WERROR=OFF" builds all the same (scripts/run.sh then keeps
# that configuration; scripts/test.sh configures again with the option on). Extra arguments go to
# cmake, after the script's own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_LTO_BENCH=OFF -DVTX_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "$@"
