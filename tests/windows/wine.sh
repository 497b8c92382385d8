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

# wine_env DIR: Wine's prefix and its TMPDIR inside DIR, which the caller
# removes. Debian's wineserver keeps its socket folder (wine-XXXXXX) in
# TMPDIR and leaves it there when it is ended with -k. Without
# winemenubuilder, Wine makes no menu folders in the user's home.
wine_env() {
  mkdir -p "$1/prefix" "$1/tmp"
  export WINEPREFIX=$1/prefix TMPDIR=$1/tmp WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}
