#!/usr/bin/env bash
# The IP form and the program's starts, in a real window under Xvfb with a
# window manager; the program runs in the client namespace of a private LAN
# (client 192.0.2.10/24), the simulator plays the box at 192.0.2.20.
#
# - Keyboard: a Tab into IP Address leaves the caret after the prefix, so the
#   last number completes the address.
# - Refused: the subnet's broadcast address, with the focus back on IP Address
#   and nothing sent.
# - Asked: an address off this computer's networks. Cancel keeps the form and
#   sends nothing; Set Anyway sends exactly one request. In English and Chinese.
# - The boxes' buttons speak the interface language, also where GTK's own
#   labels would not (zh_TW and ja_JP, locales built into a private folder).
# - One window: a second start on the same session bus presents the first
#   window (also a minimised one) and ends; without a session bus it runs alone.
#
#   form-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT OUT
#
# Needs root (network namespaces), Xvfb, metacity, xdotool, xprop, dbus-daemon,
# localedef with the locales' sources, gettext and ImageMagick's import.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3

BOX_IP=192.0.2.20
OFF_IP=198.51.100.77
PASSWORD=admin

e2e_begin "$4"
e2e_start_xvfb || exit 1
e2e_start_wm || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder
cp "$PROGRAM" "$OUT/QenBoxClient"
E2E_ENV_SAVED=("${E2E_ENV[@]}")

set_ip_requests() { grep -c 'set-ip request #[0-9]* from' "$OUT/sim-$box_n.log"; }

# expect_requests WHAT N: the simulator has seen exactly N set-ip requests.
expect_requests() {
  local n
  n=$(set_ip_requests)
  if [ "$n" = "$2" ]; then pass "$1 ($n set-ip requests)"; else fail "$1 ($n set-ip requests, expected $2)"; fi
}

form_up() {
  expect_trace "form page" "^complete${T}res://.*/131\$" 30
  expect_trace "the focus starts in User Name" "^page-focus${T}UserId\$" 5
}

# to_address: from User Name (where the form starts) through Password to IP Address.
to_address() {
  press_keys Tab
  type_keys "$PASSWORD"
  press_keys Tab
  expect_trace "Tab to IP Address" "^page-focus${T}IPAddress\$" 3
}

# ---------------------------------------------------------------- 1: English
note "English: the caret after the prefix, a refused broadcast, the question"
start_box --iptype dhcp
start_client en C.UTF-8
form_up
to_address
type_keys 255
press_keys Return
expect_trace "the typed number completes the prefix: 192.0.2.255 is refused as the broadcast address" \
  "^message${T}This IP address is the network or broadcast address of its subnet\. Please enter another IP address\.\$" 5
expect_trace "the box's button is the program's OK" "^message-buttons${T}OK\$" 2
shot form-broadcast
press_keys Return
expect_trace "Return closes the box" "^message-closed${T}" 5
expect_trace "the focus is back on IP Address" "^focus${T}IPAddress\$" 5
sleep 1
expect_requests "nothing sent for a refused address" 0

press_keys ctrl+a
type_keys "$OFF_IP"
press_keys Return
expect_trace "an address off this computer's networks is asked about" \
  "^question${T}This computer will not find QenBox at $OFF_IP: the address is outside every network of this computer\. Set the IP address anyway\?\$" 5
expect_trace "the question's buttons" "^question-buttons${T}Cancel\|Set Anyway\$" 2
shot form-question
press_keys Escape
expect_trace "Escape cancels" "^question-closed${T}[^y]" 5
expect_trace "the focus is back on IP Address after Cancel" "^focus${T}IPAddress\$" 5
sleep 1
expect_requests "nothing sent after Cancel" 0

# Everything is kept: the same Return asks the same question again (an empty
# password would have been refused first).
mark_now
press_keys Return
expect_trace "the form kept the password and the address" "^question${T}This computer will not find QenBox at $OFF_IP:" 5
press_keys Return
expect_trace "Return on the question is Cancel" "^question-closed${T}[^y]" 5
sleep 1
expect_requests "nothing sent after Return on the question" 0

# The Return that closed the box never reached the page: Enter still asks.
mark_now
press_keys Return
expect_trace "Enter right after a box closed with Return asks once more" "^question${T}" 5
click_element question-yes
expect_trace "Set Anyway answers yes" "^question-closed${T}yes\$" 5
yes_mark=$mark
# A fast box answers before page 132 has loaded, and the searching page replaces it.
expect_trace "the applying page" "^load${T}res://.*/132\$" 5
mark=$yes_mark
expect_trace "the box took the address" "^message${T}IP address has been reseted, please wait for re-finding QenBox\.\$" 15
sleep 1
expect_requests "Set Anyway sends one request" 1
if grep -q "set-ip request #1 answered 200" "$OUT/sim-$box_n.log"; then pass "the box accepted $OFF_IP"; else fail "the box did not accept $OFF_IP"; fi
press_keys Return
stop_all

# ---------------------------------------------------------------- 2: Chinese
note "Chinese: the refusal, the question and the boxes' buttons"
start_box --iptype dhcp
start_client zh zh_CN.UTF-8
form_up
# Enter held down: the box it opens takes the key's release, yet the key's
# repeats open no second box once the first has closed.
xdotool keydown Return
sleep 2
xdotool keyup Return
sleep 1
n=$(tail -n +$((mark + 1)) "$trace" | grep -c "${T}message${T}")
if [ "$n" = 1 ]; then pass "a held Enter opens one box"; else fail "a held Enter opened $n boxes"; fi
if tail -n +$((mark + 1)) "$trace" | grep -q "${T}message-closed${T}"; then
  pass "the held Enter closed that box"
else
  press_keys Return
fi
expect_trace "the focus is on Password, the refused field" "^focus${T}Password\$" 5
type_keys "$PASSWORD"
press_keys Tab
expect_trace "Tab to IP Address" "^page-focus${T}IPAddress\$" 3
type_keys 0
press_keys Return
expect_trace "192.0.2.0 is refused in Chinese" "^message${T}该IP地址是其子网的网络地址或广播地址。请输入其他IP地址。\$" 5
expect_trace "the box's button says 确定" "^message-buttons${T}确定\$" 2
press_keys Return
expect_trace "focus back on IP Address" "^focus${T}IPAddress\$" 5
press_keys ctrl+a
type_keys 127.0.0.1
press_keys Return
expect_trace "loopback is refused in Chinese" "^message${T}请输入Qen盒子可以使用的IP地址：不能是0\.x\.x\.x或127\.x\.x\.x，且须小于224\.0\.0\.0。\$" 5
press_keys Return
expect_trace "focus back on IP Address" "^focus${T}IPAddress\$" 5
press_keys ctrl+a
type_keys "$OFF_IP"
press_keys Return
expect_trace "the question in Chinese" "^question${T}本计算机将无法在 $OFF_IP 找到Qen盒子：该地址不在本计算机的任何网络中。仍然设置该IP地址吗？\$" 5
expect_trace "the question's buttons in Chinese" "^question-buttons${T}取消\|仍然设置\$" 2
shot form-question-zh
press_keys Escape
expect_trace "Escape cancels" "^question-closed${T}[^y]" 5
sleep 1
expect_requests "nothing sent in Chinese" 0
stop_all

# ---------------------------------------------------------------- 3: GTK's own language
# The pages are English in these locales; GTK's stock OK would be its own
# translation. The check that GTK really translates there keeps this honest.
note "zh_TW and ja_JP: the boxes' OK is the pages' OK"
e2e_temp_dir locales || exit 1
for loc in zh_TW ja_JP; do
  if ! localedef -i "$loc" -f UTF-8 "$locales/$loc.UTF-8" 2>"$OUT/localedef-$loc.err"; then
    fail "$loc: localedef failed: $(head -1 "$OUT/localedef-$loc.err")"
    continue
  fi
  stock=$(env -i LOCPATH="$locales" LANG="$loc.UTF-8" gettext -d gtk30 _OK)
  if [ "$stock" != _OK ]; then pass "$loc: GTK's own OK reads \"$stock\""; else fail "$loc: GTK has no translation of its OK here"; fi
  start_box --iptype dhcp
  # The simple input module: the page draws without an input method here.
  start_client "$loc" "$loc.UTF-8" LOCPATH="$locales" GTK_IM_MODULE=gtk-im-context-simple
  expect_trace "$loc: form page" "^complete${T}res://.*/131\$" 30
  click_element ButtonChangeIP
  expect_trace "$loc: a refusal" "^message${T}Please enter password\.\$" 5
  expect_trace "$loc: the box's button is the program's OK" "^message-buttons${T}OK\$" 2
  shot "form-ok-$loc"
  press_keys Return
  stop_all
done

# ---------------------------------------------------------------- 4: one window
note "A second start presents the running window"
e2e_a11y_bus || exit 1
bus_env=("${E2E_A11Y_ENV[0]}")  # DBUS_SESSION_BUS_ADDRESS only
E2E_ENV=("${E2E_ENV_SAVED[@]}" "${bus_env[@]}")

# second_start NAME [ARGS...]: the program again, on the same bus; it must end
# by itself at once without a window of its own.
second_start() {
  local name=$1 status
  shift
  : >"$OUT/$name.trace"
  e2e_lan_spawn client env -i "${E2E_ENV[@]}" LANG=C.UTF-8 QENBOX_TEST_TRACE="$OUT/$name.trace" \
    "$OUT/QenBoxClient" "$@" >>"$OUT/client-$name.log" 2>&1
  local start=$SECONDS
  wait_exit "$e2e_spawned" 15
  status=$?
  if [ "$status" = 0 ]; then pass "$name ends by itself (within $((SECONDS - start + 1)) s)"; else fail "$name: status $status"; fi
  if grep -q "${T}window${T}shown" "$OUT/$name.trace"; then fail "$name showed a window of its own"; else pass "$name showed no window"; fi
}

visible_windows() { xdotool search --onlyvisible --classname '^QenBoxClient$' 2>/dev/null | wc -l; }

start_box --iptype dhcp
# /Debug is the program's switch, not a file for the application to open.
e2e_new_trace "$OUT/first.trace"
e2e_lan_spawn client env -i "${E2E_ENV[@]}" LANG=C.UTF-8 QENBOX_TEST_TRACE="$trace" "$OUT/QenBoxClient" /Debug \
  >>"$OUT/client-first.log" 2>&1
client_pid=$e2e_spawned
find_window || fail "first: no window"
expect_trace "the first start with /Debug shows the form" "^complete${T}res://.*/131\$" 30
second_start second
expect_trace "the first window is presented" "^window${T}presented\$" 5
n=$(visible_windows)
if [ "$n" = 1 ]; then pass "one window on the screen"; else fail "$n windows on the screen"; fi

xdotool windowminimize "$win_id"
for _ in $(seq 30); do [ "$(visible_windows)" = 0 ] && break; sleep 0.1; done
if [ "$(visible_windows)" = 0 ]; then pass "the window is minimised"; else fail "the window did not minimise"; fi
second_start second-minimised /Debug
expect_trace "the minimised window is presented" "^window${T}presented\$" 5
for _ in $(seq 30); do [ "$(visible_windows)" = 1 ] && break; sleep 0.1; done
if [ "$(visible_windows)" = 1 ]; then pass "the minimised window is back on the screen"; else fail "the window stays minimised"; fi
shot second-start-presented
stop_all

note "Without a session bus every start runs alone"
E2E_ENV=("${E2E_ENV_SAVED[@]}")
start_box --iptype dhcp
start_client alone-1 C.UTF-8
expect_trace "first start" "^window${T}shown\$" 30
first_pid=$client_pid
start_client alone-2 C.UTF-8
expect_trace "second start shows its own window" "^window${T}shown\$" 30
n=$(visible_windows)
if [ "$n" = 2 ]; then pass "two windows without a bus"; else fail "$n windows without a bus"; fi
kill "$first_pid" 2>/dev/null
wait "$first_pid" 2>/dev/null
stop_all

e2e_end form-e2e
