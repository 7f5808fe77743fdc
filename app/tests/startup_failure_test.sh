#!/usr/bin/env bash
# A failure while building or starting the shell ends the process with status
# 101 and "error while running Dorv: …", leaving no window behind.
#
#   startup_failure_test.sh DORV DORV-SHELL-TEST
set -uo pipefail
dorv=$1 shell_test=$2
failed=0

expect() {  # expect NAME STATUS MESSAGE -- CMD…
  local name=$1 status=$2 message=$3; shift 4
  local err code
  err=$(timeout 30 "$@" 2>&1 >/dev/null); code=$?
  if [ "$code" -eq "$status" ] && grep -qxF "$message" <<<"$err"; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $code, stderr: $err"; failed=1
  fi
}

expect "a failing start-up step" 101 "error while running Dorv: the status item's icon could not be decoded" -- \
  "$shell_test" --fail-startup "the status item's icon could not be decoded"
if [ -n "$(xdotool search --name '^Dorv$' 2>/dev/null)" ]; then
  echo "FAIL a window stayed behind"; failed=1
else
  echo "ok   no window stays behind"
fi
expect "no display" 101 "error while running Dorv: cannot open display: " -- env -u DISPLAY "$dorv"
exit $failed
