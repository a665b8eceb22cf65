#!/usr/bin/env bash
# Installs what is missing, builds everything in parallel and runs all tests:
#  0. the checks that every library uses only the libraries below it and that the model code
#     holds no compiler directive, attribute or clone outside the kernel files;
#  1. the release build with g++ and its unit tests, then every test binary once more as a
#     single process with its tests in random order;
#  2. a clang build with AddressSanitizer/UBSan that runs the short libFuzzer runs of the readers
#     and the other checks of ctest, and every unit test in the same shuffled pass;
#  after each build's tests, the check that they left the source tree as it was. Both builds
#  treat a compiler warning as an error (VTX_WERROR): a new warning of either compiler fails.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
# The camera tests' off-screen renderer would keep its shader cache in the user's home: what a
# test writes belongs in the build folder or a temporary one.
export MESA_SHADER_CACHE_DISABLE=true

# Runs every test binary of the build directory $1 as single processes with their tests in random
# order, each in a temporary working directory of its own: a test that depends on what an earlier
# test left behind fails here, which ctest (one process per test) cannot see. The binaries that
# run whole test runs (the program's, the car's and the power train's) and the axle kinds' map
# solves take a quarter of an hour or more as one process in the sanitizer build, so they are
# split into shards (gtest deals the tests out in turn), each shard one shuffled process: every
# test still runs after others in one process. The program's suites whose tests share one run of
# an example (their fixture makes the run once a process) run whole in a process of their own
# instead, and the shards leave them out: dealt test by test, every shard
# that got one of them would make the run again (a truck's ring run is four and a half minutes
# under the sanitizers). On failure the seed gtest chose is shown; --gtest_random_seed=<seed> with
# --gtest_shuffle, the shard's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX and the filter named in the
# failure repeat that order.
# Each process may take thirty minutes, a bound against a hang, not a budget. The counts follow
# the shards' measured times under the sanitizers: the vehicle tests' 45 tests of cars on
# multibody axles take 5 to 55 s each there (their axles' start), so that 8 shards of them took
# 54 to 225 s, and 16 take 21 to 130 s by the same tests' times, below the program's shards.
declare -A shard_count=([app_tests]=16 [vhcl_tests]=16 [vehicle_pt_tests]=2 [vehicle_susp_tests]=12)
# Those suites: the fixtures made from ExampleRunFixture or making their run once in their
# SetUpTestSuite, and the ones made from those, until none is new (the templates among them name
# no suite of the list and so no process).
shared_run_suites=$({ echo ExampleRunFixture
  awk '/^(class|struct) [A-Za-z0-9_]+/ {c = $2} /static void SetUpTestSuite/ {print c}' \
    "$top"/tests/app/*.cpp "$top"/tests/app/*.h; } | sort -u)
while :; do
  more=$(grep -rhoE "(class|using) [A-Za-z0-9_]+ (: public|=) ($(echo $shared_run_suites | tr ' ' '|'))<" \
    "$top/tests/app" | awk '{print $2}' | sort -u)
  more=$(printf '%s\n' $shared_run_suites $more | sort -u)
  [[ "$more" == "$(printf '%s\n' $shared_run_suites)" ]] && break
  shared_run_suites=$more
done
# The release tests' times (ctest keeps each test's last time in its cost data) estimate each
# process's time, and the processes start longest first, at most one a core at once: all at once,
# they loaded the machine so far that tests of time slices failed, and the longest started late.
costs="$top/build/Testing/Temporary/CTestCostData.txt"

# Prints the shuffled processes of build directory $1, one a line: estimated seconds, binary,
# gtest filter, shard index, shard count (tab-separated).
shuffled_plan() {
  local bin n whole list tests
  list=$(mktemp -d)
  for bin in $(find "$top/$1/tests" -type f -name '*_tests' -perm -u+x | sort); do
    n=${shard_count[$(basename "$bin")]:-1}
    whole=""
    if [[ "$(basename "$bin")" == app_tests ]]; then whole=$(echo $shared_run_suites); fi
    if ! tests=$(cd "$list" && "$bin" --gtest_list_tests 2>/dev/null); then
      # (one that cannot list its tests runs whole, first, so that it fails where it is seen)
      printf '1e9\t%s\t*\t0\t1\n' "$bin"
      continue
    fi
    printf '%s\n' "$tests" | awk -v bin="$bin" -v n="$n" \
      -v costs="$costs" -v whole="$whole" '
      # A test without a time of its own (ctest and gtest name tests alike) takes the mean of its
      # parameterised siblings, else a second (a minute with a shared run).
      function base(name,  p, q) {
        p = index(name, "."); q = index(substr(name, p + 1), "/")
        return q ? substr(name, 1, p + q - 1) : name
      }
      BEGIN {
        while ((getline line < costs) > 0 && line != "---") {
          split(line, f, " "); cost[f[1]] = f[3]; sum[base(f[1])] += f[3]; cnt[base(f[1])]++
        }
        split(whole, w, " "); for (i in w) shared[w[i]] = 1
      }
      /^[^ ]/ { suite = $1; sub(/\.$/, "", suite); plain = suite; sub(/^.*\//, "", plain); next }
      {
        name = suite "." $1
        if (name ~ /DISABLED_/) next
        c = (name in cost) ? cost[name] : (base(name) in cnt) ? sum[base(name)] / cnt[base(name)] : \
            (plain in shared) ? 60 : 1
        if (plain in shared) {
          # (ctest ran each test in a process of its own, each with the run: the run once, the
          # tests own parts each)
          if (!(suite in ns)) order[++suites] = suite
          ns[suite]++; tot[suite] += c
          if (!(suite in lo) || c < lo[suite]) lo[suite] = c
          if (!(suite in hi) || c > hi[suite]) hi[suite] = c
        } else {
          part[t % n] += c; t++
        }
      }
      END {
        filter = "*"
        for (i = 1; i <= suites; i++) {
          s = order[i]; filter = (i == 1 ? "-" : filter ":") s ".*"
          printf "%.3f\t%s\t%s\t0\t1\n", hi[s] + tot[s] - ns[s] * lo[s], bin, s ".*"
        }
        for (k = 0; k < n && k < t; k++) printf "%.3f\t%s\t%s\t%d\t%d\n", part[k], bin, filter, k, n
      }'
  done
  rm -rf "$list"
}

shuffled_tests() {
  local est bin filter k n dir i p rc=0 names=() dirs=() plan
  shuffled_plan "$1" >"$top/$1/shuffled-plan.txt"
  mapfile -t plan < <(sort -t $'\t' -k1,1gr "$top/$1/shuffled-plan.txt")
  for p in "${plan[@]}"; do
    IFS=$'\t' read -r est bin filter k n <<<"$p"
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    dir=$(mktemp -d)
    # The exit status goes to a file: on a busy machine the process ids wrap while the
    # binaries run, and a new child that takes a finished one's id makes the shell forget
    # that one's status ("wait: pid ... is not a child of this shell").
    (cd "$dir" && { GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$k GTEST_FILTER=$filter \
       timeout 1800 "$bin" --gtest_shuffle >out.txt 2>&1 && echo 0 >rc || echo $? >rc; }) &
    names+=("$bin (filter $filter, shard $k of $n, estimated ${est} s)") dirs+=("$dir")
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

# After the release tests: one line of how many tests skipped and why, from the output ctest kept
# of each test (gtest prints "[  SKIPPED ] Suite.Test (N ms)" for each, and the tests that read the
# public sample data beside the checkout say "Shared data missing: <path> ..." before they skip:
# tests/common/SharedData_TestUtil.h). Without that folder the tests that need it skip; under CI
# (CI set), where the folder lies beside the checkout, any such skip fails the run, so that none can
# hide there.
skip_summary() {
  local log="$top/$1/Testing/Temporary/LastTest.log" folder all shared
  folder=$(sed -n 's/^VTX_SHARED_DATA:PATH=//p' "$top/$1/CMakeCache.txt")
  all=$(grep -cE '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$' "$log" 2>/dev/null || true)
  shared=$(grep -c '^Shared data missing: ' "$log" 2>/dev/null || true)
  all=${all:-0} shared=${shared:-0}
  if ((all == 0)); then
    skip_line="No test skipped."
  else
    skip_line="Skipped: $all tests, $shared of them for want of the public sample data folder $folder"
    skip_line+=" (set VTX_SHARED_DATA), $((all - shared)) for other reasons (their messages in $log)."
  fi
  echo "$skip_line"
  if [[ -n "${CI:-}" ]] && ((shared > 0)); then
    echo "CI: $shared tests skipped for want of the shared data folder $folder; it must be there:"
    grep '^Shared data missing: ' "$log" | sort | uniq -c | head -n 20
    return 1
  fi
}

# Each stage says when it starts, in seconds since the start, so that a log shows where time goes.
stage() { echo "== $1 (at ${SECONDS} s)"; }

stage "dependencies and checks"
scripts/deps.sh
# Nothing a test or an example writes may land in the source tree: its state now, compared after
# each build's tests.
tree_before=$(mktemp)
trap 'rm -f "$tree_before"' EXIT
scripts/check_clean_tree.sh record "$tree_before"
scripts/check_layers.sh
scripts/check_plain.sh

# The release build's configuration, which scripts/run.sh makes too (scripts/configure.sh says
# why these flags).
scripts/configure.sh
stage "release build"
cmake --build build -j "$jobs"
stage "release tests"
ctest --test-dir build -j "$jobs" --output-on-failure
skip_summary build
stage "release tests, shuffled"
shuffled_tests build
scripts/check_clean_tree.sh compare "$tree_before"

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVTX_SANITIZE=ON -DVTX_FUZZ=ON -DVTX_BENCH=OFF -DVTX_WERROR=ON \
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
scripts/check_clean_tree.sh compare "$tree_before"

echo "$skip_line"
echo "All tests passed (${SECONDS} s)."
