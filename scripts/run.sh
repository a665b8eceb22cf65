#!/usr/bin/env bash
# Builds the program when needed and runs it on the bundled example: reads
# examples/Vehicle_Demo (and the file it includes), reports any read error with file
# and line, writes the data set back to build/examples/Vehicle_Demo.out and lists its keys.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target vtxinfo

mkdir -p build/examples
build/app/vtxinfo examples/Vehicle_Demo -o build/examples/Vehicle_Demo.out "$@"
echo "Written: build/examples/Vehicle_Demo.out"
build/app/vtxinfo examples/Vehicle_Demo -k
