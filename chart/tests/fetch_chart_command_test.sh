#!/usr/bin/env bash
# fetch_chart as a whole process through dorv-cmd, inside a private session
# (tests/support/desktop-session.sh --keyring): the real store file, the real
# Secret Service and the loopback servers of net/tests.
#
#   fetch_chart_command_test.sh DORV_CMD
set -u
cmd=$1
here=$(cd "$(dirname "$0")" && pwd)
failures=0

case "$HOME" in /tmp/dorv-session.*) ;; *) echo "refusing to run outside a private session" >&2; exit 2 ;; esac

work=$(mktemp -d)
mkfifo "$work/keep-alive"
/usr/bin/python3 "$here/../../net/tests/loopback_server.py" "$work" <"$work/keep-alive" >"$work/ports" &
exec 3>"$work/keep-alive"  # the server ends when this test closes it
trap 'exec 3>&-; wait; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/ports" "$1"; }
http=$(port http)
log="$work/requests.jsonl"

pass() { echo "ok   $1"; }
flunk() { echo "FAIL $1"; failures=$((failures + 1)); }
run() { out=$("$cmd" "$@" 2>"$work/err"); status=$?; err=$(cat "$work/err"); }
expect_failure() {  # name expected-stderr -- args…
  local name=$1 want=$2; shift 3
  : >"$log"
  run "$@"
  if [ "$status" = 1 ] && [ "$err" = "$want" ] && [ -z "$out" ]; then pass "$name"; else
    flunk "$name: status $status, stdout '${out:0:200}', stderr '$err'"; fi
}
# The Authorization headers the servers received, one per request ("-" for none).
authorizations() {
  /usr/bin/python3 -c '
import json, sys
for line in open(sys.argv[1]):
    headers = {k.lower(): v for k, v in json.loads(line)["headers"]}
    print(headers.get("authorization", "-"))' "$log"
}

run save_instance '{"instance":{"id":"self","name":"Box","url":"http://127.0.0.2:'"$http"'/chart","hasToken":true},"token":"s3cret-e2e"}'
[ "$status" = 0 ] || flunk "save self-hosted instance: $err"
run save_instance '{"instance":{"id":"hosted","name":"Work","url":"http://127.0.0.2:'"$http"'/chart","kind":"hosted","hasToken":true},"token":"h0sted-e2e"}'
[ "$status" = 0 ] || flunk "save hosted instance: $err"

# A self-hosted instance: the keychain token goes with the request, even over
# plain HTTP, and the chart comes back byte for byte as served.
: >"$log"
run fetch_chart '{"url":"http://127.0.0.2:'"$http"'/chart","instanceId":"self"}'
served=$(/usr/bin/python3 -c '
import sys, urllib.request
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
sys.stdout.write(opener.open(sys.argv[1]).read().decode())' "http://127.0.0.2:$http/chart")
if [ "$status" = 0 ] && [ "$out" = "$served" ]; then pass "chart answered as served"; else
  flunk "chart answered as served: status $status, stderr '$err'"; fi
[ "$(authorizations | head -1)" = "Bearer s3cret-e2e" ] && pass "token sent" || flunk "token sent: $(authorizations)"
if grep -rqF s3cret-e2e "$XDG_CONFIG_HOME" || [[ "$out$err" == *s3cret-e2e* ]]; then
  flunk "token leaked into a file or the output"; else pass "token nowhere but the request"; fi

# A hosted instance with a plain-HTTP chart address elsewhere: refused with no traffic.
expect_failure "hosted over http refused" \
  "This workspace's chart address is not https, so Dorv will not send its token there. Sign out, then sign in again." \
  -- fetch_chart '{"url":"http://127.0.0.2:'"$http"'/chart","instanceId":"hosted"}'
[ -s "$log" ] && flunk "hosted over http: a request was sent" || pass "hosted over http: nothing sent"

# An instance that is not in the store: no token, and no https rule.
: >"$log"
run fetch_chart '{"url":"http://127.0.0.2:'"$http"'/chart","instanceId":"nowhere"}'
[ "$status" = 0 ] && [ "$(authorizations)" = "-" ] && pass "unknown instance fetched without a token" ||
  flunk "unknown instance: status $status, '$err', $(authorizations)"

expect_failure "empty url" " is not an address Dorv can read." -- fetch_chart '{"url":"","instanceId":"self"}'
expect_failure "missing instanceId" \
  "invalid args \`instanceId\` for command \`fetch_chart\`: command fetch_chart missing required key instanceId" \
  -- fetch_chart '{"url":"http://127.0.0.2:'"$http"'/chart"}'
[ -s "$log" ] && flunk "missing instanceId: a request was sent" || pass "missing instanceId: nothing sent"
expect_failure "status sentence" \
  "The instance answered with 404, not a chart. Check the path points at dorv.json." \
  -- fetch_chart '{"url":"http://127.0.0.1:'"$http"'/nothing-here","instanceId":"self"}'

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
