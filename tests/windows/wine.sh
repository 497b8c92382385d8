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

# wine_env DIR: Wine's prefix inside DIR, which the caller removes with
# wine_cleanup once the server has ended. Wine gets no TMPDIR: Debian's
# Wine 10 aborts at its start ("free(): invalid pointer") whenever TMPDIR is
# set and /run/user/UID does not exist, as in a chroot or a root shell
# without a login session. Its server then keeps its socket folder
# (wine-XXXXXX) in /tmp, names it in the prefix's file "wineserver" and
# leaves it there when it is ended with -k. Without winemenubuilder, Wine
# makes no menu folders in the user's home.
wine_env() {
  mkdir -p "$1/prefix"
  unset TMPDIR
  export WINEPREFIX=$1/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# wine_cleanup DIR: removes the server's socket folder that the prefix in DIR
# names (only one of ours, by its exact form), then DIR.
wine_cleanup() {
  local name
  name=$(cat "$1/prefix/wineserver" 2>/dev/null) || name=
  if [[ $name =~ ^wine-[A-Za-z0-9]{6}$ ]] && [ -d "/tmp/$name" ] && [ -O "/tmp/$name" ]; then
    rm -rf "/tmp/${name:?}"
  fi
  rm -rf "$1"
}
