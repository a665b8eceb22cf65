#!/usr/bin/env bash
# The layer check passes on the tree as it is and fails, naming file and line, on each kind of
# edge it exists for: an include of a library above or beside (also between the folders of one
# module), a link of a library above, an include that does not name its folder, a source file in
# no library's folder, a co-simulation path in the docs that does not exist; and it refuses a
# README without layers.
#   tests/scripts/check_layers_test.sh <source tree>
set -uo pipefail
src=$(cd "${1:?source tree}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0

copy_tree() { # a fresh copy of what the check reads (the co-simulation's folders whole: the docs name their scripts)
  rm -rf "$tmp/t" && mkdir -p "$tmp/t"
  (cd "$src" && { find infofile sys zid core road cosim vehicle driver traffic sensors app tests \
       -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name CMakeLists.txt \) -print0
     find cosim tests/cosim -type f -print0; } |
     tar --null -cf - -T - README.md CONVENTIONS.md docs scripts/check_layers.sh) | tar -xf - -C "$tmp/t"
}
check() { "$tmp/t/scripts/check_layers.sh" "$tmp/t" >"$tmp/out" 2>&1; }
expect() { # what; exit code; text the output must hold
  if [ "$rc" -ne "$2" ] || ! grep -qF -- "$3" "$tmp/out"; then
    echo "FAIL: $1: exit $rc, expected $2 with \"$3\" in:"; cat "$tmp/out"; fails=1
  else
    echo "ok: $1"
  fi
}

copy_tree; check; rc=$?
expect "the tree as it is passes" 0 "every include and link goes down the layers"
expect "the docs' co-simulation paths exist" 0 "every co-simulation path the docs name exists"

# The runtime library includes the program's header (above it), after its own first include.
copy_tree
f=core/rt/Log.cpp
sed -i '0,/^#include "/s//#include "app\/App.h"\n&/' "$tmp/t/$f"
line=$(grep -n '#include "app/App.h"' "$tmp/t/$f" | cut -d: -f1)
check; rc=$?
expect "upward include" 1 "$f:$line: core/rt must not include app"

# A model includes the main loop, which sits beside the models, not below them.
copy_tree
f=vehicle/Car.cpp
echo '#include "core/sim/SimCore_Main.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "include of a sibling" 1 "$f:$line: vehicle must not include core/sim"

# Between the driver side's folders: the environment includes maneuver control, which lies
# above it; the start code includes the driver-model library, which lies beside it.
copy_tree
f=driver/env/Environment.cpp
echo '#include "driver/maneuver/ManCtrl.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "upward include between driver folders" 1 "$f:$line: driver/env must not include driver/maneuver"
copy_tree
f=driver/startpos/StartPosition.cpp
echo '#include "driver/qordrv/DrvLat.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "sideways include between driver folders" 1 "$f:$line: driver/startpos must not include driver/qordrv"

# Between the road library's folders: the core includes the network, which lies above it; the
# evaluation includes the road file, which lies beside it; the network includes the header the
# library's users include, which lies above every folder of the library.
copy_tree
f=road/core/RoadList.cpp
echo '#include "road/network/RoadLink.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "upward include between road folders" 1 "$f:$line: road/core must not include road/network"
copy_tree
f=road/eval/RoadBBox.cpp
echo '#include "road/file/RoadFile.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "sideways include between road folders" 1 "$f:$line: road/eval must not include road/file"
copy_tree
f=road/network/RoadLink.cpp
echo '#include "road/Road.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "road folder including the library's face" 1 "$f:$line: road/network must not include road"

# The road geometry links the evaluation, which lies above it.
copy_tree
f=road/geometry/CMakeLists.txt
echo 'target_link_libraries(road_geometry PUBLIC road_eval)' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "upward link between road folders" 1 "$f:$line: road_geometry (road/geometry) must not link road_eval (road/eval)"

# Between the power train's folders: the frame includes an architecture, which lies above it;
# the engine includes the transmission, and the driveline links the electric library, both
# beside it.
copy_tree
f=vehicle/pt/frame/PowerTrain.cpp
echo '#include "vehicle/pt/arch/PT_Hybrid.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "upward include between power-train folders" 1 "$f:$line: vehicle/pt/frame must not include vehicle/pt/arch"
copy_tree
f=vehicle/pt/engine/PT_EngineKinds.cpp
echo '#include "vehicle/pt/transm/PT_TransmCU.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "sideways include between power-train folders" 1 "$f:$line: vehicle/pt/engine must not include vehicle/pt/transm"
copy_tree
f=vehicle/pt/driveline/CMakeLists.txt
echo 'target_link_libraries(vehicle_pt_driveline PUBLIC vehicle_pt_electric)' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "sideways link between power-train folders" 1 "$f:$line: vehicle_pt_driveline (vehicle/pt/driveline) must not link vehicle_pt_electric (vehicle/pt/electric)"

# The numerics link the vehicle, on a call spread over lines.
copy_tree
f=core/num/CMakeLists.txt
printf 'target_link_libraries(core_num\n  PUBLIC vehicle)\n' >>"$tmp/t/$f"
line=$(($(wc -l <"$tmp/t/$f") - 1))
check; rc=$?
expect "upward link" 1 "$f:$line: core_num (core/num) must not link vehicle (vehicle)"

# A test of the runtime links a model.
copy_tree
f=tests/core/rt/CMakeLists.txt
echo 'target_link_libraries(core_rt_tests PRIVATE driver_maneuver)' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "test linking a model" 1 "$f:$line: core_rt_tests (core/rt) must not link driver_maneuver (driver/maneuver)"

# Among the co-simulation's libraries: the A2L project includes the FMU layer, which lies beside
# it, and the XCP master, which lies above it; the distributed simulation links the ADTF coupling,
# beside it.
copy_tree
f=cosim/a2l/a2l_Read.cpp
echo '#include "cosim/fmi/FMU.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "sideways include between cosim folders" 1 "$f:$line: cosim/a2l must not include cosim/fmi"
copy_tree
f=cosim/a2l/a2l.h
echo '#include "cosim/xcp/VK_XCP.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "upward include between cosim folders" 1 "$f:$line: cosim/a2l must not include cosim/xcp"
copy_tree
f=cosim/simnet/CMakeLists.txt
echo 'target_link_libraries(cosim_simnet PUBLIC cosim_adtf)' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "sideways link between cosim folders" 1 "$f:$line: cosim_simnet (cosim/simnet) must not link cosim_adtf (cosim/adtf)"

# A source file back at the top of cosim/, which holds only the libraries' folders.
copy_tree
printf '#include "cosim/fmi/FMU.h"\n' >"$tmp/t/cosim/FMU_Extra.cpp"
check; rc=$?
expect "source outside every library folder" 1 "cosim/FMU_Extra.cpp: lies in no library folder"

# A co-simulation path in the docs that does not exist (a file moved without its mention), at
# the end of a sentence, and one in the conventions.
copy_tree
echo 'The reader is `cosim/a2l/a2lread.cpp`.' >>"$tmp/t/docs/cosim.md"
line=$(wc -l <"$tmp/t/docs/cosim.md")
check; rc=$?
expect "missing path in a folder page" 1 "docs/cosim.md:$line: names \"cosim/a2l/a2lread.cpp\", which does not exist"
copy_tree
echo '- the peer script tests/cosim/vbus_peer.py' >>"$tmp/t/CONVENTIONS.md"
line=$(wc -l <"$tmp/t/CONVENTIONS.md")
check; rc=$?
expect "missing path in the conventions" 1 "CONVENTIONS.md:$line: names \"tests/cosim/vbus_peer.py\", which does not exist"

# An include without its folder.
copy_tree
f=core/dict/SPad.cpp
echo '#include "Log.h"' >>"$tmp/t/$f"
line=$(wc -l <"$tmp/t/$f")
check; rc=$?
expect "include without folder" 1 "$f:$line: include \"Log.h\" does not name the folder"

# No layers in the README.
copy_tree
sed -i '/<!-- layers -->/,/<!-- \/layers -->/d' "$tmp/t/README.md"
check; rc=$?
expect "README without layers" 2 "no layers block"

exit $fails
