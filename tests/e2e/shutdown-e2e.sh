#!/usr/bin/env bash
# Closing the real window while work is still under way: discovery blocked in
# its receive, the set-ip exchange waiting on a slow box, a message box open.
# Each time the program must end within 5.5 s of the close, with exit status 0
# and no sanitizer report on its stderr (build the program with
# -DQENBOX_SANITIZE=address,undefined and pass that one to check the latter).
#
#   shutdown-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT WM_DELETE_HELPER OUT
#
# The window is closed as a user closes it: a click on the close button of the
# window's own title bar, or WM_DELETE_WINDOW as a window manager sends it for
# its close button and Alt+F4 (WM_DELETE_HELPER). Needs root (network
# namespaces), Xvfb, xdotool.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3
WM_DELETE=$4

BOX_IP=192.0.2.20
LIMIT_S=5.5
LSAN_SUPPRESSIONS=$(cd "$(dirname "$0")" && pwd)/lsan-gui.supp

e2e_begin "$5"
e2e_start_xvfb || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder
cp "$PROGRAM" "$OUT/QenBoxClient"

sim_pid=""
client_pid=""
trace=""
client_err=""

start_box() {  # start_box ARGS...
  e2e_lan_spawn box "$SIM" --ip "$BOX_IP" "$@" >"$OUT/sim-$row.log" 2>&1
  sim_pid=$e2e_spawned
  e2e_wait_file_line "$OUT/sim-$row.log" ' listening on ' 5 && return 0
  fail "$row: the simulator did not start: $(cat "$OUT/sim-$row.log")"
  return 1
}

stop_box() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  sim_pid=""
}

start_client() {
  e2e_new_trace "$OUT/$row.trace"
  client_err="$OUT/client-$row.err"
  # A sanitizer report makes the exit status non-zero as well as landing on stderr.
  e2e_lan_spawn client env -i "${E2E_ENV[@]}" LANG=C.UTF-8 \
    ASAN_OPTIONS="detect_leaks=1:exitcode=86:${QENBOX_E2E_ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87" \
    LSAN_OPTIONS="suppressions=$LSAN_SUPPRESSIONS:print_suppressions=0" \
    QENBOX_TEST_TRACE="$trace" "$OUT/QenBoxClient" >"$client_err" 2>&1
  client_pid=$e2e_spawned
}

wait_sim_log() { e2e_wait_file_line "$OUT/sim-$row.log" "$1" "$2"; }

close_by() {  # close_by button|wm-delete
  case "$1" in
    button) close_window ;;
    wm-delete) "$WM_DELETE" "$win_id" || fail "$row: WM_DELETE_WINDOW not sent" ;;
  esac
}

# Closes the window now and checks how the program ends.
close_and_check() {  # close_and_check METHOD
  local start end status took
  local before=$(wc -l <"$trace")
  start=$(date +%s%N)
  close_by "$1"
  wait_exit "$client_pid" 30
  status=$?
  end=$(date +%s%N)
  client_pid=""
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
  echo "[ figure ] $row: ended ${took} s after the close, status $status"
  if awk -v t="$took" -v l="$LIMIT_S" 'BEGIN { exit !(t <= l) }'; then
    pass "$row: ended within $LIMIT_S s of the close (${took} s)"
  else
    fail "$row: took ${took} s to end after the close"
  fi
  if [ "$status" -eq 0 ]; then pass "$row: exit status 0"; else fail "$row: exit status $status"; fi
  if grep -q -E 'Sanitizer|runtime error:' "$client_err"; then
    fail "$row: sanitizer report: $(grep -m3 -E 'Sanitizer|runtime error:|#[0-9] ' "$client_err")"
  else
    pass "$row: no sanitizer report"
  fi
  if tail -n +$((before + 1)) "$trace" | cut -f2 | grep -q '^window$'; then
    pass "$row: the window went away"
  else
    fail "$row: no window-closed trace after the close"
  fi
  if tail -n +$((before + 1)) "$trace" | cut -f2 | grep -q '^message$'; then
    fail "$row: a message box opened after the close"
  fi
}

# ---------------------------------------------------------------- the scenarios
# Each brings the program to the state in which the window is closed.

discovery_blocked() {
  start_box --silent || return 1
  start_client
  find_window || { fail "$row: no window"; return 1; }
  expect_trace "searching page" "^complete${T}res://.*/104\$" 20 || return 1
  wait_sim_log 'probe|find qenbox' 10 || true
  sleep 2  # the sweep now sits in its 10 s receive
}

to_form() {  # to_form: a dhcp box, the IP form shown
  find_window || { fail "$row: no window"; return 1; }
  expect_trace "IP form page" "^complete${T}res://.*/131\$" 30 || return 1
  sleep 0.5
}

submit_form() {  # submit_form PASSWORD
  type_into Password "$1"
  type_into IPAddress 192.0.2.30
  click_element ButtonChangeIP
  expect_trace "applying page requested" "^load${T}res://.*/132\$" 10
}

# The close comes so that the search's 10 s receive times out just as the
# shutdown wait ends: the worker goes on into its next sweep while the program
# exits.
discovery_receive_ends_at_exit() {  # OFFSET: seconds after the probe
  start_box --silent || return 1
  start_client
  find_window || { fail "$row: no window"; return 1; }
  expect_trace "searching page" "^complete${T}res://.*/104\$" 20 || return 1
  wait_sim_log ' received [0-9]+ bytes from ' 10 || { fail "$row: no probe reached the box"; return 1; }
  local probe
  probe=$(grep -E ' received [0-9]+ bytes from ' "$OUT/sim-$row.log" | tail -1 | awk '{ print $2 }')
  local wait_s
  wait_s=$(awk -v p="$probe" -v o="$1" -v now="$(date +%s.%N)" 'BEGIN { w = p + o - now; printf "%.3f", (w > 0 ? w : 0) }')
  sleep "$wait_s"
}
exit_race_48() { discovery_receive_ends_at_exit 4.8; }
exit_race_50() { discovery_receive_ends_at_exit 5.0; }
exit_race_52() { discovery_receive_ends_at_exit 5.2; }

setip_slow_reply() {
  start_box --iptype dhcp --http-delay-ms 60000 || return 1
  start_client
  to_form || return 1
  submit_form admin || return 1
  if wait_sim_log 'set-ip request #1 from' 10; then
    pass "$row: the box holds the request"
  else
    fail "$row: the request never reached the box"
    return 1
  fi
  sleep 1
}

setip_slow_body() {
  start_box --iptype dhcp --http-slow-body 1000 || return 1
  start_client
  to_form || return 1
  submit_form admin || return 1
  if wait_sim_log 'set-ip request #1 answered' 10; then
    pass "$row: the box trickles its answer"
  else
    fail "$row: the request never reached the box"
    return 1
  fi
  sleep 2
}

# A modal box holds GTK's grab: the window below it takes no clicks, so its own
# close button does nothing, but a close request from the window manager ends
# the box and the window together.
form_message_box() {
  start_box --iptype dhcp || return 1
  start_client
  to_form || return 1
  click_element ButtonChangeIP  # no password: the form's own message
  expect_trace "form message open" "^message${T}Please enter password\.\$" 5 || return 1
  sleep 0.5
}

result_message_box() {
  start_box --iptype dhcp --password not-admin || return 1
  start_client
  to_form || return 1
  local before=$mark
  submit_form admin || return 1
  mark=$before  # a quick answer comes before the applying page's completion
  expect_trace "result message open" "^message${T}Invalid password\.\$" 15 || return 1
  sleep 1  # the new search runs behind the box
}

# Under an open box the title bar's close button does nothing: the box keeps
# GTK's grab, the program runs on, and the window manager's close still ends it.
message_box_close_button() {
  form_message_box || return 1
  local before
  before=$(wc -l <"$trace")
  close_window
  sleep 2
  if ! kill -0 "$client_pid" 2>/dev/null; then
    fail "$row: the close button under the box ended the program"
    return 1
  fi
  if tail -n +$((before + 1)) "$trace" | cut -f2 | grep -q -E '^(window|message-closed)$'; then
    fail "$row: the close button under the box closed something"
    return 1
  fi
  pass "$row: the close button under the box does nothing"
}

# The About box is modal like a message box.
about_box() {
  start_box --silent || return 1
  start_client
  find_window || { fail "$row: no window"; return 1; }
  expect_trace "searching page" "^complete${T}res://.*/104\$" 20 || return 1
  click_element menu-button || return 1
  click_element menu-item-16 || return 1
  expect_trace "About box open" "^about${T}open\$" 5 || return 1
  sleep 0.5
}

# row name, scenario, close method.
rows=(
  "discovery-button discovery_blocked button"
  "discovery-wm discovery_blocked wm-delete"
  "exit-race-4.8s exit_race_48 wm-delete"
  "exit-race-5.0s exit_race_50 wm-delete"
  "exit-race-5.2s exit_race_52 wm-delete"
  "setip-slow-reply-button setip_slow_reply button"
  "setip-slow-reply-wm setip_slow_reply wm-delete"
  "setip-slow-body-wm setip_slow_body wm-delete"
  "form-message-box-wm form_message_box wm-delete"
  "result-message-box-wm result_message_box wm-delete"
  "message-box-button-then-wm message_box_close_button wm-delete"
  "about-box-wm about_box wm-delete"
)
if ! "$SIM" --help 2>&1 | grep -q -- '--http-slow-body'; then
  note "the simulator has no --http-slow-body: the slow-body row is left out"
  rows=("${rows[@]/setip-slow-body-wm setip_slow_body wm-delete/}")
fi

for entry in "${rows[@]}"; do
  [ -n "$entry" ] || continue
  read -r row scenario method <<<"$entry"
  E2E_ROW=$row
  note "$row"
  if "$scenario"; then
    close_and_check "$method"
  else
    fail "$row: the scenario did not reach its state"
  fi
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  client_pid=""
  stop_box
done

e2e_end window-shutdown
