#!/usr/bin/env bash
# qenbox-find.exe and qenbox-setip.exe under Wine in the client namespace of a
# private LAN (tools/lan/qenbox-lan), against qenbox-sim, each case run with the
# Linux tools too: both must end with the same exit status and print the same
# result. The log lines of both are shown side by side. Every probe and request
# stays inside the LAN's namespaces.
#   tests/windows/lan-tests.sh LINUX_BUILD WINDOWS_BUILD
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux=$(cd "${1:?usage: lan-tests.sh LINUX_BUILD WINDOWS_BUILD}" && pwd)
[ -f "${2:?usage: lan-tests.sh LINUX_BUILD WINDOWS_BUILD}/CMakeCache.txt" ] || {
  echo "SKIPPED: $2 is not built (scripts/windows builds it)"
  exit 77
}
windows=$(cd "$2" && pwd)

. "$here/wine.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: the LAN's namespaces need root"; exit 77; }

scratch=$(mktemp -d)
trap 'wine_cleanup "$scratch"' EXIT
wine_env "$scratch"
export LAN_WINE=$wine LAN_WINESERVER=$wineserver LAN_LINUX=$linux LAN_WINDOWS=$windows

# One case a line: name | simulator options | tool | its options | exit status.
# find-any-order: --all's array of the boxes of one sweep, which answer in either
# order; its objects are compared one a line, sorted.
# The simulator runs in the box namespace; "+box2:OPTIONS" starts one more on
# the second LAN's box.
cases='find|--iptype static|find|--sweeps 2|0
find json|--iptype dhcp|find|--sweeps 2 --json|0
find all, two boxes|--iptype static+box2:--ip 198.51.100.20 --iptype dhcp --http-port 0|find-any-order|--sweeps 1 --all|0
set-ip accepted|--iptype dhcp --restart-s 1|setip|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|0
found at its new address|--iptype dhcp --restart-s 1|setip-then-find|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|0
non-ASCII password|--password pässwort密码 --restart-s 1|setip|--box 192.0.2.20 --user admin --password pässwort密码 --ip 192.0.2.30 --netmask 255.255.255.0|0
status 500|--http-status 500|setip|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|1
refused connection|--http-port 0|setip|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|1
wrong password|--password s3cret|setip|--box 192.0.2.20 --user admin --password wrong --ip 192.0.2.30 --netmask 255.255.255.0|1
GBK reply|--http-body-hex 7b2272657475726e5f636f6465223a3430312c2272657475726e5f6d657373616765223a22c3dcc2ebb4edcef3227d --http-content-type application/json;charset=gbk|setip|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|1
read failure|--http-drop|setip|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|1
slow body|--http-slow-body 30|setip|--box 192.0.2.20 --user admin --password admin --ip 192.0.2.30 --netmask 255.255.255.0|0'
export LAN_CASES=$cases

"$root/tools/lan/qenbox-lan" run --second-lan bash -c '
  set -uo pipefail
  client=$QENBOX_LAN_CLIENT_NS
  sim=$LAN_LINUX/tools/qenbox-sim/qenbox-sim
  in_client() { ip netns exec "$client" "$@"; }
  start=$SECONDS
  in_client "$LAN_WINE" wineboot -i >/dev/null 2>&1
  echo "== wineboot -i in the client namespace: $((SECONDS - start)) s"

  sims=()
  start_sims() {  # "OPTIONS+box2:OPTIONS"
    local boxes=$1 part ns opts
    IFS="+" read -ra parts <<<"$boxes"
    for part in "${parts[@]}"; do
      ns=$QENBOX_LAN_BOX_NS opts=$part
      case "$part" in box2:*) ns=$QENBOX_LAN_BOX2_NS opts=${part#box2:} ;; esac
      # shellcheck disable=SC2086
      ip netns exec "$ns" "$sim" $opts >/dev/null 2>&1 &
      sims+=($!)
    done
    sleep 0.5
  }
  stop_sims() {
    local pid
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    sims=()
    # The simulator gives the box its new address; the next case starts from the old one.
    ip -n "$QENBOX_LAN_BOX_NS" addr flush dev "vb-$QENBOX_LAN_ID" 2>/dev/null
    ip -n "$QENBOX_LAN_BOX_NS" addr add 192.0.2.20/24 brd + dev "vb-$QENBOX_LAN_ID" 2>/dev/null
  }
  # run_tool linux|windows TOOL ARGS...: prints the output (CR LF as LF), returns its status.
  run_tool() {
    local side=$1 tool=$2; shift 2
    if [ "$side" = linux ]; then
      in_client "$LAN_LINUX/tools/qenbox-$tool/qenbox-$tool" "$@"
    else
      (cd "$LAN_WINDOWS" && in_client "$LAN_WINE" "./qenbox-$tool.exe" "$@") | tr -d "\r"
      return "${PIPESTATUS[0]}"
    fi
  }
  log_of() {
    if [ "$1" = linux ]; then echo "$LAN_LINUX/tools/qenbox-$2/QenBoxClient.log"; else echo "$LAN_WINDOWS/QenBoxClient.log"; fi
  }
  messages() {  # the log lines without program, time and ids
    [ -f "$1" ] && iconv -f UTF-16 -t UTF-8 "$1" | sed -e "s/^[^(]*([0-9]*-[0-9]*): //" -e "s/\r$//"
  }

  passed=0 failed=0
  while IFS="|" read -r name simopts tool args want; do
    declare -A out=() rc=()
    for side in linux windows; do
      for t in find setip; do rm -f "$(log_of $side $t)"; done
      start_sims "$simopts"
      case "$tool" in
        find-any-order)
          # shellcheck disable=SC2086
          out[$side]=$(run_tool $side find $args 2>/dev/null | sed -e "s/^\[//" -e "s/\]\$//" -e "s/},{/}\n{/g" | sort); rc[$side]=${PIPESTATUS[0]} ;;
        setip-then-find)
          # shellcheck disable=SC2086
          run_tool $side setip $args >/dev/null
          sleep 1.5
          out[$side]=$(run_tool $side find --sweeps 5 2>/dev/null); rc[$side]=$? ;;
        *)
          # shellcheck disable=SC2086
          out[$side]=$(run_tool $side "$tool" $args 2>/dev/null); rc[$side]=$? ;;
      esac
      stop_sims
    done
    t=setip; [ "${tool%%-*}" = find ] && t=find
    if [ "${rc[linux]}" = "$want" ] && [ "${rc[windows]}" = "$want" ] && [ -n "${out[linux]}" ] &&
      [ "${out[linux]}" = "${out[windows]}" ]; then
      passed=$((passed + 1)); echo "ok   $name (exit $want)"
    else
      failed=$((failed + 1))
      echo "FAIL $name: wanted exit $want; linux ${rc[linux]}, windows ${rc[windows]}"
      echo "  linux:   ${out[linux]}" | head -n 5
      echo "  windows: ${out[windows]}" | head -n 5
    fi
    echo "  log, linux | windows:"
    paste -d"|" <(messages "$(log_of linux $t)") <(messages "$(log_of windows $t)") | sed "s/^/    /"
    unset out rc
  done <<<"$LAN_CASES"
  in_client "$LAN_WINESERVER" -k 2>/dev/null
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
'
