#!/usr/bin/env bash
# The check of plain model code passes on the tree as it is and fails, naming file and line, on
# each kind of form it exists for, planted into a model file of vehicle/ and of core/num/: a
# pragma, attributes of inlining, branch hints, targets and clones (also one behind an allowed
# attribute in the same list), a compiler hint, a processor-chosen path, intrinsics and inline
# assembly. The same lines pass in the body kernel's and core/num's kernel files, and so do the
# diagnostic attributes and the forms in comments.
#   tests/scripts/check_plain_test.sh <source tree>
set -uo pipefail
src=$(cd "${1:?source tree}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0

copy_tree() { # a fresh copy of what the check reads
  rm -rf "$tmp/t" && mkdir -p "$tmp/t"
  (cd "$src" && find vehicle core/num -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
     tar --null -cf - -T - scripts/check_plain.sh) | tar -xf - -C "$tmp/t"
}
check() { "$tmp/t/scripts/check_plain.sh" "$tmp/t" >"$tmp/out" 2>&1; }
expect() { # what; exit code; text the output must hold
  if [ "$rc" -ne "$2" ] || ! grep -qF -- "$3" "$tmp/out"; then
    echo "FAIL: $1: exit $rc, expected $2 with \"$3\" in:"; cat "$tmp/out"; fails=1
  else
    echo "ok: $1"
  fi
}
plant() { # file; line appended to it
  copy_tree
  printf '%s\n' "$2" >>"$tmp/t/$1"
  line=$(wc -l <"$tmp/t/$1")
}

copy_tree; check; rc=$?
expect "the tree as it is passes" 0 "no compiler directive, attribute or clone"

# Each form refused in a model file of vehicle/ and one of core/num/: what; the planted line.
refused=(
  "compiler directive|#pragma GCC unroll 4"
  "compiler directive|_Pragma(\"GCC ivdep\")"
  "attribute|inline __attribute__((always_inline)) double planted(double x) { return x; }"
  "attribute|__attribute__((format(printf, 1, 2), noinline)) int planted(const char *, ...);"
  "attribute|[[gnu::hot]] void planted();"
  "attribute|void planted(int x) { if (x) [[unlikely]] return; }"
  "attribute|__attribute__((target_clones(\"avx2\", \"default\"))) void planted() {}"
  "attribute|__attribute__((target(\"avx2,fma\"))) void planted() {}"
  "attribute|typedef double tPlanted __attribute__((vector_size(32)));"
  "compiler hint or processor path|int planted(int x) { return __builtin_expect(x, 0); }"
  "compiler hint or processor path|bool planted() { return __builtin_cpu_supports(\"avx2\"); }"
  "vector intrinsics|#include <immintrin.h>"
  "inline assembly|void planted() { asm volatile(\"\" ::: \"memory\"); }"
)
for entry in "${refused[@]}"; do
  what=${entry%%|*} text=${entry#*|}
  for f in vehicle/tire/Tire_MF_Calc.cpp core/num/LM_Eval.cpp; do
    plant "$f" "$text"; check; rc=$?
    expect "$what in $f ($text)" 1 "$f:$line: $what"
  done
done

# Allowed: the kernel files may hold any of them; diagnostic and standard attributes anywhere;
# the forms in a comment.
allowed=(
  "vehicle/generated/MV_Kernel.h|__attribute__((always_inline)) inline void planted() {}"
  "core/num/VecMath.h|typedef double tPlanted __attribute__((vector_size(32)));"
  "core/num/VecMath.h|#pragma GCC unroll 4"
  "vehicle/tire/Tire_MF_Calc.cpp|__attribute__((format(printf, 1, 2))) int planted(const char *, ...);"
  "vehicle/tire/Tire_MF_Calc.cpp|[[nodiscard, maybe_unused]] int planted();"
  "vehicle/tire/Tire_MF_Calc.cpp|int planted(); // no #pragma GCC unroll 4 and no __attribute__((hot)) here"
)
for entry in "${allowed[@]}"; do
  f=${entry%%|*} text=${entry#*|}
  plant "$f" "$text"; check; rc=$?
  expect "allowed in $f ($text)" 0 "no compiler directive, attribute or clone"
done

exit $fails
