#!/usr/bin/env bash
# Runs the Windows build's unit tests under Wine:
#   tests/windows/run-unit-tests.sh BUILD_DIR
# The Wine prefix lives in a temporary folder that is removed afterwards. Wine
# and every test run in a network namespace of their own with only loopback
# up, so nothing a test sends can leave the machine. The tests about Linux
# only (linux-only.txt beside this script) are left out by name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ -f "${1:?usage: run-unit-tests.sh BUILD_DIR}/CMakeCache.txt" ] || {
  echo "SKIPPED: $1 is not built (scripts/windows builds it)"
  exit 77
}
build=$(cd "$1" && pwd)

. "$here/wine.sh"

# The gtest filter of one program: every pattern listed for it, negated.
filter_for() {
  local program=$1 patterns
  patterns=$(sed -n "s/^$program  *\([^ #][^ #]*\) .*/\1/p" "$here/linux-only.txt" | grep -vx '\*' | paste -sd: -)
  [ -n "$patterns" ] && echo "-$patterns"
  return 0
}

scratch=$(mktemp -d)
log=$scratch/log
mkdir "$log"
trap 'wine_cleanup "$scratch"' EXIT
wine_env "$scratch"

programs=()
for exe in "$build"/tests/*_test.exe; do
  programs+=("$exe")
done

# One shell inside the private namespace runs the prefix's set-up, every
# program and the server's end, so no Wine process outlives it.
export RUN_WINE=$wine RUN_WINESERVER=$wineserver RUN_LOG=$log RUN_HERE=$here
export -f filter_for
unshare --net -- bash -c '
  set -u
  ip link set lo up
  start=$SECONDS
  "$RUN_WINE" wineboot -i >/dev/null 2>&1
  echo "== wineboot -i: $((SECONDS - start)) s"
  start=$SECONDS
  here=$RUN_HERE
  for exe in "$@"; do
    program=$(basename "$exe" .exe)
    filter=$(filter_for "$program")
    args=()
    [ -n "$filter" ] && args+=("--gtest_filter=$filter")
    (cd "$(dirname "$exe")" && "$RUN_WINE" "$exe" "${args[@]}" >"$RUN_LOG/$program.out" 2>&1)
    echo $? >"$RUN_LOG/$program.rc"
  done
  echo "== unit tests under Wine: $((SECONDS - start)) s"
  "$RUN_WINESERVER" -k 2>/dev/null || true
' bash "${programs[@]}"

passed=0 failed=0 skipped=0 bad=0
for exe in "${programs[@]}"; do
  program=$(basename "$exe" .exe)
  out=$log/$program.out
  rc=$(cat "$log/$program.rc")
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$out" | tail -n1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$out" | tail -n1)
  s=$(grep -c '^\[  SKIPPED \] .*\.' "$out" || true)
  filtered=$(filter_for "$program" | tr ':' '\n' | grep -c . || true)
  passed=$((passed + ${p:-0})) failed=$((failed + ${f:-0})) skipped=$((skipped + filtered + s))
  if [ "$rc" != 0 ] || [ -z "$p" ]; then
    bad=1
    echo "---- $program (exit $rc)"
    grep -E '^\[  FAILED  \]|Failure|error' "$out" | head -n 40 || tail -n 20 "$out"
  fi
  printf '%-40s passed %3s, failed %s\n' "$program" "${p:-0}" "${f:-0}"
done
echo "(skipped counts the Linux-only patterns left out by linux-only.txt and tests that skipped themselves)"
echo "$passed passed, $failed failed, $skipped skipped"
[ $bad -eq 0 ]
