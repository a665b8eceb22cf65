#!/usr/bin/env bash
# The check of a clean tree, in a small git checkout of its own that holds the script: it passes
# when nothing changed and when only the build folders or the still committed CANIfParameters
# at the top changed, and it fails, naming each path, on a new file (also one .gitignore matches),
# a changed or deleted tracked file, a file the developer had that went, and CANIfParameters once
# it is no longer committed; outside a git checkout it passes and says so.
#   tests/scripts/check_clean_tree_test.sh <source tree>
set -uo pipefail
src=$(cd "${1:?source tree}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
export GIT_CONFIG_NOSYSTEM=1 HOME="$tmp" # no configuration of the machine's or the user's

git_t() { git -C "$tmp/t" -c user.name=test -c user.email=test@localhost "$@" >/dev/null; }
make_tree() { # a checkout with tracked files, an ignore list, and the developer's own changes
  rm -rf "$tmp/t" && mkdir -p "$tmp/t/scripts" "$tmp/t/examples" "$tmp/t/tests"
  cp "$src/scripts/check_clean_tree.sh" "$tmp/t/scripts/"
  printf '/build*/\ncrash-*\n' >"$tmp/t/.gitignore"
  echo data >"$tmp/t/examples/Data"
  echo readme >"$tmp/t/README.md"
  echo 'CANIf.LibPath = /elsewhere/libcanif_loopback.so' >"$tmp/t/CANIfParameters"
  git_t init -q && git_t add -A && git_t commit -q -m tree
  echo edited >>"$tmp/t/README.md"   # the developer's edit, there before the tests
  echo notes >"$tmp/t/notes.txt"     # and a file of theirs
  mkdir -p "$tmp/t/build/tests" "$tmp/t/build-asan"
}
record() { "$tmp/t/scripts/check_clean_tree.sh" record "$tmp/before" >"$tmp/out" 2>&1; }
compare() { "$tmp/t/scripts/check_clean_tree.sh" compare "$tmp/before" >"$tmp/out" 2>&1; rc=$?; }
expect() { # what; exit code; text the output must hold; text it must not hold (optional)
  if [ "$rc" -ne "$2" ] || ! grep -qF -- "$3" "$tmp/out" ||
    { [ -n "${4:-}" ] && grep -qF -- "$4" "$tmp/out"; }; then
    echo "FAIL: $1: exit $rc, expected $2 with \"$3\"${4:+ and without \"$4\"} in:"; cat "$tmp/out"
    fails=1
  else
    echo "ok: $1"
  fi
}

make_tree; record
compare
expect "nothing changed" 0 "as it was before the tests"
echo run >"$tmp/t/build/tests/out.txt"; echo run >"$tmp/t/build-asan/x"; mkdir -p "$tmp/t/build-tsan"
echo "CANIf.LibPath = $tmp/t/build/libcanif_loopback.so" >"$tmp/t/CANIfParameters"
compare
expect "only the build folders and the committed CANIfParameters changed" 0 \
  "as it was before the tests"

# Each change a test may make: what; the change; the line that names it.
changes=(
  "a new file|echo x >\"\$tmp/t/tests/written.txt\"|now:    ?? tests/written.txt"
  "a new file in a new folder|mkdir -p \"\$tmp/t/examples/Out/Log\" && echo x >\"\$tmp/t/examples/Out/Log/a.log\"|now:    ?? examples/Out/Log/a.log"
  "a new file .gitignore matches|echo x >\"\$tmp/t/crash-0123\"|now:    !! crash-0123"
  "a tracked file changed|echo y >>\"\$tmp/t/examples/Data\"|now:     M examples/Data"
  "a tracked file deleted|rm \"\$tmp/t/examples/Data\"|now:     D examples/Data"
  "the developer's file gone|rm \"\$tmp/t/notes.txt\"|before: ?? notes.txt"
)
for entry in "${changes[@]}"; do
  IFS='|' read -r what change line <<<"$entry"
  make_tree; record
  eval "$change"
  compare
  expect "$what" 1 "$line" "README.md"
done

# Once CANIfParameters is no longer committed, a test that writes it is named.
make_tree; git_t rm -q CANIfParameters && git_t commit -q -m gone; record
echo "CANIf.LibPath = $tmp/t/build/libcanif_loopback.so" >"$tmp/t/CANIfParameters"
compare
expect "CANIfParameters written once it is no longer committed" 1 "now:    ?? CANIfParameters"

# No git checkout: nothing to compare, said so.
rm -rf "$tmp/t/.git"; record; compare
expect "outside a git checkout" 0 "is no git checkout"

exit $fails
