#!/usr/bin/env bash
# The walk-through "Adding a reply member" in docs/architecture.md names files
# and tests for a newcomer to follow: every file it names must exist, and every
# test name or pattern it gives to `ctest -R` must find a test.
#
#   walkthrough-check.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

root=$1
build=$2
section=$(awk '/^## Adding a reply member/ { on = 1; print; next } on && /^## / { exit } on' "$root/docs/architecture.md")
if [ -z "$section" ]; then
  echo "no section \"Adding a reply member\" in docs/architecture.md"
  exit 1
fi

status=0
files=$(grep -oE '`[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)+`' <<<"$section" | tr -d '`' | sort -u)
for path in $files; do
  if [ ! -e "$root/$path" ]; then
    echo "names $path, which does not exist"
    status=1
  fi
done

# The alternatives of each `ctest -R '...'`, and each full test name (Name.Suite.Test).
names=$(grep -oE "ctest -R '[^']+'" <<<"$section" | sed -E "s/^ctest -R '//; s/'$//" | tr '|' '\n')
names+=$'\n'$(grep -oE '`[A-Za-z0-9_]+\.[A-Za-z0-9_]+\.[A-Za-z0-9_]+`' <<<"$section" | tr -d '`')
for name in $(sort -u <<<"$names"); do
  if ! (cd "$build" && ctest -N -R "$name" | grep -qE 'Total Tests: [1-9]'); then
    echo "ctest -R $name finds no test"
    status=1
  fi
done

[ -n "$files" ] || { echo "the section names no file"; status=1; }
[ $status -eq 0 ] && echo "walk-through: $(wc -w <<<"$files") files and $(wc -w <<<"$names") test names found"
exit $status
