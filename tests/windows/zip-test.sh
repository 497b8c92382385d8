#!/usr/bin/env bash
# The zip for Windows users: its name carries the project's version, it holds
# exactly zip-files.txt, its texts have CR LF line ends and plain ASCII, the
# how-to names every option each tool prints with --help and the firewall
# allowance, and each .exe unpacked from it runs on its own under Wine (--help
# exits 0, an unknown option 2), in a namespace with only loopback up.
#   tests/windows/zip-test.sh WINDOWS_BUILD VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ -f "${1:?usage: zip-test.sh WINDOWS_BUILD VERSION}/CMakeCache.txt" ] || {
  echo "SKIPPED: $1 is not built (scripts/windows builds it)"
  exit 77
}
build=$(cd "$1" && pwd)
version=${2:?usage: zip-test.sh WINDOWS_BUILD VERSION}
. "$here/wine.sh"

failed=0
pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failed=1
}

name=qenbox-client-tools-$version-win64
zip=$build/$name.zip
[ -f "$zip" ] || {
  echo "FAIL $name.zip is not in $build:"
  ls "$build"/*.zip 2>/dev/null
  exit 1
}

expected=$(grep -v '^#' "$here/zip-files.txt" | sed "s/VERSION/$version/")
listed=$(cmake -E tar tf "$zip")
if [ "$listed" = "$expected" ]; then
  pass "listing"
else
  fail "listing differs (- expected, + in the zip):"
  diff <(echo "$expected") <(echo "$listed") | sed -n 's/^[<>]/  &/p'
fi

work=$(mktemp -d)
trap 'wine_cleanup "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || {
  echo "FAIL the zip does not unpack"
  exit 1
}
dir=$work/$name
for text in README.txt COPYRIGHT.txt; do
  # Every line ends in CR LF: no LF without its CR, and the text ends with one.
  if [ -s "$dir/$text" ] && ! grep -q $'[^\r]$' "$dir/$text" && ! grep -q '^$' "$dir/$text" &&
    [ "$(tail -c 2 "$dir/$text" | od -An -tx1 | tr -d ' ')" = 0d0a ]; then
    pass "$text has CR LF line ends"
  else
    fail "$text has a line without CR LF"
  fi
done
if LC_ALL=C grep -q '[^[:print:][:space:]]' "$dir/README.txt"; then
  fail "README.txt holds more than plain ASCII"
else
  pass "README.txt is plain ASCII"
fi
readme=$(tr -d '\r' <"$dir/README.txt")
for want in "netsh advfirewall firewall add rule" "protocol=UDP remoteport=9269" QenBoxClient.log \
  "Exit codes: 0 found, 1 nothing answered, 2 bad usage." \
  "Exit codes: 0 the box accepted, 1 it refused or the exchange failed,"; do
  if grep -qF -- "$want" <<<"$readme"; then pass "README.txt: $want"; else fail "README.txt lacks: $want"; fi
done
grep -qF "Copyright (C) 2026 QenNote. All rights reserved." "$dir/COPYRIGHT.txt" &&
  grep -qF "jsoncpp" "$dir/COPYRIGHT.txt" && pass "COPYRIGHT.txt: the project's and jsoncpp's notices" ||
  fail "COPYRIGHT.txt lacks the project's or jsoncpp's notice"

# The unpacked programs alone, in a fresh prefix, in a namespace of their own.
wine_env "$work"
export RUN_WINE=$wine RUN_WINESERVER=$wineserver RUN_DIR=$dir
unshare --net -- bash -c '
  ip link set lo up
  "$RUN_WINE" wineboot -i >/dev/null 2>&1
  cd "$RUN_DIR"
  for tool in qenbox-find qenbox-setip; do
    "$RUN_WINE" ./$tool.exe --help >"$tool.help" 2>/dev/null
    echo $? >"$tool.help.rc"
    "$RUN_WINE" ./$tool.exe --no-such-option >/dev/null 2>"$tool.bad"
    echo $? >"$tool.bad.rc"
  done
  "$RUN_WINESERVER" -k 2>/dev/null || true
'
for tool in qenbox-find qenbox-setip; do
  help=$(tr -d '\r' <"$dir/$tool.help")
  if [ "$(cat "$dir/$tool.help.rc")" = 0 ] && grep -q "^usage: $tool " <<<"$help"; then
    pass "$tool.exe --help"
  else
    fail "$tool.exe --help: exit $(cat "$dir/$tool.help.rc"), printed: $(head -c 200 <<<"$help")"
  fi
  rc=$(cat "$dir/$tool.bad.rc")
  [ "$rc" = 2 ] && pass "$tool.exe with an unknown option exits 2" || fail "$tool.exe with an unknown option: exit $rc"
  # The how-to names each option the program prints.
  for option in $(grep -oE -- '--[a-z]+' <<<"$help" | sort -u); do
    grep -qE -- "(^| |\[)$option( |$)" <<<"$readme" || fail "README.txt does not name $tool's $option"
  done
done
[ $failed -eq 0 ] && echo "the zip: every check passed"
exit $failed
