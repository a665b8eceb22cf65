#!/usr/bin/env bash
# Checks that the model code stays plain (CONVENTIONS.md, the cycle): no file of vehicle/ but
# those of the body kernel (vehicle/generated/) and no file of core/num/ but its kernel file
# (core/num/VecMath.h) holds a compiler directive, a code-generation attribute or a clone:
# pragmas other than "once", attributes other than the diagnostic and standard ones listed below
# (inlining, hot and cold marks, branch hints, targets and target clones, vector types ...),
# builtins that hint the compiler or choose a path by the processor, intrinsics headers and
# inline assembly. Comments (from // to the line's end) are not read. Prints each offending
# file and line; exits 1 when there is one.
#   scripts/check_plain.sh [source tree]      (default: the tree this script lives in)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

files=$( (find vehicle -path vehicle/generated -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print
          find core/num -type f \( -name '*.h' -o -name '*.cpp' \) ! -path core/num/VecMath.h) | sort)

# shellcheck disable=SC2086
awk '
  # Attributes that only tell the compiler what to check or keep, not how to build the code.
  function allowed(name) {
    sub(/^__/, "", name); sub(/__$/, "", name)
    return name ~ /^(format|used|unused|deprecated|fallthrough|maybe_unused|nodiscard|noreturn|gnu::format|gnu::used)$/
  }
  # 1 when every attribute of the list that starts at text (after "((" or "[[") is allowed:
  # the names at the list'"'"'s top level, before its closing parenthesis or bracket.
  function allAllowed(text,   i, c, depth, name, inName) {
    depth = 0; name = ""; inName = 1
    for (i = 1; i <= length(text); i++) {
      c = substr(text, i, 1)
      if (depth == 0 && (c == "," || c == ")" || c == "]")) {
        if (name != "" && !allowed(name)) return 0
        if (c != ",") return 1
        name = ""; inName = 1; continue
      }
      if (c == "(") { depth++; inName = 0; continue }
      if (c == ")") { depth--; continue }
      if (depth == 0 && inName) {
        if (c ~ /[A-Za-z0-9_:]/) name = name c
        else if (c !~ /[[:space:]]/ || name != "") inName = 0
      }
    }
    return name == "" || allowed(name) # the list goes on past the line: its names so far
  }
  function bad(what) { print FILENAME ":" FNR ": " what ": " orig; n++ }
  {
    orig = $0; line = $0; sub(/\/\/.*$/, "", line)
    if (line ~ /^[[:space:]]*#[[:space:]]*pragma/ && line !~ /^[[:space:]]*#[[:space:]]*pragma[[:space:]]+once[[:space:]]*$/)
      bad("compiler directive")
    if (line ~ /_Pragma[[:space:]]*\(/) bad("compiler directive")
    s = line
    while (match(s, /__attribute__[[:space:]]*\(\(|\[\[/)) {
      rest = substr(s, RSTART + RLENGTH)
      if (!allAllowed(rest)) { bad("attribute"); break }
      s = rest
    }
    if (line ~ /__declspec|__forceinline/) bad("attribute")
    if (line ~ /__builtin_(expect|prefetch|assume|unreachable|cpu_|ia32_)/) bad("compiler hint or processor path")
    if (line ~ /#[[:space:]]*include[[:space:]]*<[a-z0-9_]*intrin\.h>|<arm_(neon|sve)\.h>/) bad("vector intrinsics")
    if (line ~ /(^|[^A-Za-z0-9_])(asm|__asm|__asm__)[[:space:]]*(volatile|__volatile__)?[[:space:]]*\(/) bad("inline assembly")
  }
  END {
    if (n) {
      print "check_plain: model code holds compiler directives, attributes or clones; such forms go" > "/dev/stderr"
      print "only to vehicle/generated/ and core/num/VecMath.h (CONVENTIONS.md, the cycle)" > "/dev/stderr"
      exit 1
    }
    print "check_plain: no compiler directive, attribute or clone in the model code (" NR " lines)"
  }' $files
