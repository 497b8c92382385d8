#!/usr/bin/env bash
# The package as users get it: scripts/package builds the .deb from BUILD; its
# file list, Depends, desktop entry and metainfo are checked, lintian must
# report no error or warning, a BUILD of another version is refused, and the
# unpacked qenbox-find, run by an ordinary user in a private LAN, finds the
# simulated box and logs into that user's state folder.
#
#   package-test.sh SOURCE_DIR BUILD_DIR SIMULATOR OUT
#
# Needs root (network namespaces, setpriv), debhelper, lintian,
# desktop-file-utils and appstream.
set -uo pipefail

SRC=$1
BUILD=$2
SIM=$3
OUT=$4
# The window tests' harness: pass/fail counting, the namespace LAN, clean-up.
. "$SRC/tests/e2e/lib.sh"

# 77: skipped (ctest SKIP_RETURN_CODE), as the other namespace tests skip without root.
[ "$(id -u)" -eq 0 ] || { echo "package test needs root (namespaces, a second user); skipped"; exit 77; }

rm -rf "$OUT"
e2e_begin "$OUT"

# ------------------------------------------------------------ the package
deb=$("$SRC/scripts/package" --build-dir "$BUILD" --out "$OUT" | tail -n 1)
if [ ! -f "$deb" ]; then
  echo "FAIL: scripts/package made no package"
  exit 1
fi
[ "$(basename "$deb")" = "qenbox-client_1.0.2.1_$(dpkg --print-architecture).deb" ] &&
  pass "package name $(basename "$deb")" || fail "package name $(basename "$deb")"
echo "package size: $(stat -c %s "$deb") bytes"

expected_files=$(grep -v '^#' "$SRC/tests/package/files.txt")
actual_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$actual_files" = "$(LC_ALL=C sort <<<"$expected_files")" ]; then
  pass "file list"
else
  fail "file list differs (- expected, + in the package):"
  diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$actual_files") | sed -n 's/^[<>]/  &/p'
fi
# Programs 0755, everything else 0644, all owned by root.
odd_modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $2 != "root/root" {print}
  $1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print}
  $1 !~ /^d/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" {print}')
[ -z "$odd_modes" ] && pass "owners and modes" || fail "owners or modes: $odd_modes"
dpkg-deb -c "$deb" | grep -qE 'qenbox-sim|qenbox-lan' && fail "developer tools in the package" ||
  pass "no simulator, no LAN script"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# A library's package may carry a release's ABI suffix (Debian 13's t64).
for dep in fonts-noto-core fonts-noto-cjk libc6 libstdc\\+\\+6 libgtk-3-0 libwebkit2gtk-4.1-0 \
           libjsoncpp[0-9]+ libcurl[0-9]+ libicu[0-9]+ libglib2.0-0; do
  if grep -qE "(^|, )${dep}(t64)?( \(|,|$)" <<<"$depends"; then
    pass "Depends names ${dep//\\/}"
  else
    fail "Depends lacks ${dep//\\/}"
  fi
done
grep -qE '\-dev\b' <<<"$depends" && fail "Depends names a -dev package" || pass "no -dev package in Depends"

# ------------------------------------------------------------ metadata
tree="$OUT/unpacked"
mkdir -p "$tree"
dpkg-deb -x "$deb" "$tree" || fail "dpkg-deb -x"
desktop="$tree/usr/share/applications/com.qennote.QenBoxClient.desktop"
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $out"
fi
grep -qx 'Categories=Network;' "$desktop" && pass "desktop entry in Network" || fail "Categories is not Network;"
grep -qx 'Icon=com.qennote.QenBoxClient' "$desktop" && grep -qx 'Exec=QenBoxClient' "$desktop" &&
  pass "desktop entry names the icon and the program" || fail "desktop entry's Icon or Exec"
if out=$(appstreamcli validate --no-net "$tree/usr/share/metainfo/com.qennote.QenBoxClient.metainfo.xml" 2>&1); then
  pass "appstreamcli validate --no-net"
else
  fail "appstreamcli validate: $out"
fi
service="$tree/usr/lib/firewalld/services/qenbox-client.xml"
if grep -q '<source-port protocol="udp" port="9269"/>' "$service" && grep -q '^</service>$' "$service"; then
  pass "firewalld service allows UDP from source port 9269"
else
  fail "firewalld service lacks the source port 9269 allowance"
fi
for size in 16 32 48 64 128; do
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  got=$(od -An -tu1 -j16 -N8 "$tree/usr/share/icons/hicolor/${size}x${size}/apps/com.qennote.QenBoxClient.png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$got" = "${size}x$size" ] && pass "icon ${size}x$size" || fail "icon ${size}x$size is $got"
done
for page in QenBoxClient qenbox-find qenbox-setip; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tree/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man page $page.1" || fail "man page $page.1: $warnings"
done

# lintian refuses nothing to root but says so; its errors and warnings fail the test.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')
echo "lintian:"
sed 's/^/  /' <<<"$lintian_out"
grep -qE '^[EW]: ' <<<"$lintian_out" && fail "lintian reports errors or warnings" || pass "lintian: no errors, no warnings"

# A build folder of another version than debian/changelog's is refused, not
# packaged under the changelog's version.
e2e_temp_dir other || { fail "no temporary folder"; exit 1; }
find "$SRC" -mindepth 1 -maxdepth 1 ! -name .git ! -name 'build*' ! -name 'obj-*' -exec cp -a -t "$other" {} +
sed -i '1s/(\([^)]*\))/(\1.1)/' "$other/debian/changelog"
if msg=$("$other/scripts/package" --build-dir "$BUILD" --out "$other/out" 2>&1); then
  fail "a build of $(head -n 1 "$other/debian/changelog") was packaged: $(tail -n 1 <<<"$msg")"
else
  grep -q "debian/changelog says .*, .* was built as '1.0.2.1'" <<<"$msg" &&
    pass "a build of another version is refused" || fail "refusal without the reason: $(tail -n 5 <<<"$msg")"
fi

# ------------------------------------------------------------ as a user would run it
# The build tree may lie in a home of mode 0700 that nobody cannot enter, so
# the user runs a copy in a folder of its own below /tmp.
e2e_temp_dir run || { fail "no temporary folder"; exit 1; }
chmod 0755 "$run"
cp -a "$tree/usr" "$run/"
path_ok=1
d=$run/usr/bin
while [ "$d" != "/" ]; do
  setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$d" || { path_ok=0; echo "  nobody cannot enter $d"; }
  d=$(dirname "$d")
done
[ $path_ok -eq 1 ] && pass "the copied programs are reachable for nobody" || fail "nobody cannot reach the copied programs"

home="$run/home"
mkdir -p "$home"
chown nobody:nogroup "$home"
chmod 0700 "$home"

e2e_lan_up "$SRC/tools/lan/qenbox-lan" || { fail "cannot create the namespace LAN"; exit 1; }
# The box reports an address that is not the one it answers from: the finder
# logs that mismatch, so a log line is due, and takes the reported address.
e2e_lan_spawn box "$SIM" --ip 192.0.2.77 --http-port 0 >"$OUT/sim.log" 2>&1
e2e_wait_file_line "$OUT/sim.log" ' listening on ' 5 || fail "the simulator did not start: $(cat "$OUT/sim.log")"

found=$("$e2e_lan_script" exec "$lan_id" client setpriv --reuid=nobody --regid=nogroup --clear-groups \
          env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
          "$run/usr/bin/qenbox-find" --sweeps 3 --json 2>"$OUT/find.stderr")
rc=$?
echo "qenbox-find (as nobody): status $rc, output $found"
[ $rc -eq 0 ] && [ "$found" = '{"ip":"192.0.2.77","iptype":"static"}' ] &&
  pass "the unpacked qenbox-find finds the box" || fail "qenbox-find: status $rc, output '$found', $(cat "$OUT/find.stderr")"

state="$home/.local/state/qenbox-client"
log="$state/QenBoxClient.log"
if [ -f "$log" ]; then
  pass "the log is in the user's state folder"
  [ "$(stat -c '%U %a' "$state")" = "nobody 700" ] && pass "state folder is nobody's, mode 0700" ||
    fail "state folder is $(stat -c '%U %a' "$state")"
  [ "$(head -c 2 "$log" | od -An -tx1 | tr -d ' ')" = "fffe" ] && pass "log starts with FF FE" || fail "log lacks the UTF-16 mark"
  text=$(iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null)
  grep -q '^qenbox-find .*: address is not match: 192.0.2.20, 192.0.2.77' <<<"$text" &&
    pass "the log holds the finder's line" || fail "log text: $text"
else
  fail "no log at $log; files under HOME: $(find "$home" -printf '%P ' 2>/dev/null)"
fi
stray=$(find "$run/usr" -name QenBoxClient.log)
[ -z "$stray" ] && pass "no log next to the unpacked programs" || fail "log next to the programs: $stray"

e2e_end package-test
