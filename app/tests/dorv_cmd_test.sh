#!/usr/bin/env bash
# The headless runner as a whole process: answers, failures, usage errors.
set -u
cmd=$1
failures=0
check() {  # name expected-status expected-stdout expected-stderr -- args…
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  local out err status
  out=$("$cmd" "$@" 2>/tmp/dorv-cmd-err.$$); status=$?
  err=$(cat /tmp/dorv-cmd-err.$$); rm -f /tmp/dorv-cmd-err.$$
  if [ "$status" != "$want_status" ] || { [ -n "$want_out" ] && [ "$out" != "$want_out" ]; } ||
     { [ -n "$want_err" ] && [ "$err" != "$want_err" ]; }; then
    echo "FAIL $name: status $status, stdout '${out:0:200}', stderr '$err'"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "unknown command" 1 "" "Command List_Instances not found" -- List_Instances
check "unknown command with args" 1 "" "Command nope not found" -- nope '{"a":1}'
check "no name" 2 "" "" --
check "args not an object" 2 "" "" -- demo_chart '[1]'
check "args not JSON" 2 "" "" -- demo_chart '{'
check "too many arguments" 2 "" "" -- demo_chart '{}' '{}'

# demo_chart answers the sample, compact, extra members ignored.
sample=$(dirname "$0")/../../chart/tests/sample_chart.json
for args in '{}' '{"unused":true}'; do
  out=$("$cmd" demo_chart "$args"); status=$?
  if [ $status -eq 0 ] && /usr/bin/env python3 - "$sample" "$out" <<'PY'
import json, sys
want = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)
got = json.loads(sys.argv[2], object_pairs_hook=lambda p: p)
sys.exit(0 if want == got else 1)
PY
  then echo "ok   demo_chart $args"; else echo "FAIL demo_chart $args"; failures=$((failures + 1)); fi
done

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
