#!/usr/bin/env bash
# A second configuration of an unchanged tree builds nothing (scripts/run.sh and scripts/test.sh
# both configure the one release build): the tree configured into a build folder of its own as
# scripts/configure.sh does (the tests and benchmarks left out, which changes no object of the
# program), the objects that carry the build's texts built, configured once more, and ninja has
# nothing to do for them, nor a new command for any object of the program. It fails naming what
# would be rebuilt and why.
#   tests/scripts/reconfigure_test.sh <source tree> <C++ compiler> <C compiler> [compiler launcher]
set -uo pipefail
src=$(cd "${1:?source tree}" && pwd)
cxx=${2:?C++ compiler} cc=${3:?C compiler} launcher=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
b="$tmp/build"

configure() {
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_LTO_BENCH=OFF \
    -DVTX_TESTS=OFF -DVTX_BENCH=OFF "-DCMAKE_CXX_COMPILER=$cxx" "-DCMAKE_C_COMPILER=$cc" \
    ${launcher:+"-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher" "-DCMAKE_C_COMPILER_LAUNCHER=$launcher"} \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    >"$tmp/configure.out" 2>&1 || { echo "FAIL: configuring:"; cat "$tmp/configure.out"; exit 1; }
}
# The objects whose compile line defines the build time (build.ninja: "build <object>: ..."
# followed by its "DEFINES = ..." line).
stamped() {
  awk '/^build [^ ]+\.o: / {o = substr($2, 1, length($2) - 1)} /^  DEFINES = .*VTX_BUILD_TIME=/ {print o}' \
    "$b/build.ninja" | sort -u
}

configure
mapfile -t objs < <(stamped)
if ((${#objs[@]} == 0)); then
  echo "FAIL: no object of the program is compiled with the build time"
  exit 1
fi
ninja -C "$b" "${objs[@]}" >"$tmp/build.out" 2>&1 || { echo "FAIL: building ${objs[*]}:"; cat "$tmp/build.out"; exit 1; }
ninja -C "$b" -t commands >"$tmp/commands.1"
# A clock that moves between the two configurations.
sleep 1.1
configure
ninja -C "$b" -t commands >"$tmp/commands.2"
fails=0
if ! out=$(ninja -C "$b" -n -d explain "${objs[@]}" 2>&1) || ! grep -q "no work to do" <<<"$out"; then
  echo "FAIL: the second configuration rebuilds what the first built:"
  echo "$out"
  fails=1
fi
if ! cmp -s "$tmp/commands.1" "$tmp/commands.2"; then
  echo "FAIL: the second configuration changed commands of the build:"
  diff "$tmp/commands.1" "$tmp/commands.2" | head -n 20
  fails=1
fi
((fails == 0)) && echo "ok: a second configuration builds nothing (${objs[*]##*/} up to date)"
exit $fails
