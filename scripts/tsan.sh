#!/usr/bin/env bash
# Stress run of the driver's worker thread under ThreadSanitizer: configures build-tsan
# (-DVTX_SANITIZE_THREAD=ON), builds only the two driver test binaries and runs the tests that
# hand work to the worker (course generation, learning on the worker, the driving-character
# change, route changes) N times each (default 20), every time in another shuffled order.
# A race stops the process at its first report (halt_on_error=1). Exits non-zero on any
# report or failed test; the seed shown repeats the order (--gtest_shuffle --gtest_random_seed=).
# Not part of scripts/test.sh: it takes its own build and its time.
#   scripts/tsan.sh [N]        JOBS=<n> limits the parallel build (default: all processors)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
runs=${1:-20}
jobs=${JOBS:-$(nproc)}
dir=build-tsan

if command -v clang++ >/dev/null; then
  export CC=${CC:-clang} CXX=${CXX:-clang++}
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_SANITIZE_THREAD=ON \
  -DVTX_BENCH=OFF -DVTX_LTO=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target driver_qordrv_tests driver_maneuver_tests

# binary and the tests of it that run the worker
declare -A filter=(
  [$dir/tests/driver/qordrv/driver_qordrv_tests]='DrvWorker.*:LearnOnWorkerTest.*:DrvTraffic.ADrivingCharacter*'
  [$dir/tests/driver/maneuver/driver_maneuver_tests]='DriverRouteChangeTest.*:DriverRouteLaneChangeTest.*'
)
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
log=$(mktemp -d)
failed=0 passed=0
for bin in "${!filter[@]}"; do
  name=$(basename "$bin")
  for ((seed = 1; seed <= runs; seed++)); do
    out=$log/$name.$seed.txt
    if (cd "$log" && "$top/$bin" --gtest_filter="${filter[$bin]}" --gtest_shuffle \
          --gtest_random_seed="$seed" >"$out" 2>&1); then
      passed=$((passed + 1))
      rm -f "$out"
    else
      failed=$((failed + 1))
      echo "FAILED: $name, seed $seed (output in $out)"
      grep -m3 "WARNING: ThreadSanitizer\|^\[  FAILED  \]" "$out" || tail -n 20 "$out"
    fi
  done
  count=$("$top/$bin" --gtest_filter="${filter[$bin]}" --gtest_list_tests | grep -c '^  ')
  echo "$name: $count tests, $runs shuffled runs"
done
echo "ThreadSanitizer runs: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && rm -rf "$log"
exit $((failed > 0))
