#!/usr/bin/env bash
# The whole set-up in a real window: Xvfb, the program in the client namespace
# of a private LAN, the simulator playing the box. Clicks and typing come from
# xdotool at the places the program traces for each element; the trace also
# tells what it loaded, set and showed, and whether each page fits its view.
# Screenshots land in OUT.
#
#   window-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT OUT
#
# Needs root (network namespaces), Xvfb, xdotool and ImageMagick's import.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3

BOX_IP=192.0.2.20
NEW_IP=192.0.2.30
# The longest address a box can report; nothing is ever sent to it.
LONG_IP=198.151.200.222

e2e_begin "$4"
e2e_start_xvfb || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder

cp "$PROGRAM" "$OUT/QenBoxClient"

close_and_wait() {  # close_and_wait WHAT: closes the window; the program must end
  close_window
  if wait_exit "$client_pid" 10; then pass "$1"; else fail "$1 (status $?)"; fi
  client_pid=""
}

# ---------------------------------------------------------------- 1: form, set-ip, restart, re-find
note "English: a dhcp box, the form, a set-ip and the box found again"
start_box --iptype dhcp --restart-s 3 --http-delay-ms 1500 --reply-delay-ms 2000
start_client en C.UTF-8
[ -n "$win_id" ] && pass "window shown (${win_w}x${win_h} at $win_x,$win_y)"
expect_trace "searching page loaded" "^complete${T}res://.*/104\$" 20
expect_trace "searching subtitle" "^text${T}SubTitle${T}Finding QenBox\.\.\.\$" 5
expect_trace "searching hint" "^text${T}HintLabel${T}Please ensure you QenBox is opened and has connected to your router\.\$" 5
expect_page_fits "searching page" 104
shot 104-searching 0.2
expect_trace "IP form page for the dhcp box" "^complete${T}res://.*/131\$" 30
form_mark=$mark
expect_trace "form subtitle names the box" "^text${T}SubTitle${T}QenBox was found at $BOX_IP\. Please reset the IP address of your QenBox\.\$" 5
mark=$form_mark; expect_trace "address prefix filled" "^(text|value)${T}IPAddress${T}192\.0\.2\.\$" 5
mark=$form_mark; expect_trace "default subnet mask filled" "^(text|value)${T}SubnetMask${T}255\.255\.255\.0\$" 5
mark=$form_mark; expect_trace "labels without the built-in blanks" "^text${T}UserIdLabel${T}User Name:\$" 5
mark=$form_mark; expect_trace "gateway label" "^text${T}GatewayLabel${T}Gateway \(Allow empty\)\$" 5
expect_page_fits "IP form page" 131
shot 131-form 0.2

mark_now
type_into Password admin
type_into IPAddress 192.0.2.300
click_element ButtonChangeIP
expect_trace "invalid address: the form's message" "^message${T}Please enter a valid IP address\.\$" 5
shot 131-invalid-address
xdotool key Return
expect_trace "message box closed with OK" "^message-closed${T}" 5
expect_trace "focus on the failing input" "^focus${T}IPAddress\$" 2
mark_now

type_into IPAddress "$NEW_IP"
click_element ButtonChangeIP
expect_trace "applying page" "^complete${T}res://.*/132\$" 5
expect_trace "applying subtitle" "^text${T}SubTitle${T}Configing QenBox IP Address, Please wait a while\.\.\.\$" 2
shot 132-applying 0.1
expect_page_fits "applying page" 132
t104=$(wait_trace "^load${T}res://.*/104\$" 20)
if [ -n "$t104" ]; then pass "searching page after the exchange"; else fail "no searching page after the exchange"; fi
after104=$mark
expect_trace "searching subtitle after the exchange" "^text${T}SubTitle${T}Finding QenBox\.\.\.\$" 10
mark=$after104
expect_trace "success message" "^message${T}IP address has been reseted, please wait for re-finding QenBox\.\$" 10
shot 104-after-setip
xdotool key Return
mark=$after104
t109=$(wait_trace "^text${T}SubTitle${T}QenBox is restarting \(It may take 1-2 minutes\), please wait\.\.\.\$" 10)
shot 104-restarting 0.2
t110=$(wait_trace "^text${T}SubTitle${T}Re-finding QenBox\.\.\.\$" 45)
if [ -n "$t104" ] && [ -n "$t109" ] && [ -n "$t110" ]; then
  d109=$(elapsed "$t104" "$t109")
  d110=$(elapsed "$t104" "$t110")
  if awk -v a="$d109" -v b="$d110" 'BEGIN { exit !(a >= 2.5 && a <= 4.5 && b >= 32.5 && b <= 35) }'; then
    pass "restart subtitles at ${d109} s and ${d110} s"
  else
    fail "restart subtitles at ${d109} s and ${d110} s (expected about 3 and 33)"
  fi
else
  fail "restart subtitles missing (109: ${t109:-none}, 110: ${t110:-none})"
fi
expect_trace "running page for the re-found box" "^complete${T}res://.*/130\$" 40
expect_trace "running subtitle with the new address" "^text${T}SubTitle${T}Your QenBox \($NEW_IP\) is running normally\.\$" 5
expect_trace "download button label" "^(text|value)${T}ButtonDownload${T}Download Client\$" 5
expect_page_fits "running page" 130
shot 130-running 0.2
mark_now

click_element ButtonWeb
click_element ButtonConsole
for _ in $(seq 25); do [ "$(wc -l <"$OUT/opened-urls.txt" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.2; done
if grep -qx "http://$NEW_IP/web/" "$OUT/opened-urls.txt" 2>/dev/null; then pass "web button opens http://$NEW_IP/web/"; else fail "web button: $(cat "$OUT/opened-urls.txt" 2>/dev/null)"; fi
if grep -qx "http://$NEW_IP/manage_console" "$OUT/opened-urls.txt" 2>/dev/null; then pass "console button opens http://$NEW_IP/manage_console"; else fail "console button: $(cat "$OUT/opened-urls.txt" 2>/dev/null)"; fi

click_element MainTitle 3
expect_trace "right-click: the view's menu suppressed" "^context-menu${T}suppressed\$" 3
shot 130-right-click
click_element menu-button
shot 130-menu 0.3
click_element menu-item-16
expect_trace "About box opens from the menu entry" "^about${T}open\$" 3
shot 130-about
xdotool key Escape
expect_trace "About box closes on Escape" "^about${T}closed\$" 3

close_and_wait "closing the window ends the program"
stop_all

# ---------------------------------------------------------------- 2: close while discovery is blocked
note "Closing the window while discovery waits for an answer"
start_box --silent
start_client blocked C.UTF-8
expect_trace "searching page" "^complete${T}res://.*/104\$" 20
sleep 2  # discovery is now inside its 10 s receive
start=$(date +%s%N)
close_window
wait_exit "$client_pid" 30
status=$?
end=$(date +%s%N)
client_pid=""
took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
if awk -v t="$took" 'BEGIN { exit !(t <= 5.5) }'; then pass "ended ${took} s after the close (status $status)"; else fail "took ${took} s to end after the close"; fi
if cut -f2 "$trace" | grep -q '^message$'; then fail "a message box appeared after the close"; else pass "no message after the close"; fi
stop_all

# ---------------------------------------------------------------- 3: the longest address, both languages
note "The form for a box reporting a 15-character address, English and Chinese"
start_box --iptype dhcp --reply-raw "{\"ip\":\"$LONG_IP\",\"iptype\":\"dhcp\"}"
for lang in en:C.UTF-8 zh:zh_CN.UTF-8; do
  start_client "long-${lang%%:*}" "${lang#*:}"
  expect_trace "${lang%%:*}: form for $LONG_IP" "^(text|value)${T}SubnetMask${T}255\.255\.255\.0\$" 30
  expect_page_fits "${lang%%:*}: IP form page for $LONG_IP" 131
  shot "${lang%%:*}-131-long-address" 0.2
  close_and_wait "${lang%%:*}: closed"
done
stop_all

# ---------------------------------------------------------------- 4: Chinese
note "Chinese: the same pages under LANG=zh_CN.UTF-8"
start_box --iptype static --reply-delay-ms 4000
start_client zh-static zh_CN.UTF-8
expect_trace "Chinese window title" "^title${T}Qen盒子\$" 10
expect_trace "Chinese searching subtitle" "^text${T}SubTitle${T}正在查找Qen盒子\.\.\.\$" 20
expect_page_fits "Chinese searching page" 104
shot zh-104-searching 0.2
expect_trace "Chinese running page" "^text${T}SubTitle${T}您的Qen盒子 \($BOX_IP\) 运行正常。\$" 20
expect_trace "Chinese button label" "^(text|value)${T}ButtonDownload${T}下载客户端\$" 5
expect_page_fits "Chinese running page" 130
shot zh-130-running 0.2
close_and_wait "Chinese: closed"
stop_all

start_box --iptype dhcp --restart-s 3 --http-delay-ms 1500
start_client zh-dhcp zh_CN.UTF-8
expect_trace "Chinese form subtitle" "^text${T}SubTitle${T}在 $BOX_IP 找到Qen盒子。 请重新设置Qen盒子的IP地址。\$" 30
expect_trace "Chinese OK link" "^text${T}ButtonChangeIP${T}确定\$" 5
expect_page_fits "Chinese IP form page" 131
shot zh-131-form 0.2
mark_now
click_element ButtonChangeIP
expect_trace "Chinese form message" "^message${T}请输入密码。\$" 5
shot zh-131-message
xdotool key Return
mark_now
type_into Password admin
type_into IPAddress "$NEW_IP"
click_element ButtonChangeIP
expect_trace "Chinese applying subtitle" "^text${T}SubTitle${T}正在重新设置Qen盒子地址，请稍等\.\.\.\$" 5
shot zh-132-applying 0.1
expect_page_fits "Chinese applying page" 132
expect_trace "Chinese success message" "^message${T}IP 地址已经被重新设置，请稍等重新发现Qen盒子。\$" 10
shot zh-104-after-setip
xdotool key Return
expect_trace "Chinese success message closed" "^message-closed${T}" 5
# Closing now, during the restart wait, ends within the shutdown bound too.
start=$(date +%s%N)
close_window
wait_exit "$client_pid" 30
end=$(date +%s%N)
client_pid=""
took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
if awk -v t="$took" 'BEGIN { exit !(t <= 5.5) }'; then pass "closed during the restart wait: ended after ${took} s"; else fail "closed during the restart wait: took ${took} s"; fi
stop_all

# ---------------------------------------------------------------- result
if grep -h "${T}blocked${T}" "$OUT"/*.trace | grep -q .; then
  fail "the view blocked a navigation: $(grep -h "${T}blocked${T}" "$OUT"/*.trace | head -3)"
fi
e2e_end window-e2e
