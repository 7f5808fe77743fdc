#!/usr/bin/env bash
# The store commands as whole processes through dorv-cmd, inside a private
# session (tests/support/desktop-session.sh) with a real Secret Service
# ("keyring") or with none at all ("none").
#
#   store_commands_test.sh DORV_CMD keyring|none
set -u
cmd=$1 mode=$2
here=$(cd "$(dirname "$0")" && pwd)
service=app.dorv.instance-token
schema=app.dorv.InstanceToken  # the label libsecret adds; never matched on
config="$XDG_CONFIG_HOME/app.dorv.desktop"
file="$config/instances.json"
failures=0

case "$HOME" in /tmp/dorv-session.*) ;; *) echo "refusing to run outside a private session" >&2; exit 2 ;; esac

pass() { echo "ok   $1"; }
flunk() { echo "FAIL $1"; failures=$((failures + 1)); }

# run ARGS…: sets $out, $err, $status.
run() {
  out=$("$cmd" "$@" 2>"$config.err"); status=$?
  err=$(cat "$config.err"); rm -f "$config.err"
}
expect_ok() {  # name expected-stdout -- args…
  local name=$1 want=$2; shift 3
  run "$@"
  if [ "$status" = 0 ] && [ "$out" = "$want" ]; then pass "$name"; else
    flunk "$name: status $status, stdout '$out', stderr '$err'"; fi
}
expect_failure() {  # name expected-stderr -- args…
  local name=$1 want=$2; shift 3
  run "$@"
  if [ "$status" = 1 ] && [ "$err" = "$want" ] && [ -z "$out" ]; then pass "$name"; else
    flunk "$name: status $status, stdout '$out', stderr '$err'"; fi
}
# Every item in the Secret Service, one JSON line each.
items() { /usr/bin/python3 "$here/keyring_items.py" 2>/dev/null; }
item() {  # account secret-bytes-as-printf-format → the line items() prints for it
  printf '{"attributes": {"account": "%s", "service": "%s", "xdg:schema": "%s"}, "secret": "%s"}' \
    "$1" "$service" "$schema" "$(printf "$2" | od -An -v -tx1 | tr -d ' \n')"
}
expect_items() {  # name expected-lines
  local got; got=$(items)
  if [ "$got" = "$2" ]; then pass "$1"; else flunk "$1: keyring holds
$got
wanted
$2"; fi
}
expect_file() {  # name expected-bytes
  if [ -f "$file" ] && [ "$(cat "$file"; echo x)" = "$2x" ]; then pass "$1"; else
    flunk "$1: file is '$(cat "$file" 2>&1)'"; fi
}
# No token ever reaches a file under the configuration directory.
expect_no_token_in_files() {  # name fixed-string…
  local name=$1; shift
  for needle in "$@"; do
    if grep -rqF -- "$needle" "$XDG_CONFIG_HOME"; then flunk "$name: '$needle' found in a file"; return; fi
  done
  pass "$name"
}

empty='{"instances":[],"selectedId":null}'

if [ "$mode" = keyring ]; then
  expect_ok "list with no file" "$empty" -- list_instances
  [ -d "$config" ] && [ -z "$(ls -A "$config")" ] && pass "directory created, no file" || flunk "directory created, no file"

  # Token bytes are stored unchanged: spaces, tab, non-ASCII, no scheme.
  expect_ok "save with token" \
    '{"instances":[{"id":"a","name":"Box ü","url":"http://box.example/dorv.json","kind":"selfHosted","hasToken":true}],"selectedId":null}' \
    -- save_instance '{"instance":{"id":"a","name":"Box ü","url":"http://box.example/dorv.json"},"token":" s3cr\u00e9t\ttoken "}'
  expect_items "one item under service and account" "$(item a ' s3cr\303\251t\ttoken ')"
  got=$(secret-tool lookup service "$service" account a | od -An -v -tx1 | tr -d ' \n')
  [ "$got" = "$(printf ' s3cr\303\251t\ttoken ' | od -An -v -tx1 | tr -d ' \n')" ] && pass "secret-tool finds it" || flunk "secret-tool finds it: $got"
  expect_file "file bytes" '{
  "instances": [
    {
      "id": "a",
      "name": "Box ü",
      "url": "http://box.example/dorv.json",
      "kind": "selfHosted",
      "hasToken": true
    }
  ],
  "selectedId": null
}'

  # Re-saving replaces the secret in place; a second id gets its own item.
  expect_ok "re-save with token" \
    '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":true}],"selectedId":null}' \
    -- save_instance '{"instance":{"id":"a","name":"A"},"token":"second"}'
  run save_instance '{"instance":{"id":"b","name":"B","kind":"hosted"},"token":"tb\u0000x"}'
  expect_items "two independent items" "$(item a second)
$(item b 'tb\000x')"

  # Without a token argument the keychain is untouched and hasToken is as sent.
  expect_ok "token absent keeps hasToken" \
    '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false},{"id":"b","name":"B","url":"","kind":"hosted","hasToken":true}],"selectedId":null}' \
    -- save_instance '{"instance":{"id":"a","name":"A","hasToken":false},"token":null}'
  expect_items "token null leaves the item" "$(item a second)
$(item b 'tb\000x')"

  # An empty token forgets the item, even twice.
  for round in 1 2; do
    expect_ok "empty token forgets ($round)" \
      '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false},{"id":"b","name":"B","url":"","kind":"hosted","hasToken":true}],"selectedId":null}' \
      -- save_instance '{"instance":{"id":"a","name":"A","hasToken":true},"token":""}'
  done
  expect_items "only b's item is left" "$(item b 'tb\000x')"

  # An empty id with a token is refused before the keychain; nothing changes.
  before=$(cat "$file")
  expect_failure "empty id with token" "keychain unavailable: Attribute user is invalid: cannot be empty" \
    -- save_instance '{"instance":{"id":"","name":"E"},"token":"t"}'
  [ "$(cat "$file")" = "$before" ] && pass "file unchanged" || flunk "file unchanged"
  expect_items "no item for the empty id" "$(item b 'tb\000x')"

  # Deleting forgets only this service's item for that account.
  printf 'theirs' | secret-tool store --label other service other.service account b
  printf 'ghost' | secret-tool store --label ghost service "$service" account ghost
  run select_instance '{"id":"b"}'
  expect_ok "delete the selected instance" \
    '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false}],"selectedId":null}' \
    -- delete_instance '{"id":"b"}'
  expect_ok "delete an unknown id" \
    '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false}],"selectedId":null}' \
    -- delete_instance '{"id":"ghost"}'
  got=$(items)
  case "$got" in *'"account": "b", "service": "other.service"'*) pass "other service's item kept" ;; *) flunk "other service's item kept: $got" ;; esac
  case "$got" in *"$service"*) flunk "our items are gone: $got" ;; *) pass "our items are gone" ;; esac
  expect_ok "delete with no item at all" \
    '{"instances":[],"selectedId":null}' -- delete_instance '{"id":"a"}'

  expect_no_token_in_files "tokens never in files" "s3cr" "second" "tb" "theirs"
else
  # No Secret Service on the bus: storing fails and nothing is written.
  expect_ok "list without a keyring" "$empty" -- list_instances
  run save_instance '{"instance":{"id":"a","name":"A"},"token":"t0ken"}'
  case "$err" in
    "could not store the token: Platform secure storage failure: "?*) [ $status = 1 ] && pass "store fails: $err" || flunk "store fails: status $status" ;;
    *) flunk "store fails: status $status, stderr '$err'" ;;
  esac
  # (The empty lock file that orders changes between processes may remain.)
  [ ! -e "$file" ] && [ -z "$(ls -A "$config" | grep -vx 'instances.json.lock')" ] && pass "nothing written" || flunk "nothing written: $(ls -A "$config")"

  expect_ok "save without token still works" \
    '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false}],"selectedId":null}' \
    -- save_instance '{"instance":{"id":"a","name":"A"}}'
  before=$(cat "$file")
  run save_instance '{"instance":{"id":"a","name":"changed"},"token":"t0ken"}'
  [ $status = 1 ] && [ "$(cat "$file")" = "$before" ] && pass "failed store leaves the file" || flunk "failed store leaves the file"
  # Forgetting fails too, and is ignored.
  expect_ok "empty token without keyring" \
    '{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false}],"selectedId":null}' \
    -- save_instance '{"instance":{"id":"a","name":"A","hasToken":true},"token":""}'
  expect_ok "delete without keyring" "$empty" -- delete_instance '{"id":"a"}'
  expect_no_token_in_files "token never in files" "t0ken"
fi

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
