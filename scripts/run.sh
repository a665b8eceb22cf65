#!/usr/bin/env bash
# Builds the programs when needed (with the stand-ins of the README's example rows) and runs the
# bundled example:
#  1. vantorix runs the test run "SteerAndBrake" of examples/Project in accelerated mode, in a
#     copy of the project under build/examples/Project: the mid-size car "MidSizeCar" starts at
#     80 km/h on the flat road, steers and brakes as the test run's expressions say, and the
#     car's, the vehicle's and the core's quantities are stored; the log and the result file
#     are listed at the end;
#  2. vtxinfo reads examples/Vehicle_Demo (and the file it includes), reports any read error
#     with file and line, and writes the data set back to build/examples/Vehicle_Demo.out.
# Extra arguments go to vantorix (for example -v, or another test run name such as "Empty", the
# example car standing): options first, then the test run; without a test run name the run is
# "SteerAndBrake" (vantorix without a test run would wait for a client over ZID, which -nozid
# rules out).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/deps.sh
# The configuration of scripts/test.sh, so that neither rebuilds what the other built.
[ -f build/build.ninja ] || scripts/configure.sh
# The programs and libraries that the README's example rows and docs/cosim.md start from the
# build: the program, the broker, vtxinfo, the imported FMUs (with vtxfmu) and the SocketCAN
# driver libraries build/lib/libCANIf_<alias>.so ...
targets=(vantorix zidbrokerd vtxinfo example_fmus can_drivers)
# ... and the stand-ins built with the tests: the XCP slave of XCPDemo and XCPDemoCAN
# (build/linux64/bin/xcpslave), the CCP slave and the GUI of CCPDemo (ccpslave, ccpgui), the ADTF
# session's RPC library of ADTFLoop (build/lib/libadtf_rpc.so).
help=$(cmake --build build --target help)
for t in xcpslave ccpslave ccpgui adtf_rpc_standin; do
    grep -q "^$t:" <<<"$help" && targets+=("$t")
done
cmake --build build -j "$(nproc)" --target "${targets[@]}"

# A fresh copy of the project, so that the run leaves the source tree as it was.
proj=build/examples/Project
rm -rf "$proj"
mkdir -p build/examples
cp -r examples/Project "$proj"
# The project's driver libraries (lib/libCANIf_<alias>.so, for "-io can") are the build's.
ln -s "$top/build/lib" "$proj/lib"

# Is a test run named? Every word that is neither an option nor an option's value names one.
named=0
skip=0
for a in "$@"; do
    if [ "$skip" -gt 0 ]; then
        skip=$((skip - 1))
        continue
    fi
    case "$a" in
    -nv | -kv) skip=2 ;;
    -projectdir | -data | -siminput | -simoutput | -logdir | -subproject | -user | -id | \
        -zidprefix | -SimNet | -logprio | -logfile | -dstoreprio | -dstorebufsize | -smainprio | \
        -sstartprio | -sendprio | -driverprio | -prec | -hostdir | -configext | -dt | -taccel | \
        -tstop | -simload | -dump-plugifs | -dump-dict | -env | -signo | -setver | -io | -ngpu*) skip=1 ;;
    -*) ;;
    *) named=1 ;;
    esac
done
args=("$@")
[ "$named" = 1 ] || args+=(SteerAndBrake)
# The couplings are read at program start from Data/Config/SimParameters.<ext>: without -configext
# these two would run uncoupled, so the option is added for them (with its stand-in running, see
# the README).
for c in ADTFLoop:ADTF ADASLink:ADASLink; do
    if [[ " $* " == *" ${c%%:*} "* && " $* " != *" -configext "* ]]; then
        echo "== ${c%%:*} is coupled through Data/Config/SimParameters.${c#*:}: adding -configext ${c#*:}"
        args=(-configext "${c#*:}" "${args[@]}")
    fi
done
echo "== vantorix ${args[*]} (in $proj)"
# A failed run still shows its log, which says why; the script then ends with the run's code.
rc=0
(cd "$proj" && "$top/build/linux64/bin/vantorix" -nozid -dstore "${args[@]}") || rc=$?
# Every log of the run: a distributed run (-SimNet) has one more for each application it started.
logs=$(cd "$proj" && { find SimOutput -name '*.log' -path '*/Log/*' 2>/dev/null || true; } | sort)
log=$(head -1 <<<"$logs")
for l in $logs; do cat "$proj/$l"; done
if [ "$rc" != 0 ]; then
    echo "vantorix ended with code $rc${log:+ (log above: $proj/$log)}"
    exit "$rc"
fi
echo "Log files:    $(cd "$proj" && find SimOutput -name '*.log' -path '*/Log/*' | sort | tr '\n' ' ')"
# The result files of every format DStore.Format chooses: erg and fortran (.erg), ascii (.dat),
# mdf4.1 (.mf4).
echo "Result files: $(cd "$proj" && find SimOutput \( -name '*.erg' -o -name '*.dat' -o -name '*.mf4' \) | sort | tr '\n' ' ')"
echo "(under $proj; an .erg or .dat file has its description beside it in <file>.info, an .mf4 file holds its own)"

echo "== vtxinfo examples/Vehicle_Demo"
build/linux64/bin/vtxinfo examples/Vehicle_Demo -o build/examples/Vehicle_Demo.out
echo "Written: build/examples/Vehicle_Demo.out"
