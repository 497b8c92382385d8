#!/usr/bin/env bash
# Every row of docs/decisions.md names in its last column the tests that pin
# it: each name given there in backticks must find a test with `ctest -R`, and
# no row may be left without one. What stands in parentheses names a check
# inside the test before it, not a test.
#
#   decisions-check.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

root=$1
build=$2
status=0
rows=0
while IFS= read -r row; do
  rows=$((rows + 1))
  pinned=${row%|}
  pinned=${pinned##*|}
  names=$(sed -E 's/\([^()]*\)//g' <<<"$pinned" | grep -oE '`[^`]+`' | tr -d '`')
  if [ -z "$names" ]; then
    echo "a row names no test: ${row:0:100}"
    status=1
    continue
  fi
  for name in $names; do
    if ! (cd "$build" && ctest -N -R "$name" | grep -qE 'Total Tests: [1-9]'); then
      echo "ctest -R $name finds no test"
      status=1
    fi
  done
done < <(grep -E '^\| ' "$root/docs/decisions.md" | grep -vE '^\| the program does \|')
[ $rows -gt 0 ] || { echo "docs/decisions.md has no rows"; status=1; }
[ $status -eq 0 ] && echo "decisions: every row names tests that ctest -R finds"
exit $status
