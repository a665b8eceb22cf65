#!/usr/bin/env bash
# Checks that the tests left the source tree as it was: nothing a test or an example writes may
# land there. "record <file>" writes the tree's state to the file: git status --porcelain of the
# checkout, untracked files one by one and the files .gitignore matches included (a stray file may
# match it), the build folders build* at the top left out. "compare <file>" fails, naming every
# path whose state differs from the one recorded. Outside a git checkout (or without git) it says
# so and passes.
#   scripts/check_clean_tree.sh record|compare <file>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-} file=${2:-}
if [[ "$mode" != record && "$mode" != compare ]] || [ -z "$file" ]; then
  echo "usage: $0 record|compare <file>" >&2
  exit 2
fi

if ! command -v git >/dev/null ||
  [[ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" != "$top" ]]; then
  echo "check_clean_tree: $top is no git checkout (or git is missing): its state is not checked"
  exit 0
fi

state() {
  local paths=(. ':(exclude)build*')
  # The CAN interfaces file at the top was committed by mistake, and a test writes it there with
  # its build's library path: while the file is committed, what the test writes is not counted.
  if git -C "$top" ls-files --error-unmatch CANIfParameters >/dev/null 2>&1; then
    paths+=(':(exclude)CANIfParameters')
  fi
  git --no-optional-locks -C "$top" status --porcelain --ignored --untracked-files=all \
    -- "${paths[@]}" | LC_ALL=C sort
}

if [ "$mode" = record ]; then
  state >"$file"
  exit 0
fi
[ -f "$file" ] || { echo "check_clean_tree: no recorded state in $file" >&2; exit 2; }
now=$(mktemp)
trap 'rm -f "$now"' EXIT
state >"$now"
appeared=$(LC_ALL=C comm -13 "$file" "$now")
gone=$(LC_ALL=C comm -23 "$file" "$now")
if [ -z "$appeared" ] && [ -z "$gone" ]; then
  echo "The source tree is as it was before the tests."
  exit 0
fi
echo "FAILED: the tests changed the source tree $top (git status --porcelain; ?? a new file, !! a"
echo "new file that .gitignore matches, M changed, D deleted); what a test or an example writes"
echo "belongs in the build folder or a temporary folder:"
[ -z "$appeared" ] || sed 's/^/  now:    /' <<<"$appeared"
[ -z "$gone" ] || sed 's/^/  before: /' <<<"$gone"
exit 1
