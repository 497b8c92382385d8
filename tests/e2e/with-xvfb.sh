#!/usr/bin/env bash
# Runs a command on a private Xvfb display that goes away with it.
#   with-xvfb.sh COMMAND [ARGS...]
set -uo pipefail
. "$(dirname "$0")/lib.sh"
OUT=$(mktemp -d /tmp/qenbox-with-xvfb.XXXXXX)
trap 'e2e_cleanup; rm -rf "$OUT"' EXIT
trap 'exit 130' INT TERM
e2e_start_xvfb || exit 1
"$@"
