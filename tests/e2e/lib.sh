# Shared harness of the window tests, sourced by each of them: a private Xvfb
# display, the namespace LAN, the URL recorder, the clean-up trap, pass/fail
# counting, and the readers of the program's QENBOX_TEST_TRACE file through
# which the tests find what to click. Nothing here clicks a fixed pixel: the
# program traces where each page element and title-bar button is, in screen
# coordinates, whenever its layout changes ("rect<TAB>NAME<TAB>X Y W H").
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_begin OUT                 results folder, clean-up trap
#   e2e_start_xvfb                a free display, exported as DISPLAY
#   e2e_lan_up LAN_SCRIPT         the namespace LAN (e2e_lan_reset: a new one)
#   e2e_url_recorder              http(s) URLs the program opens land in OUT/opened-urls.txt
#   ...pass / fail / expect_trace / click_element / type_into / shot...
#   e2e_end                       prints the counts; exits 1 when a check failed

T=$'\t'
e2e_passed=0
e2e_failed=0
pass() { echo "PASS: $*"; e2e_passed=$((e2e_passed + 1)); }
fail() { echo "FAIL: $*"; e2e_failed=$((e2e_failed + 1)); }
note() { echo "---- $*"; }

e2e_pids=()
e2e_lan_script=""
lan_id=""
e2e_xvfb_pid=""
e2e_runtime=""
e2e_temps=()

e2e_cleanup() {
  local p
  for p in "${e2e_pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$e2e_wm_pid" ] && kill "$e2e_wm_pid" 2>/dev/null
  [ -n "$lan_id" ] && "$e2e_lan_script" down "$lan_id" >/dev/null 2>&1
  [ -n "$e2e_xvfb_pid" ] && kill "$e2e_xvfb_pid" 2>/dev/null
  [ -n "$e2e_runtime" ] && rm -rf "$e2e_runtime"
  for p in "${e2e_temps[@]}"; do rm -rf --one-file-system "$p"; done
  wait 2>/dev/null
}

# e2e_begin OUT: the folder for screenshots, traces and logs (emptied of old
# ones) and the trap that removes every process, namespace and display.
e2e_begin() {
  OUT=$1
  mkdir -p "$OUT"
  rm -f "$OUT"/*.png "$OUT"/*.trace "$OUT"/*.log "$OUT"/*.err "$OUT"/opened-urls.txt
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM
}

# e2e_temp_dir VAR: a new folder below /tmp (mode 0700) in VAR, removed by the
# clean-up (a function, not $(...), so the clean-up list sees it).
e2e_temp_dir() {
  local d
  d=$(mktemp -d /tmp/qenbox-e2e.XXXXXX) || return 1
  e2e_temps+=("$d")
  printf -v "$1" '%s' "$d"
}

# e2e_start_xvfb [WxH]: Xvfb (1024x768 unless told) on a display it picks
# itself (-displayfd), so tests that run at the same time never meet; its
# filesystem socket reaches into the namespaces. Also gives the programs a
# private XDG_RUNTIME_DIR.
e2e_start_xvfb() {
  local fdfile display="" _
  fdfile=$(mktemp /tmp/qenbox-xvfb.XXXXXX)
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$fdfile" >"${OUT:-/tmp}/xvfb.log" 2>&1 &
  e2e_xvfb_pid=$!
  for _ in $(seq 200); do
    display=$(tr -dc '0-9' <"$fdfile")
    [ -n "$display" ] && break
    sleep 0.05
  done
  rm -f "$fdfile"
  [ -n "$display" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=":$display"
  e2e_runtime=$(mktemp -d /tmp/qenbox-xdg.XXXXXX)
  export XDG_RUNTIME_DIR=$e2e_runtime NO_AT_BRIDGE=1
}

# e2e_stop_xvfb: ends the display (and the window manager on it), for a
# scenario that needs another screen size.
e2e_stop_xvfb() {
  [ -n "$e2e_wm_pid" ] && kill "$e2e_wm_pid" 2>/dev/null
  [ -n "$e2e_xvfb_pid" ] && kill "$e2e_xvfb_pid" 2>/dev/null
  wait $e2e_wm_pid $e2e_xvfb_pid 2>/dev/null
  e2e_wm_pid=""
  e2e_xvfb_pid=""
}

# e2e_start_wm: a window manager on the display, so keyboard focus and the
# active window behave as on a desktop.
e2e_wm_pid=""
e2e_start_wm() {
  metacity --replace >"${OUT:-/tmp}/wm.log" 2>&1 &
  e2e_wm_pid=$!
  e2e_pids+=("$e2e_wm_pid")
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "the window manager did not start"
  return 1
}

# e2e_a11y_bus: a session bus in the client namespace, where the program and
# the screen-reader probe both run (the accessibility bus it starts listens
# there). Sets E2E_A11Y_ENV, the extra environment for both; programs started
# with it get their accessibility bridge (NO_AT_BRIDGE=0).
E2E_A11Y_ENV=()
e2e_a11y_bus() {
  local bus
  bus=$(mktemp -u /tmp/qenbox-bus.XXXXXX)
  e2e_temps+=("$bus")
  xprop -root -remove AT_SPI_BUS 2>/dev/null
  e2e_lan_spawn client dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" \
    >"${OUT:-/tmp}/dbus.log" 2>&1
  for _ in $(seq 50); do [ -S "$bus" ] && break; sleep 0.1; done
  [ -S "$bus" ] || { echo "no session bus"; return 1; }
  E2E_A11Y_ENV=(DBUS_SESSION_BUS_ADDRESS="unix:path=$bus" NO_AT_BRIDGE=0 GTK_A11Y=atspi)
}

# e2e_kill_web_process PID: kills WebKit's web process below PID, as a crash
# or the out-of-memory killer would; prints its pid.
e2e_kill_web_process() {
  local todo=("$1") p web=""
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}
    todo=("${todo[@]:1}")
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ]; then web=$p; break; fi
    todo+=($(pgrep -P "$p"))
  done
  [ -n "$web" ] || return 1
  kill -KILL "$web"
  echo "$web"
}

# e2e_lan_up LAN_SCRIPT: client and box namespaces (lan_id names them).
e2e_lan_up() {
  e2e_lan_script=$1
  lan_id=$("$e2e_lan_script" up) || { lan_id=""; echo "cannot create the namespace LAN"; return 1; }
}
# A fresh LAN for the next scenario: a set-ip moves the box's address.
e2e_lan_reset() {
  [ -n "$lan_id" ] && "$e2e_lan_script" down "$lan_id" >/dev/null 2>&1
  e2e_lan_up "$e2e_lan_script"
}
# e2e_lan_spawn client|box CMD...: starts CMD in that namespace in the
# background (redirect the call to catch its output); e2e_spawned is its
# process, which the clean-up also ends.
e2e_spawned=""
e2e_lan_spawn() {
  "$e2e_lan_script" exec "$lan_id" "$@" &
  e2e_spawned=$!
  e2e_pids+=("$e2e_spawned")
}

# e2e_url_recorder: a test-only desktop file is the default handler for
# http(s), so the program's URLs land in OUT/opened-urls.txt and nothing is
# fetched. Sets E2E_ENV, the environment for programs under test.
e2e_url_recorder() {
  local xdg="$OUT/xdg"
  rm -rf "$xdg"
  mkdir -p "$xdg/data/applications" "$xdg/config" "$xdg/home" "$xdg/cache"
  cat >"$xdg/recorder" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$OUT/opened-urls.txt"
EOF
  chmod +x "$xdg/recorder"
  cat >"$xdg/data/applications/qenbox-test-recorder.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=URL recorder
Exec=$xdg/recorder %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
  cat >"$xdg/config/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=qenbox-test-recorder.desktop
x-scheme-handler/https=qenbox-test-recorder.desktop
EOF
  E2E_ENV=(PATH="$PATH" DISPLAY="$DISPLAY" HOME="$xdg/home" XDG_CONFIG_HOME="$xdg/config"
           XDG_DATA_HOME="$xdg/data" XDG_CACHE_HOME="$xdg/cache" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
           NO_AT_BRIDGE=1)
}

# e2e_wait_file_line FILE PATTERN SECONDS: waits for a line matching the
# extended regular expression.
e2e_wait_file_line() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -le $deadline ]; do
    grep -q -E "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# ---------------------------------------------------------------- the trace
# "trace" names the current program's trace file; "mark" is the number of
# lines already looked at, so checks follow each other in the order the
# program wrote them.
trace=""
mark=0
e2e_new_trace() { trace=$1; : >"$trace"; mark=0; }

# wait_trace PATTERN SECONDS: the next line after the mark whose fields
# (kind<TAB>fields...) match; prints its time stamp (microseconds) and moves
# the mark past it.
wait_trace() {
  local deadline=$((SECONDS + $2)) found
  while [ $SECONDS -le $deadline ]; do
    found=$(tail -n +$((mark + 1)) "$trace" | cut -f2- | grep -n -E -m1 "$1")
    if [ -n "$found" ]; then
      mark=$((mark + ${found%%:*}))
      sed -n "${mark}p" "$trace" | cut -f1
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Later checks look only at what the program writes from now on.
mark_now() { mark=$(wc -l <"$trace"); }

# expect_trace WHAT PATTERN SECONDS (E2E_ROW, when set, prefixes the check's name)
expect_trace() {
  local what="${E2E_ROW:+$E2E_ROW: }$1"
  if wait_trace "$2" "$3" >/dev/null; then pass "$what"; return 0; fi
  fail "$what (no trace line /$2/ within $3 s)"
  return 1
}

# Seconds (1 decimal) between two trace time stamps.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }

# e2e_settle: waits until the layout has been quiet for half a second (at
# most 5 s), so a rectangle read next is where the element now is.
e2e_settle() {
  local deadline=$((SECONDS + 5)) last now
  last=$(grep -c -E "^[0-9]+${T}(rect|layout)${T}" "$trace")
  while [ $SECONDS -le $deadline ]; do
    sleep 0.5
    now=$(grep -c -E "^[0-9]+${T}(rect|layout)${T}" "$trace")
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}

# e2e_rect NAME: "X Y W H" of a page element (by id) or a traced widget
# (menu-button, close-button, menu-item-ID), as last traced.
e2e_rect() {
  grep -E "^[0-9]+${T}rect${T}$1${T}" "$trace" | tail -n 1 | cut -f4
}

# e2e_centre NAME [SECONDS]: the centre of NAME, waiting for it to be traced.
e2e_centre() {
  local deadline=$((SECONDS + ${2:-5})) rect x y w h
  while :; do
    rect=$(e2e_rect "$1")
    if [ -n "$rect" ]; then
      read -r x y w h <<<"$rect"
      if [ "$w" -gt 0 ] && [ "$h" -gt 0 ]; then
        echo "$((x + w / 2)) $((y + h / 2))"
        return 0
      fi
    fi
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# click_element NAME [BUTTON]: a click at the centre of a page element or a
# traced widget, once the layout has settled.
click_element() {
  local centre
  e2e_settle
  centre=$(e2e_centre "$1") || { fail "${E2E_ROW:+$E2E_ROW: }no place traced for $1"; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $centre click "${2:-1}"
  sleep 0.3
}

# type_into ID TEXT: replaces the input's content as a user does.
type_into() {
  click_element "$1" || return 1
  xdotool key ctrl+a
  xdotool type --delay 30 "$2"
  sleep 0.2
}

# press_keys KEY...: keys to whatever has the keyboard focus, one by one.
press_keys() {
  local k
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.25
  done
}

# type_keys TEXT: typed where the focus is, as a keyboard user does.
type_keys() {
  xdotool type --clearmodifiers --delay 40 "$1"
  sleep 0.2
}

# tab_to ID [MAX]: Tab until the page reports the focus on element ID.
tab_to() {
  local i
  for i in $(seq "${2:-10}"); do
    press_keys Tab
    wait_trace "^page-focus${T}$1\$" 1 >/dev/null && return 0
  done
  return 1
}

# expect_page_fits WHAT PAGE: page PAGE shows all of its text without
# scrolling, as last laid out.
expect_page_fits() {
  local line sw sh vw vh what="${E2E_ROW:+$E2E_ROW: }$1"
  e2e_settle
  line=$(grep -E "^[0-9]+${T}layout${T}[^${T}]*/$2${T}" "$trace" | tail -n 1)
  read -r sw sh vw vh <<<"$(cut -f4 <<<"$line")"
  if [ -z "$line" ]; then
    fail "$what: no layout traced for page $2"
  elif [ "$sh" -le "$vh" ] && [ "$sw" -le "$vw" ]; then
    pass "$what fits its view (${sw}x${sh} in ${vw}x${vh})"
  else
    fail "$what needs scrolling (${sw}x${sh} in ${vw}x${vh})"
  fi
}

# ---------------------------------------------------------------- the window
# find_window: the program's first visible window (its class is the program
# name; the message box shares it, so this runs before any box opens). Sets
# win_id and win_x/win_y/win_w/win_h for screenshots.
win_id=""
win_x=0
win_y=0
win_w=0
win_h=0
find_window() {
  local geo
  win_id=""
  for _ in $(seq 100); do
    win_id=$(xdotool search --onlyvisible --classname '^QenBoxClient$' 2>/dev/null | head -1)
    [ -n "$win_id" ] && break
    sleep 0.2
  done
  [ -n "$win_id" ] || return 1
  geo=$(xdotool getwindowgeometry --shell "$win_id")
  win_x=$(sed -n 's/^X=//p' <<<"$geo")
  win_y=$(sed -n 's/^Y=//p' <<<"$geo")
  win_w=$(sed -n 's/^WIDTH=//p' <<<"$geo")
  win_h=$(sed -n 's/^HEIGHT=//p' <<<"$geo")
}

# One simulated box and one program at a time, for the window scenarios. The
# caller sets SIM and BOX_IP and copies the program to OUT/QenBoxClient, so its
# log ("QenBoxClient.log" next to the executable) stays with the screenshots.
sim_pid=""
client_pid=""
box_n=0
start_box() {  # start_box ARGS...: the simulator at BOX_IP in the box namespace
  box_n=$((box_n + 1))
  e2e_lan_spawn box "$SIM" --ip "$BOX_IP" "$@" >"$OUT/sim-$box_n.log" 2>&1
  sim_pid=$e2e_spawned
  e2e_wait_file_line "$OUT/sim-$box_n.log" ' listening on ' 5 || fail "the simulator did not start"
}

# start_client NAME LANG [VAR=VALUE...]: the program with its own trace, then
# its window (find_window).
start_client() {
  local name=$1 lang=$2
  shift 2
  e2e_new_trace "$OUT/$name.trace"
  xdotool mousemove 0 0  # no button of the last window stays lit in the screenshots
  e2e_lan_spawn client env -i "${E2E_ENV[@]}" LANG="$lang" LC_ALL="" "$@" \
    QENBOX_TEST_TRACE="$trace" "$OUT/QenBoxClient" >>"$OUT/client-$name.log" 2>&1
  client_pid=$e2e_spawned
  find_window || fail "$name: no window"
}

# Ends a scenario; the next one gets a fresh LAN, since a set-ip moves the
# box's address.
stop_all() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wait "$client_pid" "$sim_pid" 2>/dev/null
  client_pid=""
  sim_pid=""
  e2e_lan_reset || exit 1
}

# The program's log (UTF-16, next to its copy), as UTF-8.
client_log() { iconv -f UTF-16 -t UTF-8 "$OUT/QenBoxClient.log" 2>/dev/null; }

# shot NAME [DELAY]: the window, and what is on top of it.
shot() {
  sleep "${2:-0.6}"
  import -window root -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "$OUT/$1.png" 2>/dev/null
  echo "screenshot: $OUT/$1.png"
}

# close_window: a click on the close button of the window's own title bar
# (at once: shutdown timings start before it).
close_window() {
  local centre
  centre=$(e2e_centre close-button) || { fail "${E2E_ROW:+$E2E_ROW: }no close button traced"; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $centre click 1
}

# wait_exit PID SECONDS: the exit status, or 124 after killing it at the limit.
wait_exit() {
  local deadline=$(($(date +%s) + $2)) state
  while [ "$(date +%s)" -le "$deadline" ]; do
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
    if [ -z "$state" ] || [ "$state" = Z ]; then
      wait "$1"
      return $?
    fi
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 124
}

# e2e_end: the counts, in the form test runners print; exit 1 on a failure.
e2e_end() {
  echo "results in: $OUT"
  echo "${1:-e2e}: $e2e_passed passed, $e2e_failed failed"
  [ "$e2e_failed" -eq 0 ] || exit 1
  exit 0
}
