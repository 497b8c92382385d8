#!/usr/bin/env bash
# The form page is drawn, and drawn again as it changes, under every input
# module GTK may pick (XIM with no input method behind it, ibus, the plain
# one) in C.UTF-8, zh_CN, zh_TW and ja_JP. Judged from pixels, not from the
# trace: the plain module's picture of each locale is the reference, and the
# other modules must show the same filled page within 2 s of the document
# being complete, and the same typed text after typing.
#
#   locales-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT OUT
#
# Needs root (network namespaces), Xvfb, metacity, xdotool, ImageMagick,
# localedef with the locale sources (package locales), ibus and ibus-gtk3.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3
BOX_IP=192.0.2.20
# Pixels that may differ between two pictures of the same page: the caret
# blinks, and composited text is smoothed a little differently.
SAME_MAX=400

e2e_begin "$4"
e2e_start_xvfb || exit 1
e2e_start_wm || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder
cp "$PROGRAM" "$OUT/QenBoxClient"

e2e_temp_dir locales || exit 1
for l in zh_CN zh_TW ja_JP; do
  localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8" >/dev/null 2>&1 || fail "localedef $l"
done

# view_shot FILE: the page's view only (the title bar may change with focus).
view_shot() {
  local x y w h
  read -r x y w h <<<"$(e2e_rect view)"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1" 2>/dev/null
}
# differing A B: how many pixels of the two pictures differ.
differing() {
  compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1
}

ibus_pid=""
start_ibus() {  # start_ibus [--xim]: also ibus's XIM server
  e2e_lan_spawn client env -i "${E2E_ENV[@]}" ibus-daemon --panel=disable --emoji-extension=disable \
    "${1:---xim=false}" --cache=none >"$OUT/ibus.log" 2>&1
  ibus_pid=$e2e_spawned
  for _ in $(seq 100); do
    compgen -G "$OUT/xdg/config/ibus/bus/*" >/dev/null && return 0
    sleep 0.1
  done
  fail "ibus-daemon did not start"
}

# run_form NAME LANG MODULE [SECONDS [VAR=VALUE...]]: the form page under
# MODULE; pictures NAME-filled (the first one that matches the reference, or
# the last within SECONDS, 2 unless told) and NAME-typed after "xyz" is typed
# at the end of User Name.
run_form() {
  local name=$1 lang=$2 module=$3 limit=${4:-2} complete now d best=""
  shift 3
  [ $# -gt 0 ] && shift
  start_box --iptype dhcp
  start_client "$name" "$lang" LOCPATH="$locales" GTK_IM_MODULE="$module" "$@"
  complete=$(wait_trace "^complete${T}res://.*/131\$" 30) || { fail "$name: no form page"; return 1; }
  if [ "$module" = gtk-im-context-simple ]; then
    expect_trace "$name: focus in User Name" "^page-focus${T}UserId\$" 5
    e2e_settle
    sleep 1
    view_shot "$OUT/$name-filled.png"
  else
    # As soon as the page should be there, and again until 2 s have passed.
    while :; do
      now=$(($(date +%s%N) / 1000))
      [ $((now - complete)) -le $((limit * 1000000)) ] || break
      view_shot "$OUT/$name-filled.png"
      d=$(differing "$OUT/$name-filled.png" "$OUT/$ref-filled.png")
      best="after $(elapsed "$complete" "$now") s, $d pixels differ"
      [ "${d:-999999}" -le "$SAME_MAX" ] && break
    done
    d=$(differing "$OUT/$name-filled.png" "$OUT/$ref-filled.png")
    if [ "${d:-999999}" -le "$SAME_MAX" ]; then
      pass "$name: the filled page is shown within $limit s ($best)"
    else
      fail "$name: within $limit s the page is not the filled one (last: $best from $ref)"
    fi
  fi
  press_keys End
  type_keys xyz
  e2e_settle
  sleep 0.5
  view_shot "$OUT/$name-typed.png"
  d=$(differing "$OUT/$name-filled.png" "$OUT/$name-typed.png")
  if [ "${d:-0}" -gt "$SAME_MAX" ]; then pass "$name: typing changes the picture"; else fail "$name: typed text is not drawn"; fi
  if [ "$module" != gtk-im-context-simple ]; then
    d=$(differing "$OUT/$name-typed.png" "$OUT/$ref-typed.png")
    if [ "${d:-999999}" -le "$SAME_MAX" ]; then pass "$name: the typed text is drawn as with the plain module"; else fail "$name: after typing, $d pixels differ from $ref"; fi
  fi
  stop_all
}

for lang in C.UTF-8 zh_CN.UTF-8 zh_TW.UTF-8 ja_JP.UTF-8; do
  l=${lang%%.*}
  ref="$l-simple"
  note "$lang: the plain input module (the reference), XIM with no input method, ibus"
  run_form "$ref" "$lang" gtk-im-context-simple
  run_form "$l-xim" "$lang" xim
  if grep -q -E "^[0-9]+${T}input-module${T}xim${T}direct\$" "$OUT/$l-xim.trace"; then
    pass "$l: the program saw XIM with no server and took keys directly"
  else
    fail "$l: the program did not see XIM with no server"
  fi
  start_ibus
  run_form "$l-ibus" "$lang" ibus
  kill "$ibus_pid" 2>/dev/null
  wait "$ibus_pid" 2>/dev/null
done

# XIM with a server behind it keeps its input module; the page is composited
# then, and its first picture may take longer on a cold start.
note "C.UTF-8: XIM with ibus's XIM server"
ref=C-simple
start_ibus --xim
sleep 2  # the XIM server comes up after the daemon
run_form C-xim-server C.UTF-8 xim 5 XMODIFIERS=@im=ibus
if grep -q -E "^[0-9]+${T}input-module${T}xim${T}composited\$" "$OUT/C-xim-server.trace"; then
  pass "C: the program saw an XIM server and composited the page"
else
  fail "C: the program did not see the XIM server"
fi
kill "$ibus_pid" 2>/dev/null
wait "$ibus_pid" 2>/dev/null

e2e_end locales-e2e
