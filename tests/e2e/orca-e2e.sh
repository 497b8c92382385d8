#!/usr/bin/env bash
# What a screen reader says: Orca, with speech-dispatcher writing what it would
# speak to a file, follows the whole set-up driven from the keyboard alone, in
# English and in Chinese. At each step the page's status is spoken (Orca 43
# reads the heading before it; Orca 48 often gives a summary of the page
# instead), on the form the heading, the subtitle and the focused field, each
# status change as it comes, in the interface language (never a
# page's built-in English texts), a message box's text once, the focus comes back to a named field after a box
# and no typed password character is ever spoken. Orca, its session bus and the
# program run in the client namespace of a private LAN; the simulator plays the
# box. What was spoken lands in OUT/spoken-LANG.txt.
#
#   orca-e2e.sh PROGRAM SIMULATOR LAN_SCRIPT OUT
#
# Needs root (network namespaces), Xvfb, metacity, xdotool, xprop, dbus-daemon,
# at-spi2-core, orca, speech-dispatcher and localedef.
set -uo pipefail
. "$(dirname "$0")/lib.sh"

PROGRAM=$1
SIM=$2
LAN=$3

BOX_IP=192.0.2.20
NEW_IP=192.0.2.30
# Letters that Orca would speak as themselves: none may be heard.
PASSWORD=qzjw

e2e_begin "$4"
rm -f "$OUT"/spoken-*.txt
e2e_start_xvfb || exit 1
# The window manager publishes no accessibility bus of its own: Orca would
# listen there and hear nothing of the program.
DBUS_SESSION_BUS_ADDRESS=disabled: e2e_start_wm || exit 1
e2e_lan_up "$LAN" || exit 1
e2e_url_recorder
cp "$PROGRAM" "$OUT/QenBoxClient"

# Locales built here, never installed: Orca and the program both read them.
e2e_temp_dir locales || exit 1
for l in en_US zh_CN; do
  localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8" 2>/dev/null || { echo "localedef $l failed"; exit 1; }
done

# speech-dispatcher's generic module, whose "synthesis" appends each text to
# the file that $spoken names.
e2e_temp_dir speech || exit 1
speech_config() {
  local conf="$speech/home/.config/speech-dispatcher"
  mkdir -p "$conf/modules" "$speech/run"
  chmod 0700 "$speech/run"
  cat >"$conf/speechd.conf" <<EOF
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
AudioOutputMethod "libao"
Timeout 0
EOF
  cat >"$conf/modules/capture.conf" <<EOF
GenericExecuteSynth "printf '%s\\\\n' \'\$DATA\' >> $speech/spoken.txt"
GenericCmdDependency "printf"
AddVoice "en" "MALE1" "en"
AddVoice "zh" "MALE1" "zh"
GenericLanguage "en" "en" "utf-8"
GenericLanguage "zh" "zh" "utf-8"
EOF
}
speech_config

SPEECH_ENV=(HOME="$speech/home" XDG_CONFIG_HOME="$speech/home/.config" XDG_DATA_HOME="$speech/home/.local/share"
            XDG_RUNTIME_DIR="$speech/run" GSETTINGS_BACKEND=memory LOCPATH="$locales")

orca_pid=""
# start_orca LANG: Orca on the session bus of the client namespace, in a PID
# namespace of its own, so it sees and ends no other Orca on this machine.
start_orca() {
  : >"$speech/spoken.txt"
  "$e2e_lan_script" exec "$lan_id" client unshare --pid --fork --kill-child --mount-proc \
    env -i PATH="$PATH" DISPLAY="$DISPLAY" "${SPEECH_ENV[@]}" "${E2E_A11Y_ENV[@]}" LANG="$1" \
    orca --debug-file="$OUT/orca-$1.debug" >"$OUT/orca-$1.log" 2>&1 &
  orca_pid=$!
  e2e_pids+=("$orca_pid")
  # Orca greets the user once it listens ("Screen reader on.").
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -le $deadline ]; do
    [ -s "$speech/spoken.txt" ] && return 0
    sleep 0.2
  done
  echo "Orca said nothing within 30 s"
  return 1
}
stop_orca() {
  [ -n "$orca_pid" ] && kill "$orca_pid" 2>/dev/null
  wait "$orca_pid" 2>/dev/null
  orca_pid=""
}

said=0  # lines of spoken.txt looked at
# heard WHAT PATTERN SECONDS: a line spoken after the mark matches the extended
# regular expression (fixed strings: use heard_text); moves the mark past it.
heard() {
  local deadline=$((SECONDS + $3)) found
  while :; do
    found=$(tail -n +$((said + 1)) "$speech/spoken.txt" | grep -n -E -m1 -- "$2")
    if [ -n "$found" ]; then
      said=$((said + ${found%%:*}))
      pass "$row: $1 (\"$(sed -n "${said}p" "$speech/spoken.txt")\")"
      return 0
    fi
    [ $SECONDS -ge $deadline ] && break
    sleep 0.2
  done
  fail "$row: $1 (nothing like /$2/ spoken within $3 s)"
  return 1
}
# heard_all WHAT SECONDS PATTERN...: each pattern matches a line spoken after
# the mark, in any order (one utterance can come in several lines); moves the
# mark past the last of them.
heard_all() {
  local what=$1 deadline=$((SECONDS + $2)) p found last missing
  shift 2
  while :; do
    last=$said
    missing=""
    for p in "$@"; do
      found=$(tail -n +$((said + 1)) "$speech/spoken.txt" | grep -n -E -m1 -- "$p")
      if [ -z "$found" ]; then missing=$p; break; fi
      [ $((said + ${found%%:*})) -gt "$last" ] && last=$((said + ${found%%:*}))
    done
    if [ -z "$missing" ]; then
      pass "$row: $what (\"$(sed -n "$((said + 1)),${last}p" "$speech/spoken.txt" | tr '\n' ' ')\")"
      said=$last
      return 0
    fi
    [ $SECONDS -ge $deadline ] && break
    sleep 0.2
  done
  fail "$row: $what (nothing like /$missing/ spoken within the time)"
  return 1
}
heard_now() { said=$(wc -l <"$speech/spoken.txt"); }
spoken_since() { tail -n +$(($1 + 1)) "$speech/spoken.txt"; }
re() { sed -e 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1"; }

# scenario ROW LANG TEXTS...: the set-up from the keyboard alone; TEXTS are the
# page texts in the interface language, in this order: title, searching,
# found, user name, password, the password box, applying, the success box,
# restarting, re-finding, running.
scenario() {
  row=$1
  local lang=$2
  shift 2
  local title=$1 searching=$2 found=$3 user=$4 password=$5 box=$6 applying=$7 success=$8 restarting=$9
  local refinding=${10} running=${11}
  note "$row: the keyboard set-up with Orca ($lang)"
  e2e_a11y_bus || exit 1
  start_orca "$lang" || { fail "$row: Orca did not start"; return 1; }
  said=$(wc -l <"$speech/spoken.txt")
  start_box --iptype dhcp --password "$PASSWORD" --reply-delay-ms 3000 --http-delay-ms 500
  local saved=("${E2E_ENV[@]}")
  E2E_ENV+=("${E2E_A11Y_ENV[@]}" LOCPATH="$locales")
  start_client "orca-$row" "$lang"
  E2E_ENV=("${saved[@]}")
  [ -n "$win_id" ] || { stop_all; stop_orca; return 1; }

  expect_trace "searching page" "^complete${T}res://.*/104\$" 20
  heard "the searching page's status" "$(re "$searching")" 10
  expect_trace "form page" "^complete${T}res://.*/131\$" 30
  heard_all "the form's heading, subtitle and focused field" 10 "$(re "$title")" "$(re "$found")" "$(re "$user")"

  # Enter with the password empty: the box's text once.
  press_keys Return
  expect_trace "a refused form" "^message${T}" 5
  local before=$said
  heard "the box's text" "$(re "$box")" 10
  sleep 2
  local n
  n=$(spoken_since "$before" | grep -c -F -- "$box")
  if [ "$n" = 1 ]; then pass "$row: the box's text is spoken once"; else fail "$row: the box's text is spoken $n times"; fi

  heard_now
  press_keys Return
  expect_trace "box closed" "^message-closed${T}" 5
  heard "the focus is back on the named field" "$(re "$password")" 10
  sleep 1
  # The same refusal again: the field that gets the focus back already has it
  # in the page, and claims it anew. Orca 43 does not read it a second time:
  # its WebKitGtk script drops the focus of the object whose caret it saw
  # last, and the page's focus loss under the box moved that caret.
  press_keys Return
  expect_trace "the same refusal" "^message${T}" 5
  heard "the box's text again" "$(re "$box")" 10
  sleep 1
  heard_now
  local again=$said
  press_keys Return
  expect_trace "box closed again" "^message-closed${T}" 5
  expect_trace "the focus is back on the same field" "^page-focus${T}Password\$" 5
  sleep 1
  note "$row: after the same refusal Orca said: $(spoken_since "$again" | tr '\n' '|')"
  if spoken_since "$before" | grep -q -i 'grayed'; then fail "$row: an insensitive widget was spoken (grayed)"; else pass "$row: nothing grayed"; fi

  heard_now
  before=$said
  type_keys "$PASSWORD"
  sleep 1.5
  local leaked
  leaked=$(spoken_since "$before" | sed "s/[[:space:]]*$//" | grep -i -x -E "[$PASSWORD]|.*$PASSWORD.*")
  if [ -z "$leaked" ]; then pass "$row: no password character is spoken ($(spoken_since "$before" | tr '\n' '|'))"; else fail "$row: password characters spoken: $(tr '\n' '|' <<<"$leaked")"; fi

  press_keys Tab
  expect_trace "Tab to IP Address" "^page-focus${T}IPAddress\$" 3
  press_keys ctrl+a
  type_keys "$NEW_IP"
  heard_now
  press_keys Return
  expect_trace "applying page" "^complete${T}res://.*/132\$" 5
  heard "the applying page's status" "$(re "$applying")" 10
  expect_trace "the success box" "^message${T}" 15
  before=$said
  heard "the success box's text" "$(re "$success")" 10
  sleep 2
  n=$(spoken_since "$before" | grep -c -F -- "$success")
  if [ "$n" = 1 ]; then pass "$row: the success box's text is spoken once"; else fail "$row: the success box's text is spoken $n times"; fi
  heard_now
  before=$said
  press_keys Return
  expect_trace "success box closed" "^message-closed${T}" 5
  # The restart notice can come while the box is still open: the page then
  # reads it as its status once the box is gone.
  heard "back in the searching page" "$(re "$searching")|$(re "$restarting")" 10
  # Each status line is spoken as it changes, in its order.
  said=$before
  heard "the restart notice" "$(re "$restarting")" 15
  heard "the new search" "$(re "$refinding")" 45
  expect_trace "running page" "^complete${T}res://.*/130\$" 60
  heard "the running page's status" "$(re "$running")" 10
  # No built-in (English) text of a page is spoken in another language.
  if [ "$lang" != en_US.UTF-8 ] && spoken_since "$before" | grep -q -E 'Finding QenBox|Welcome to QenNote|QenBox is restarting'; then
    fail "$row: a page's built-in English text was spoken ($(spoken_since "$before" | grep -E 'QenBox|QenNote' | tr '\n' '|'))"
  fi
  if grep -q -i 'grayed' "$speech/spoken.txt"; then fail "$row: an insensitive widget was spoken (grayed)"; fi
  cp "$speech/spoken.txt" "$OUT/spoken-$row.txt"
  stop_all
  stop_orca
}

# Orca speaks "..." as "dot dot dot" and a full-width comma as a comma: the
# texts leave both out.
scenario en en_US.UTF-8 "Welcome to QenNote" "Finding QenBox" "QenBox was found at $BOX_IP" "User Name" "Password" \
  "Please enter password." "Configing QenBox IP Address" "IP address has been reseted, please wait for re-finding QenBox." \
  "QenBox is restarting" "Re-finding QenBox" "Your QenBox ($NEW_IP) is running normally."
scenario zh zh_CN.UTF-8 "欢迎使用Qen笔记" "正在查找Qen盒子" "在 $BOX_IP 找到Qen盒子" "用户名" "密码" "请输入密码。" \
  "正在重新设置Qen盒子地址" "请稍等重新发现Qen盒子。" "Qen盒子正在重新启动" "正在重新发现Qen盒子" "您的Qen盒子 ($NEW_IP) 运行正常。"

e2e_end orca-e2e
