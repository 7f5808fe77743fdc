#!/usr/bin/env bash
# update_tray through the headless runner, which has no status item: valid
# calls answer null, malformed lines fail in the bridge with its sentence.
set -u
cmd=$1
failures=0
check() {  # name expected-status expected-output args-json
  local out status
  out=$("$cmd" update_tray "$4" 2>&1); status=$?
  if [ "$status" != "$2" ] || [ "$out" != "$3" ]; then
    echo "FAIL $1: status $status, output '$out'"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

check "no lines" 0 "null" '{"title":"Dorv","lines":[]}'
check "two lines, extra members" 0 "null" \
  '{"title":"Demo · last run 14:37","lines":[{"package":"acme-cli","value":"4,127","trail":"+617","x":1},{"package":"b","value":"—","trail":""}],"more":true}'
check "line without trail" 1 "invalid args \`lines\` for command \`update_tray\`: missing field \`trail\`" \
  '{"title":"Demo","lines":[{"package":"acme-cli","value":"4,127"}]}'
check "line without package" 1 "invalid args \`lines\` for command \`update_tray\`: missing field \`package\`" \
  '{"title":"Demo","lines":[{"value":"4,127","trail":""}]}'
check "lines not an array" 1 "invalid args \`lines\` for command \`update_tray\`: invalid type: string \"none\", expected a sequence" \
  '{"title":"Demo","lines":"none"}'
check "line not an object" 1 "invalid args \`lines\` for command \`update_tray\`: invalid type: integer \`3\`, expected struct TrayLine" \
  '{"title":"Demo","lines":[3]}'
check "no title" 1 "invalid args \`title\` for command \`update_tray\`: command update_tray missing required key title" \
  '{"lines":[]}'
check "no lines key" 1 "invalid args \`lines\` for command \`update_tray\`: command update_tray missing required key lines" \
  '{"title":"Demo"}'

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
