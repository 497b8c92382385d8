#!/usr/bin/env bash
# The window for every user, in a real window under Xvfb with a window manager:
# the whole set-up from the keyboard alone (no click after the window shows),
# the pages at text scale 1.5 in English and Chinese (the applying page at 1.5
# and 2 too) and under GDK_SCALE=2, what a screen reader sees (AT-SPI), and a
# web process that dies under the form. The program runs in the client namespace of a private LAN, the
# simulator plays the box. Screenshots land in OUT.
#
#   access-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT OUT
#
# Needs root (network namespaces), Xvfb, metacity, xdotool, xprop, ImageMagick's
# import, dbus-daemon and python3-pyatspi.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3
HERE=$(cd "$(dirname "$0")" && pwd)

BOX_IP=192.0.2.20
NEW_IP=192.0.2.30
LONG_IP=198.151.200.222
PASSWORD=kb-only-7

e2e_begin "$4"
e2e_start_xvfb || exit 1
e2e_start_wm || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder
cp "$PROGRAM" "$OUT/QenBoxClient"

# expect_size WHAT NAME W H: the traced rectangle NAME is W x H device pixels.
expect_size() {
  local rect w h
  e2e_settle
  rect=$(e2e_rect "$2")
  read -r _ _ w h <<<"$rect"
  if [ "${w:-0}" = "$3" ] && [ "${h:-0}" = "$4" ]; then pass "${E2E_ROW:+$E2E_ROW: }$1 is ${w}x${h}"; else fail "${E2E_ROW:+$E2E_ROW: }$1 is ${w:-?}x${h:-?}, not $3x$4"; fi
}

# expect_about_fits WHAT W H: the About box's client area is W wide (its
# template width: the texts wrap instead of widening it) and at least H high,
# and its version line, notice and OK button neither overlap nor leave it.
expect_about_fits() {
  local ax ay aw ah vx vy vw vh rx ry rw rh ox oy ow oh
  e2e_settle
  read -r ax ay aw ah <<<"$(e2e_rect about-client)"
  read -r vx vy vw vh <<<"$(e2e_rect about-version)"
  read -r rx ry rw rh <<<"$(e2e_rect about-rights)"
  read -r ox oy ow oh <<<"$(e2e_rect about-ok)"
  if [ -z "$oh" ] || [ -z "$ah" ]; then fail "${E2E_ROW:+$E2E_ROW: }$1: About box not traced"; return 1; fi
  if [ "$aw" = "$2" ] && [ "$ah" -ge "$3" ] && [ $((vy + vh)) -le "$ry" ] && [ $((ry + rh)) -le "$oy" ] &&
    [ $((vx + vw)) -le $((ax + aw)) ] && [ $((rx + rw)) -le $((ax + aw)) ] && [ $((oy + oh)) -le $((ay + ah)) ]; then
    pass "${E2E_ROW:+$E2E_ROW: }$1: ${aw}x${ah}, lines at $((vy - ay))+$vh and $((ry - ay))+$rh, OK at $((oy - ay))"
  else
    fail "${E2E_ROW:+$E2E_ROW: }$1: ${aw}x${ah} (want $2 wide, >= $3 high), version $vx $vy $vw $vh, notice $rx $ry $rw $rh, OK $ox $oy $ow $oh"
  fi
}

# expect_transient WHAT: the program's other visible window (the open box)
# is transient for the main window, so any window manager or compositor puts
# it over the window.
expect_transient() {
  local box="" w parent
  for _ in $(seq 20); do
    for w in $(xdotool search --onlyvisible --classname '^QenBoxClient$' 2>/dev/null); do
      [ "$w" != "$win_id" ] && box=$w
    done
    [ -n "$box" ] && break
    sleep 0.1
  done
  parent=$(xprop -id "${box:-0}" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
  if [ -n "$parent" ] && [ $((parent)) -eq "$win_id" ]; then
    pass "$1 is transient for the main window"
  else
    fail "$1 is not transient for the main window (box ${box:-none}, parent ${parent:-none})"
  fi
}

# shot_rect NAME RECT_NAME: a screenshot of a traced rectangle (the About box).
shot_rect() {
  local x y w h
  sleep 0.6
  read -r x y w h <<<"$(e2e_rect "$2")"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$OUT/$1.png" 2>/dev/null
  echo "screenshot: $OUT/$1.png"
}

# ---------------------------------------------------------------- 1: keyboard alone
note "The set-up from the keyboard alone: Tab, typing, Enter"
start_box --iptype dhcp --password "$PASSWORD" --http-delay-ms 500
start_client keyboard C.UTF-8
expect_trace "form page" "^complete${T}res://.*/131\$" 30
expect_trace "the focus starts in User Name" "^page-focus${T}UserId\$" 5
# Enter in a field acts as OK: the password is still empty.
press_keys Return
expect_trace "Enter in a field checks the form" "^message${T}Please enter password\.\$" 5
expect_transient "the message box"
press_keys Return
expect_trace "Return closes the message box" "^message-closed${T}" 5
expect_trace "the focus is on the failing field" "^page-focus${T}Password\$" 5
type_keys "$PASSWORD"
press_keys Tab
E2E_ROW="Tab order" expect_trace "Password -> IP Address" "^page-focus${T}IPAddress\$" 3
type_keys "${NEW_IP##*.}"  # the caret waits after the prefilled prefix
for id in SubnetMask Gateway ButtonChangeIP; do
  press_keys Tab
  E2E_ROW="Tab order" expect_trace "-> $id" "^page-focus${T}$id\$" 3
done
shot keyboard-131-on-ok 0.2
press_keys Return
expect_trace "Return on OK submits" "^complete${T}res://.*/132\$" 5
expect_trace "the box took the typed password and address" \
  "^message${T}IP address has been reseted, please wait for re-finding QenBox\.\$" 15
requests=$(grep -c 'set-ip request #[0-9]* from' "$OUT/sim-$box_n.log")
if [ "$requests" = 1 ]; then pass "one exchange for the submission"; else fail "$requests set-ip requests"; fi
press_keys Return
expect_trace "the success box closes with Return" "^message-closed${T}" 5
others=$(grep "${T}click${T}" "$trace" | cut -f3 | grep -vx ButtonChangeIP)
if [ -z "$others" ]; then pass "the page saw clicks only on OK, from Enter"; else fail "other clicks: $others"; fi
stop_all

note "The running page from the keyboard: Tab to Re-config QenBox, Space"
start_box --iptype static
start_client keyboard-running C.UTF-8
expect_trace "running page" "^complete${T}res://.*/130\$" 30
if tab_to ReconfigButton 8; then pass "Tab reaches Re-config QenBox"; else fail "Tab never reaches Re-config QenBox"; fi
press_keys space
expect_trace "Space on Re-config QenBox opens the form" "^complete${T}res://.*/131\$" 5
stop_all

# ---------------------------------------------------------------- 2: text scale 1.5
# Rows: language, text scale, the view's size in pixels. At 2 the window would
# not fit the 768 pixels of this screen, so the scale is capped and the page
# zoomed out to match.
for row in en:1.5:885x647 zh:1.5:885x647 en:1.25:738x539 zh:1.25:738x539 zh:2:capped; do
  IFS=: read -r l scale size <<<"$row"
  lang=C.UTF-8
  [ "$l" = zh ] && lang=zh_CN.UTF-8
  note "$l: text scale $scale (GDK_DPI_SCALE), a 15-character box address"
  start_box --iptype static --reply-delay-ms 2500 --reply-raw "{\"ip\":\"$LONG_IP\",\"iptype\":\"static\"}"
  start_client "scale$scale-$l" "$lang" GDK_DPI_SCALE="$scale"
  E2E_ROW="$l $scale"
  if [ "$size" = capped ]; then
    expect_trace "the scale is capped below $scale" "^scale${T}${scale}\.0*${T}1\.[0-9]+\$" 10
  else
    expect_trace "the window takes the text scale" "^scale${T}${scale}0*${T}${scale}0*\$" 10
  fi
  expect_trace "searching page" "^complete${T}res://.*/104\$" 20
  expect_page_fits "searching page" 104
  if [ "$size" = capped ]; then
    read -r _ vy _ vh <<<"$(e2e_rect view)"
    if [ $((vy + vh)) -le 768 ]; then pass "$E2E_ROW: the view ends on the screen, at $((vy + vh))"; else fail "$E2E_ROW: the view ends at $((vy + vh))"; fi
  else
    expect_size "the view (590x431 at $scale)" view "${size%x*}" "${size#*x}"
  fi
  expect_trace "running page" "^complete${T}res://.*/130\$" 30
  expect_page_fits "running page" 130
  # The mouse finds the element the trace names at this scale too.
  click_element ReconfigButton
  expect_trace "a click on Re-config QenBox" "^complete${T}res://.*/131\$" 5
  expect_trace "form filled" "^(text|value)${T}SubnetMask${T}255\.255\.255\.0\$" 5
  expect_page_fits "form page" 131
  if [ "$scale" = 1.5 ]; then
    shot "scale15-$l-131-form" 0.3
    click_element menu-button
    click_element menu-item-16
    expect_trace "About box" "^about${T}open\$" 5
    expect_about_fits "About box (170x62 units at 1.5)" 383 152
    shot_rect "scale15-$l-about" about-box
    press_keys Escape
    expect_trace "About box closed" "^about${T}closed\$" 5
  fi
  unset E2E_ROW
  stop_all
done

# The applying page (132) at the larger scales, held up by a slow box's answer.
for row in en:1.5 zh:1.5 en:2 zh:2; do
  IFS=: read -r l scale <<<"$row"
  lang=C.UTF-8
  [ "$l" = zh ] && lang=zh_CN.UTF-8
  note "$l: the applying page at text scale $scale"
  start_box --iptype dhcp --http-delay-ms 3000
  start_client "apply$scale-$l" "$lang" GDK_DPI_SCALE="$scale"
  E2E_ROW="$l $scale"
  expect_trace "form page" "^complete${T}res://.*/131\$" 30
  type_into Password admin
  type_into IPAddress "$NEW_IP"
  click_element ButtonChangeIP
  expect_trace "applying page" "^complete${T}res://.*/132\$" 5
  expect_page_fits "applying page" 132
  [ "$scale" = 1.5 ] && shot "scale15-$l-132-applying" 0.3
  expect_trace "the box's answer" "^message${T}" 15
  press_keys Return
  unset E2E_ROW
  stop_all
done

note "The About box at text scale 1 keeps its template size; F10 opens the menu from the keyboard"
start_box --silent
start_client about-1 C.UTF-8
expect_trace "searching page" "^complete${T}res://.*/104\$" 20
expect_size "the view at scale 1" view 590 431
press_keys F10
expect_trace "F10 opens the menu" "^rect${T}menu-item-16${T}" 5
press_keys Return
expect_trace "Return on its entry opens the About box" "^about${T}open\$" 5
expect_transient "the About box"
expect_about_fits "About box (170x62 units)" 255 101
shot_rect about-1 about-box
press_keys Return
expect_trace "About box closed" "^about${T}closed\$" 5
stop_all

# ---------------------------------------------------------------- 3: GDK_SCALE=2
note "Integer HiDPI (GDK_SCALE=2): the trace's rectangles are screen pixels"
e2e_stop_xvfb
e2e_start_xvfb 1600x1200 || exit 1
e2e_start_wm || exit 1
e2e_url_recorder
start_box --iptype static
start_client hidpi C.UTF-8 GDK_SCALE=2
E2E_ROW="GDK_SCALE=2"
expect_trace "running page" "^complete${T}res://.*/130\$" 30
expect_size "the view in device pixels" view 1180 862
expect_page_fits "running page" 130
click_element ReconfigButton
expect_trace "a click on Re-config QenBox" "^complete${T}res://.*/131\$" 5
expect_page_fits "form page" 131
unset E2E_ROW
stop_all
e2e_stop_xvfb
e2e_start_xvfb || exit 1
e2e_start_wm || exit 1
e2e_url_recorder

# ---------------------------------------------------------------- 4: a screen reader's view
note "What a screen reader sees (AT-SPI)"
e2e_a11y_bus || exit 1
tree_n=0
# expect_a11y WHAT PATTERN [SECONDS]: a line of the program's AT-SPI tree
# (depth, role, name, states, actions, attributes, text) matches.
expect_a11y() {
  local deadline=$((SECONDS + ${3:-10})) file
  while :; do
    tree_n=$((tree_n + 1))
    file="$OUT/a11y-$tree_n.txt"
    "$e2e_lan_script" exec "$lan_id" client env -i DISPLAY="$DISPLAY" HOME="$OUT/xdg/home" \
      XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "${E2E_A11Y_ENV[@]}" \
      /usr/bin/python3 "$HERE/a11y-tree.py" QenBoxClient >"$file" 2>&1
    if grep -q -E "$2" "$file"; then pass "AT-SPI: $1"; return 0; fi
    [ $SECONDS -ge $deadline ] && break
    sleep 0.5
  done
  fail "AT-SPI: $1 (no line /$2/ in $file)"
  return 1
}
# The window tests keep the bridge off; this one needs it.
E2E_ENV_SAVED=("${E2E_ENV[@]}")
E2E_ENV+=("${E2E_A11Y_ENV[@]}")
start_box --iptype dhcp --reply-delay-ms 4000 --password "$PASSWORD" --http-delay-ms 500
start_client a11y C.UTF-8
expect_trace "searching page" "^complete${T}res://.*/104\$" 20
expect_a11y "the searching page's document is named" "^[0-9]+${T}document web${T}Welcome to QenNote${T}"
expect_a11y "the searching subtitle is a polite live region" "${T}heading${T}[^${T}]*${T}[^${T}]*${T}[^${T}]*${T}[^${T}]*live:polite"
expect_trace "form page" "^complete${T}res://.*/131\$" 30
expect_a11y "the form's document is named" "${T}document web${T}Welcome to QenNote${T}"
for row in "entry:User Name:" "password text:Password:" "entry:IP Address:" "entry:Subnet mask" \
  "entry:Gateway \(Allow empty\)"; do
  expect_a11y "${row%%:*} named \"${row#*:}\"" "${T}${row%%:*}${T}${row#*:}${T}[^${T}]*focusable" 2
done
# AT-SPI names the role "push button" up to Debian 12, "button" from Debian 13 on.
expect_a11y "OK is a focusable push button" "${T}(push )?button${T}OK${T}[^${T}]*focusable[^${T}]*${T}[^${T}]*(press|click)" 2
press_keys Return
expect_trace "a refused form" "^message${T}Please enter password\.\$" 5
# The box's name is its kind and its text, which a screen reader then reads
# in any language (it skips loose labels of fewer than three words).
expect_a11y "a refusal is a warning that reads its text" "${T}alert${T}Warning Please enter password\.${T}" 5
expect_a11y "the box's text" "${T}label${T}Please enter password\.${T}" 2
press_keys Return
expect_trace "box closed" "^message-closed${T}" 5
type_keys "$PASSWORD"
press_keys Tab
type_keys "${NEW_IP##*.}"
press_keys Return
expect_trace "success message" "^message${T}IP address has been reseted" 15
expect_a11y "a success is not announced as a warning" "${T}alert${T}Information IP address has been reseted" 5
if grep -q -E "${T}alert${T}Warning|${T}icon${T}Warning${T}" "$OUT/a11y-$tree_n.txt"; then
  fail "AT-SPI: the success box still says Warning"
fi
press_keys Return
stop_all
e2e_a11y_bus || exit 1  # the new LAN needs a new bus
E2E_ENV=("${E2E_ENV_SAVED[@]}" "${E2E_A11Y_ENV[@]}")
start_box --iptype static
start_client a11y-zh zh_CN.UTF-8
expect_trace "Chinese running page" "^complete${T}res://.*/130\$" 30
expect_a11y "the document is named in Chinese" "${T}document web${T}欢迎使用Qen笔记${T}"
expect_a11y "Re-config QenBox is a focusable push button (Chinese)" \
  "${T}(push )?button${T}重新配置Qen盒子${T}[^${T}]*focusable"
click_element ReconfigButton
expect_trace "Chinese form" "^complete${T}res://.*/131\$" 5
expect_a11y "OK is a push button named 确定" "${T}(push )?button${T}确定${T}[^${T}]*focusable"
stop_all
E2E_ENV=("${E2E_ENV_SAVED[@]}")

# ---------------------------------------------------------------- 5: the web process dies
note "WebKit's web process killed under the form"
start_box --iptype dhcp
start_client crash C.UTF-8
expect_trace "form page" "^complete${T}res://.*/131\$" 30
expect_trace "focus in User Name" "^page-focus${T}UserId\$" 5
press_keys Tab
type_keys typed-before
if tab_to Gateway 4; then type_keys abc; else fail "no Tab to Gateway"; fi
mark_now
e2e_kill_web_process "$client_pid" >/dev/null || fail "no web process found"
expect_trace "the view reports the end" "^web-process-ended${T}" 10
expect_trace "the page is loaded again" "^complete${T}res://.*/131\$" 20
expect_trace "its texts are filled again" "^(text|value)${T}SubnetMask${T}255\.255\.255\.0\$" 5
expect_trace "the focus is in User Name again" "^page-focus${T}UserId\$" 5
if client_log | grep -q "The page's web process ended; loading the page again\."; then
  pass "one log line"
else
  fail "no log line for the ended web process"
fi
# OK answers again; the typed password and gateway are gone with the old page.
press_keys Return
expect_trace "OK answers after the reload (the typed password is gone)" "^message${T}Please enter password\.\$" 5
press_keys Return
expect_trace "box closed" "^message-closed${T}" 5
# Two more ends within the minute: one more reload, then a message instead of a loop.
e2e_kill_web_process "$client_pid" >/dev/null
expect_trace "second end: loaded again" "^complete${T}res://.*/131\$" 20
sleep 1
third=$mark
e2e_kill_web_process "$client_pid" >/dev/null
expect_trace "third end within a minute: a message, no reload" \
  "^message${T}The window stopped drawing its page several times\. Please close QenBox Client and start it again\.\$" 10
sleep 1
if tail -n +$((third + 1)) "$trace" | cut -f2 | grep -q '^reload$'; then fail "reloaded after the third end"; else pass "no third reload"; fi
press_keys Return
expect_trace "box closed" "^message-closed${T}" 5
stop_all

e2e_end access-e2e
