# The Wine loader and server for the windows_* tests; sourced. Sets $wine and
# $wineserver, or ends the test as skipped (77) when Wine is not installed.
# Debian 12 keeps the loader off PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
[ -n "$wine" ] || wine=$(command -v wine || true)
[ -n "$wine" ] || {
  echo "SKIPPED: no Wine loader found (wine64, /usr/lib/wine/wine64 or wine; scripts/windows installs it)"
  exit 77
}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
