#!/usr/bin/env bash
# Checks that every library uses only the libraries below it: the include lines of the sources
# and tests, and the link lines of the CMake files, against the layers written in the README
# (the block between "<!-- layers -->" and "<!-- /layers -->": one library per line, then the
# libraries right below it; everything below those is below it too). Also checks that every
# include of our own headers names its folder, that every source file lies in a library's
# folder (none at the top of a folder that only holds libraries, such as cosim/), and that every
# path in the co-simulation's folders that README.md, CONVENTIONS.md and docs/*.md name exists.
# Prints each offending file and line; exits 1 when there is one, 2 when the README has no
# valid layers block.
#   scripts/check_layers.sh [source tree]      (default: the tree this script lives in)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

dirs=()
for d in infofile sys zid core road cosim vehicle driver traffic sensors app tests; do
  [ -d "$d" ] && dirs+=("$d")
done
cmakes=$(find "${dirs[@]}" -name CMakeLists.txt | sort)

rc=0
{
  # Source files: "F <file>".
  find "${dirs[@]}" -path tests -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
    -printf 'F\t%p\n'
  # Include lines: "I <file> <line> <header>".
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' \
    "${dirs[@]}" | sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/I\t\1\t\2\t\3/'
  for f in $cmakes; do
    awk -v f="$f" '
      # Our libraries: "T <file> <target>".
      match($0, /^[[:space:]]*add_library\([A-Za-z0-9_]+/) {
        s = substr($0, RSTART, RLENGTH); sub(/.*\(/, "", s); print "T\t" f "\t" s }
      # Link lines, each call joined to one line: "L <file> <line> <target> <items>".
      !on && /^[[:space:]]*target_link_libraries\(/ { on = 1; start = NR; buf = "" }
      on { buf = buf " " $0
           if (index($0, ")")) { on = 0
             sub(/^[[:space:]]*target_link_libraries\(/, "", buf); sub(/\).*/, "", buf)
             n = split(buf, w, /[[:space:]]+/); t = ""; rest = ""
             for (i = 1; i <= n; i++) {
               if (w[i] == "" || w[i] ~ /^(PUBLIC|PRIVATE|INTERFACE)$/) continue
               if (t == "") t = w[i]; else rest = rest " " w[i] }
             print "L\t" f "\t" start "\t" t "\t" rest } }' "$f"
  done
} | awk -F'\t' -v readme=README.md '
  function die(msg) { print "check_layers: " msg > "/dev/stderr"; failed = 2; exit 2 }
  # The library a path belongs to: the longest library folder it lies in (tests/<lib>/...
  # counts as <lib>); "" when none.
  function layer(p,   i, best) {
    sub(/^tests\//, "", p); best = ""
    for (i = 1; i <= nlib; i++)
      if (index(p, lib[i] "/") == 1 && length(lib[i]) > length(best)) best = lib[i]
    return best
  }
  function may(from, to) { return from == to || ((from SUBSEP to) in below) }
  BEGIN {
    while ((getline l < readme) > 0) {
      if (l ~ /<!-- \/layers -->/) on = 0
      if (on && l ~ /^[a-z]/) {
        n = split(l, w, /[[:space:]]+/); name = w[1]; sub(/:$/, "", name)
        lib[++nlib] = name; known[name] = 1
        for (i = 2; i <= n; i++) {
          if (w[i] == "") continue
          if (!(w[i] in known)) die(readme ": \"" name "\" is listed above \"" w[i] "\", which comes later or not at all")
          below[name, w[i]] = 1
          for (k in below) { split(k, kk, SUBSEP); if (kk[1] == w[i]) below[name, kk[2]] = 1 }
        }
      }
      if (l ~ /<!-- layers -->/) on = 1
    }
    if (nlib == 0) die("no layers block in " readme)
  }
  $1 == "F" {
    if (layer($2) == "") { print $2 ": lies in no library folder of the layers"; bad = 1 }
    next
  }
  $1 == "I" {
    if ($4 ~ /^tests\//) next           # test helpers serve every test
    from = layer($2); if (from == "") next  # tests/common and the like
    to = layer($4)
    if (to == "") { print $2 ":" $3 ": include \"" $4 "\" does not name the folder of its header"; bad = 1 }
    else if (!may(from, to)) { print $2 ":" $3 ": " from " must not include " to " (\"" $4 "\"): " to " is not below " from; bad = 1 }
    next
  }
  $1 == "T" { d = $2; sub(/\/[^\/]*$/, "", d); tlayer[$3] = layer(d "/x"); next }
  $1 == "L" { links[++nlinks] = $0 }
  END {
    if (failed) exit failed
    for (j = 1; j <= nlinks; j++) {
      split(links[j], f, "\t"); d = f[2]; sub(/\/[^\/]*$/, "", d); from = layer(d "/x")
      if (from == "") continue
      n = split(f[5], it, " ")
      for (i = 1; i <= n; i++) {
        if (!(it[i] in tlayer)) continue  # system and package libraries
        to = tlayer[it[i]]
        if (!may(from, to)) { print f[2] ":" f[3] ": " f[4] " (" from ") must not link " it[i] " (" to "): " to " is not below " from; bad = 1 }
      }
    }
    if (bad) { print "check_layers: libraries use libraries that are not below them (layers: " readme ")" > "/dev/stderr"; exit 1 }
    print "check_layers: every include and link goes down the layers (" nlib " libraries)"
  }' || rc=$?

# The paths in the co-simulation's folders that the README, the conventions and the folder pages
# name (a file, a folder, or a pattern such as cosim/fmi/FMU*.cpp), each "file:line:path": a file
# that moves or is renamed takes every mention with it.
docs=()
for f in README.md CONVENTIONS.md docs/*.md; do [ -f "$f" ] && docs+=("$f"); done
missing=0
while IFS=: read -r file line path; do
  path=${path#[^A-Za-z]}                                # the character before the path
  while [[ $path == *[.,:\;] ]]; do path=${path%?}; done  # the sentence's punctuation after it
  if ! compgen -G "$path" >/dev/null; then
    echo "$file:$line: names \"$path\", which does not exist"; missing=1
  fi
done < <(grep -noE '(^|[^A-Za-z0-9_./-])(tests/)?cosim/[A-Za-z0-9_.*/-]*' "${docs[@]}" || true)
if [ "$missing" -ne 0 ]; then
  echo "check_layers: the docs name co-simulation paths that do not exist" >&2
  [ "$rc" -eq 0 ] && rc=1
else
  echo "check_layers: every co-simulation path the docs name exists"
fi
exit "$rc"
