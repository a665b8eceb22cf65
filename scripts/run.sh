#!/usr/bin/env bash
# Builds the program when needed and runs the bundled example:
#  1. vantorix runs the test run "Empty" of examples/Project (a test run without a vehicle) in
#     accelerated mode, in a copy of the project under build/examples/Project, and stores the
#     core's quantities; the log and the result file are listed at the end;
#  2. vtxinfo reads examples/Vehicle_Demo (and the file it includes), reports any read error
#     with file and line, and writes the data set back to build/examples/Vehicle_Demo.out.
# Extra arguments go to vantorix (for example -v, or another test run name).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target vantorix zidbrokerd vtxinfo

# A fresh copy of the project, so that the run leaves the source tree as it was.
proj=build/examples/Project
rm -rf "$proj"
mkdir -p build/examples
cp -r examples/Project "$proj"

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(Empty)
echo "== vantorix ${args[*]} (in $proj)"
(cd "$proj" && "$top/build/linux64/bin/vantorix" -nozid -dstore "${args[@]}")
log=$(cd "$proj" && find SimOutput -name '*.log' -path '*/Log/*' | sort | tail -1)
cat "$proj/$log"
echo "Log files:    $(cd "$proj" && find SimOutput -name '*.log' -path '*/Log/*' | sort | tr '\n' ' ')"
echo "Result files: $(cd "$proj" && find SimOutput -name '*.erg' | sort | tr '\n' ' ')"
echo "(under $proj; each .erg has its description beside it in .erg.info)"

echo "== vtxinfo examples/Vehicle_Demo"
build/app/vtxinfo examples/Vehicle_Demo -o build/examples/Vehicle_Demo.out
echo "Written: build/examples/Vehicle_Demo.out"
