#!/usr/bin/env bash
# The package is reproducible: scripts/package, run on two copies of this tree
# in folders of different names and depths, one after the other, under
# different umasks, time zones and locales, makes byte-identical .debs. The
# first package is then checked as dpkg-buildpackage made it: every time
# stamp is the changelog's, the file list, Depends, the hardening of
# dpkg-buildflags in each program, and lintian without errors or warnings.
#
#   reproducible-test.sh SOURCE_DIR OUT
#
# Needs debhelper, lintian and the build dependencies; no root, no network.
# The builds skip the unit tests (nocheck), which run as tests of their own.
set -uo pipefail

SRC=$1
OUT=$2
. "$SRC/tests/e2e/lib.sh"

rm -rf "$OUT"
e2e_begin "$OUT"

# copy_tree DEST: the tree as scripts/package copies it.
copy_tree() {
  mkdir -p "$1" &&
    find "$SRC" -mindepth 1 -maxdepth 1 ! -name .git ! -name 'build*' ! -name 'obj-*' -exec cp -a -t "$1" {} +
}

# build NAME TREE UMASK TZ LANG: the .deb's path in $OUT/NAME, or nothing.
build() {
  local name=$1 tree=$2 mask=$3 tz=$4 lang=$5 start=$SECONDS deb
  copy_tree "$tree" || return 1
  deb=$(umask "$mask" && cd "$tree" && TZ=$tz LC_ALL=$lang DEB_BUILD_OPTIONS=nocheck \
          scripts/package --out "$OUT/$name" 2>"$OUT/$name.log" | tail -n 1)
  echo "build $name in $tree (umask $mask, TZ=$tz, LC_ALL=$lang): $((SECONDS - start)) s" >&2
  [ -f "$deb" ] && echo "$deb"
}

first=$(build first "$OUT/a/qenbox-client" 022 UTC C.UTF-8)
second=$(build second "$OUT/other/folder/deeper/src" 002 XST-14 C)
if [ -z "$first" ] || [ -z "$second" ]; then
  fail "a build failed; see $OUT/first.log and $OUT/second.log"
  tail -n 20 "$OUT/first.log" "$OUT/second.log"
  e2e_end package-reproducible
fi

sum1=$(sha256sum "$first" | cut -d' ' -f1)
sum2=$(sha256sum "$second" | cut -d' ' -f1)
echo "sha256 $sum1  $first"
echo "sha256 $sum2  $second"
if [ "$sum1" = "$sum2" ]; then
  pass "the two builds give the same .deb"
else
  fail "the two builds differ; control and per-file sums (- first, + second):"
  for member in control md5sums; do
    diff <(dpkg-deb -I "$first" "$member") <(dpkg-deb -I "$second" "$member") | sed -n 's/^[<>]/  &/p'
  done
  diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") | sed -n 's/^[<>]/  &/p'
fi

# ------------------------------------------------------------ the first package
epoch=$(dpkg-parsechangelog -l "$SRC/debian/changelog" -STimestamp)
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')
odd_stamps=$(TZ=UTC dpkg-deb -c "$first" | awk -v s="$stamp" '$4 " " $5 != s')
[ -z "$odd_stamps" ] && pass "every time stamp is the changelog's ($stamp)" || fail "other time stamps: $odd_stamps"

actual_files=$(dpkg-deb -c "$first" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$actual_files" = "$(grep -v '^#' "$SRC/tests/package/files.txt" | LC_ALL=C sort)" ]; then
  pass "file list"
else
  fail "file list differs (- expected, + in the package):"
  diff <(grep -v '^#' "$SRC/tests/package/files.txt" | LC_ALL=C sort) <(echo "$actual_files") | sed -n 's/^[<>]/  &/p'
fi

depends=$(dpkg-deb -f "$first" Depends)
for dep in fonts-noto-core fonts-noto-cjk libc6 libwebkit2gtk-4.1-0; do
  grep -qE "(^|, )${dep}(t64)?( \(|,|$)" <<<"$depends" && pass "Depends names $dep" || fail "Depends lacks $dep: $depends"
done

tree="$OUT/unpacked"
dpkg-deb -x "$first" "$tree" || fail "dpkg-deb -x"
# Each program: position-independent, read-only relocations bound at start,
# the stack protector and fortified calls.
for p in QenBoxClient qenbox-find qenbox-setip; do
  bin="$tree/usr/bin/$p"
  missing=""
  # Read whole first: grep -q ending a pipe early would fail it under pipefail.
  header=$(readelf -h "$bin") segments=$(readelf -lW "$bin") dynamic=$(readelf -dW "$bin")
  symbols=$(readelf --dyn-syms -W "$bin")
  grep -q 'Type: *DYN' <<<"$header" || missing+=" PIE"
  grep -q 'GNU_RELRO' <<<"$segments" || missing+=" RELRO"
  grep -qE 'FLAGS.*\bNOW\b|BIND_NOW' <<<"$dynamic" || missing+=" BIND_NOW"
  grep -q '__stack_chk_fail' <<<"$symbols" || missing+=" stack-protector"
  fortified=$(grep -E '__[a-z0-9_]+_chk\b' <<<"$symbols" | grep -v '__stack_chk')
  [ -n "$fortified" ] || missing+=" fortify"
  [ -z "$missing" ] && pass "$p is hardened" || fail "$p lacks:$missing"
done

changes=$(ls "$OUT"/a/qenbox-client/build-package/*.changes 2>/dev/null | head -n 1)
if [ -n "$changes" ]; then
  lintian_out=$(lintian --tag-display-limit 0 "$changes" 2>&1 | grep -v 'running with root privileges')
  echo "lintian $(basename "$changes"):"
  sed 's/^/  /' <<<"$lintian_out"
  grep -qE '^[EW]: ' <<<"$lintian_out" && fail "lintian reports errors or warnings" || pass "lintian: no errors, no warnings"
else
  fail "dpkg-buildpackage left no .changes"
fi

# The copies with their build folders are large; the packages and logs stay.
[ "$e2e_failed" -eq 0 ] && rm -rf "$OUT/a" "$OUT/other" "$tree"
e2e_end package-reproducible
