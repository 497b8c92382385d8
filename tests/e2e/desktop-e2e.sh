#!/usr/bin/env bash
# The window on a real desktop's settings, changed while it is open: GNOME's
# settings daemon for X (gsd-xsettings) on a session bus in the client
# namespace, driven by gsettings as the desktop's settings panel drives it.
#  1. text scale 1 -> 1.5 -> 1.25 -> 2 (capped) -> 1: the window resizes and
#     re-zooms the form as it does at start, and stays on the screen;
#  2. the theme: a dark or high-contrast theme restyles the open page, and the
#     form in dark at text scale 1.5 is saved as a screenshot (English and
#     Chinese) beside one in high contrast.
#
#   desktop-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT OUT
#
# Needs root (network namespaces), Xvfb, metacity, xdotool, ImageMagick,
# dbus-daemon, gnome-settings-daemon (gsd-xsettings) and gsettings.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3
BOX_IP=192.0.2.20
GSD_XSETTINGS=${GSD_XSETTINGS:-/usr/libexec/gsd-xsettings}

e2e_begin "$4"
e2e_start_xvfb || exit 1
e2e_start_wm || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder
cp "$PROGRAM" "$OUT/QenBoxClient"

# expect_size WHAT NAME W H: the traced rectangle NAME is W x H pixels.
expect_size() {
  local w h
  e2e_settle
  read -r _ _ w h <<<"$(e2e_rect "$2")"
  if [ "${w:-0}" = "$3" ] && [ "${h:-0}" = "$4" ]; then pass "${E2E_ROW:+$E2E_ROW: }$1 is ${w}x${h}"; else fail "${E2E_ROW:+$E2E_ROW: }$1 is ${w:-?}x${h:-?}, not $3x$4"; fi
}
# expect_on_screen WHAT: the whole view lies on the 1024x768 screen.
expect_on_screen() {
  local x y w h
  read -r x y w h <<<"$(e2e_rect view)"
  if [ "${x:--1}" -ge 0 ] && [ "${y:--1}" -ge 0 ] && [ $((x + w)) -le 1024 ] && [ $((y + h)) -le 768 ]; then
    pass "${E2E_ROW:+$E2E_ROW: }$1 on the screen (${w}x${h} at $x,$y)"
  else
    fail "${E2E_ROW:+$E2E_ROW: }$1 leaves the screen (${w:-?}x${h:-?} at ${x:-?},${y:-?})"
  fi
}

# A session bus and the desktop's settings daemon, all with the program's home
# and configuration folders: the settings service that the bus starts writes
# dconf's file there, and the daemon and the program read it there.
BUS_ENV=""
start_desktop() {
  local bus
  bus=$(mktemp -u /tmp/qenbox-bus.XXXXXX)
  e2e_temps+=("$bus")
  e2e_lan_spawn client env -i "${E2E_ENV[@]}" dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" \
    >"$OUT/dbus.log" 2>&1
  for _ in $(seq 50); do [ -S "$bus" ] && break; sleep 0.1; done
  [ -S "$bus" ] || { fail "no session bus"; exit 1; }
  BUS_ENV="DBUS_SESSION_BUS_ADDRESS=unix:path=$bus"
  e2e_lan_spawn client env -i "${E2E_ENV[@]}" "$BUS_ENV" "$GSD_XSETTINGS" >"$OUT/gsd-xsettings.log" 2>&1
  sleep 2  # the daemon takes the screen's settings selection
}
desktop_set() {  # desktop_set KEY VALUE: org.gnome.desktop.interface
  "$e2e_lan_script" exec "$lan_id" client env -i "${E2E_ENV[@]}" "$BUS_ENV" \
    gsettings set org.gnome.desktop.interface "$1" "$2" || fail "gsettings set $1 $2"
}

# ---------------------------------------------------------------- 1: text scale
note "Text scale changed while the window is open"
start_desktop
desktop_set text-scaling-factor 1.0
start_box --iptype dhcp
start_client textscale C.UTF-8 "$BUS_ENV"
expect_trace "the window starts at text scale 1" "^scale${T}1\.0+${T}1\.0+\$" 10
expect_trace "form page" "^complete${T}res://.*/131\$" 30
expect_size "the view at 1" view 590 431
# Rows: text scale, the view's size in pixels ("capped": 2 does not fit 768 pixels).
for row in 1.5:885x647 1.25:738x539 2:capped 1:590x431; do
  IFS=: read -r scale size <<<"$row"
  E2E_ROW="to $scale"
  desktop_set text-scaling-factor "$scale"
  if [ "$size" = capped ]; then
    expect_trace "the scale is capped below $scale" "^scale${T}${scale}\.0*${T}1\.[0-9]+\$" 10
  else
    expect_trace "the window follows" "^scale${T}${scale}[.0]*${T}${scale}[.0]*\$" 10
    expect_size "the view" view "${size%x*}" "${size#*x}"
  fi
  expect_page_fits "form page" 131
  expect_on_screen "the view"
  [ "$scale" = 1.5 ] && shot "textscale-1-to-1.5-131" 0.3
  unset E2E_ROW
done
# The window still answers at its new size: a click on OK checks the form.
click_element ButtonChangeIP
expect_trace "OK answers after the changes" "^message${T}Please enter password\.\$" 5
press_keys Return
expect_trace "box closed" "^message-closed${T}" 5

# ---------------------------------------------------------------- 2: themes
note "A dark theme chosen while the window is open restyles the page"
mark_now
desktop_set gtk-theme Adwaita-dark
expect_trace "the page takes the dark style" "^page-style${T}dark\$" 10
desktop_set gtk-theme HighContrast
expect_trace "then the high-contrast style" "^page-style${T}high-contrast\$" 10
desktop_set gtk-theme Adwaita
expect_trace "and back to the pages' own" "^page-style${T}light\$" 10
stop_all

# Rows: language, GTK_THEME, the style the pages take, the screenshot's name.
for row in en:Adwaita:dark:dark:dark-scale15-en-131-form zh:Adwaita:dark:dark:dark-scale15-zh-131-form \
  en:HighContrast::high-contrast:contrast-scale15-en-131-form; do
  IFS=: read -r l theme variant style name <<<"$row"
  lang=C.UTF-8
  [ "$l" = zh ] && lang=zh_CN.UTF-8
  E2E_ROW="$l $theme${variant:+:$variant} at 1.5"
  start_desktop
  desktop_set text-scaling-factor 1.5
  start_box --iptype dhcp
  start_client "$name" "$lang" "$BUS_ENV" GTK_THEME="$theme${variant:+:$variant}"
  expect_trace "the pages' style" "^page-style${T}$style\$" 10
  expect_trace "form page" "^complete${T}res://.*/131\$" 30
  expect_trace "form filled" "^(text|value)${T}SubnetMask${T}255\.255\.255\.0\$" 5
  expect_size "the view" view 885 647
  expect_page_fits "form page" 131
  shot "$name" 1
  unset E2E_ROW
  stop_all
done

e2e_end desktop-e2e
