#!/usr/bin/env bash
# Hosted sign-in as a whole process, the way the page sees it:
#   sign_in_e2e.sh DORV_CMD TOKEN_SERVICE USER_AGENT
# Run inside tests/support/desktop-session.sh --keyring. A fake workspace
# (fake_workspace.py) and a fake browser (./xdg-open, first on PATH) stand in
# for the real ones, all on 127.0.0.1.
set -u
cmd=$1 service=$2 user_agent=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
work=$(mktemp -d /tmp/dorv-signin-e2e.XXXXXX)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
n=0

failed() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

# Starts the fake workspace for one case; sets $port and $case_dir.
start_workspace() {  # AUTHORIZE EXCHANGE
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  case_dir=$work/case$n
  mkdir -p "$case_dir/browser"
  "$python" "$here/fake_workspace.py" "$case_dir" "$1" "$2" >"$case_dir/port" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$case_dir/port" ] && break; sleep 0.05; done
  port=$(head -1 "$case_dir/port")
}

store_file() { find "$XDG_CONFIG_HOME" -name instances.json 2>/dev/null | head -1; }
store_digest() { local f; f=$(store_file); if [ -n "$f" ]; then sha256sum <"$f"; else echo none; fi; }
token_items() { secret-tool search --all service "$service" 2>&1 | grep -c '^attribute.account' ; }

# Runs one sign-in; sets $status, $out, $err.
sign_in() {  # BASE_URL [extra env assignments…]
  local base=$1; shift
  out=$(env -u COMPUTERNAME -u HOSTNAME PATH="$here:$PATH" FAKE_BROWSER_DIR="$case_dir/browser" "$@" \
        "$cmd" sign_in_hosted "$("$python" -c 'import json,sys; print(json.dumps({"baseUrl": sys.argv[1]}))' "$base")" \
        2>"$case_dir/stderr")
  status=$?
  err=$(cat "$case_dir/stderr")
}

# The secrets of the case never reach the runner's output.
check_no_secrets() {
  local secrets
  secrets=$("$python" - "$case_dir" <<'PY'
import json, os, sys, urllib.parse
d = sys.argv[1]
s = json.load(open(os.path.join(d, "secrets.json")))
values = [s["code"], s["token"]]
try:
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(open(os.path.join(d, "browser", "opened")).read()).query)
    values.append(q["state"][0])
except (OSError, KeyError):
    pass
for line in open(os.path.join(d, "requests.jsonl")) if os.path.exists(os.path.join(d, "requests.jsonl")) else []:
    r = json.loads(line)
    if r["method"] == "POST":
        values.append(json.loads(r["body"]).get("verifier", ""))
print("\n".join(v for v in values if v))
PY
)
  while IFS= read -r secret; do
    [ -z "$secret" ] && continue
    case "$out$err" in *"$secret"*) failed "a secret appears in the output";; esac
  done <<<"$secrets"
}

exchanges() { local c; c=$(grep -c '"method": "POST"' "$case_dir/requests.jsonl" 2>/dev/null); echo "${c:-0}"; }

expect_failure() {  # TEXT (a pattern: "?*" stands for any detail)
  if [ "$status" != 1 ] || [[ "$err" != $1 ]]; then failed "status $status, stderr '$err', want '$1'"; fi
  [ -z "$out" ] || failed "unexpected stdout '$out'"
  [ "$(store_digest)" = "$before_store" ] || failed "the store changed"
  [ "$(token_items)" = "$before_tokens" ] || failed "the keychain changed"
  check_no_secrets
}

begin() {  # NAME
  case_name=$1
  n=$((n + 1))
  before_store=$(store_digest)
  before_tokens=$(token_items)
}

finish() { [ "$failures" = "$1" ] && echo "ok   $case_name"; }

# --- success, with the proof key checked by the workspace ---------------------
begin "signs in and saves a hosted instance with its token"; f0=$failures
start_workspace ok granted
sign_in "http://127.0.0.1:$port/team" HOSTNAME=" my box "
if [ "$status" != 0 ]; then failed "status $status, stderr '$err'"; else
  "$python" - "$out" "$port" <<'PY' || failed "the answered store is wrong: $out"
import json, re, sys
store = json.loads(sys.argv[1], object_pairs_hook=lambda p: p)
assert [k for k, _ in store] == ["instances", "selectedId"] and dict(store)["selectedId"] is None
last = dict(store)["instances"][-1]
assert [k for k, _ in last] == ["id", "name", "url", "kind", "hasToken"], last
last = dict(last)
assert re.fullmatch(r"[0-9a-f]{16}", last["id"]), last
assert last["name"] == "Acme Tools" and last["kind"] == "hosted" and last["hasToken"] is True
assert last["url"] == f"http://127.0.0.1:{sys.argv[2]}/team/dorv.json"
PY
  id=$("$python" -c 'import json,sys; print(json.loads(sys.argv[1])["instances"][-1]["id"])' "$out")
  token=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$case_dir/secrets.json")
  [ "$(secret-tool lookup service "$service" account "$id")" = "$token" ] || failed "the token is not in the keychain"
  grep -rqF "$token" "$HOME" "$XDG_CONFIG_HOME" "$work"/case*/browser 2>/dev/null && failed "the token was written to a file"
  [ "$(exchanges)" = 1 ] || failed "expected one exchange, got $(exchanges)"
  "$python" - "$case_dir" "$port" "$user_agent" <<'PY' || failed "the wire protocol is wrong"
import json, os, sys
d, port, agent = sys.argv[1], sys.argv[2], sys.argv[3]
opened = open(os.path.join(d, "browser", "opened")).read()
prefix = f"http://127.0.0.1:{port}/team/apps/authorize?callback=http%3A%2F%2F127.0.0.1%3A"
assert opened.startswith(prefix), opened
rest = opened[len(prefix):]
cb_port, _, rest = rest.partition("&challenge=")
assert cb_port.isdigit(), opened
challenge, _, rest = rest.partition("&state=")
state, _, device = rest.partition("&device=")
assert len(challenge) == 43 and len(state) == 32 and device == "%20my%20box%20", opened
post = [json.loads(l) for l in open(os.path.join(d, "requests.jsonl")) if '"POST"' in l][0]
assert post["path"] == "/team/apps/exchange", post
h = {k.lower(): v for k, v in post["headers"].items()}
assert h["content-type"] == "application/json" and h["user-agent"] == agent, h
assert "authorization" not in h, h
body = json.loads(post["body"], object_pairs_hook=lambda p: p)
assert [k for k, _ in body] == ["code", "verifier"], body
assert len(dict(body)["verifier"]) == 64, body
page = open(os.path.join(d, "browser", "page"), "rb").read()
assert page.startswith(b"HTTP/1.1 200 OK\r\n") and b"<b>Signed in</b>" in page, page
PY
fi
check_no_secrets
finish "$f0"

begin "trailing slashes and extra members in the answer"; f0=$failures
start_workspace ok extra-members
sign_in "http://127.0.0.1:$port/team///"
[ "$status" = 0 ] || failed "status $status, stderr '$err'"
grep -q "^http://127.0.0.1:$port/team/apps/authorize?callback=" "$case_dir/browser/opened" || failed "authorize address: $(cat "$case_dir/browser/opened")"
grep -q '"path": "/team/apps/exchange"' "$case_dir/requests.jsonl" || failed "exchange path"
finish "$f0"

# --- the browser's answer -----------------------------------------------------
for spec in "denied|Sign-in was cancelled.|Cancelled" \
            "refused|The workspace refused the sign-in: temporarily_unavailable|Cancelled" \
            "forged-refusal|The sign-in answer did not match the request, so it was discarded.|Cancelled" \
            "state-case|The sign-in answer did not match the request, so it was discarded.|Signed in" \
            "no-query|The sign-in answer did not match the request, so it was discarded.|That did not work" \
            "no-code|The browser came back without a sign-in code.|That did not work"; do
  IFS='|' read -r mode text title <<<"$spec"
  begin "callback $mode"; f0=$failures
  start_workspace "$mode" granted
  sign_in "http://127.0.0.1:$port/team"
  expect_failure "$text"
  [ "$(exchanges)" = 0 ] || failed "an exchange was sent"
  grep -qF "<b>$title</b>" "$case_dir/browser/page" || failed "page: $(cat "$case_dir/browser/page")"
  finish "$f0"
done

# --- the exchange -------------------------------------------------------------
for spec in "redirect|302" "bad-request|400"; do
  IFS='|' read -r mode code <<<"$spec"
  begin "exchange answered $code"; f0=$failures
  start_workspace ok "$mode"
  sign_in "http://127.0.0.1:$port/team"
  expect_failure "127.0.0.1:$port refused the sign-in ($code). The code may have expired; try again."
  [ "$(exchanges)" = 1 ] || failed "expected exactly one request, got $(exchanges)"
  finish "$f0"
done

begin "exchange unreachable"; f0=$failures
start_workspace ok granted
closed=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sign_in "http://127.0.0.1:$closed" FAKE_BROWSER_ACT_AS_WORKSPACE=1
expect_failure "could not reach 127.0.0.1:$closed: ?*"
finish "$f0"

for mode in no-workspace cut-off oversized; do
  begin "answer $mode"; f0=$failures
  start_workspace ok "$mode"
  sign_in "http://127.0.0.1:$port/team"
  expect_failure "The workspace's answer could not be read."
  finish "$f0"
done

begin "chart address in plain http to another host"; f0=$failures
start_workspace ok plain-http
sign_in "http://127.0.0.1:$port/team"
expect_failure "A workspace address must be https://. A token would otherwise cross the network in the clear."
finish "$f0"

# --- refused before anything starts -------------------------------------------
for spec in "http://10.0.0.2|A workspace address must be https://. A token would otherwise cross the network in the clear." \
            "http://LOCALHOST:1|A workspace address must be https://. A token would otherwise cross the network in the clear." \
            "HTTPS://host.invalid|A workspace address must start with https://" \
            "https://|That workspace address has no host." \
            "https:///|That workspace address has no host." \
            "https://?x|That workspace address has no host."; do
  IFS='|' read -r base text <<<"$spec"
  begin "refused address $base"; f0=$failures
  start_workspace ok granted
  sign_in "$base"
  expect_failure "$text"
  [ -e "$case_dir/browser/opened" ] && failed "the browser was started"
  finish "$f0"
done

begin "browser cannot be started"; f0=$failures
start_workspace ok granted
empty=$work/empty-path; mkdir -p "$empty"
out=$(env PATH="$empty" "$cmd" sign_in_hosted "{\"baseUrl\":\"http://127.0.0.1:$port/team\"}" 2>"$case_dir/stderr"); status=$?
err=$(cat "$case_dir/stderr")
expect_failure "could not open your browser: No such file or directory"
finish "$f0"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
