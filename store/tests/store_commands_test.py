"""The store commands as whole processes through dorv-cmd, inside a private
session (tests/support/desktop-session.sh): CTest runs the first test in a
session with a real Secret Service and the second in one without (-k). Each
is one story: every step builds on the store and keychain the steps before
it left."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

SERVICE = "app.dorv.instance-token"
SCHEMA = "app.dorv.InstanceToken"  # the label libsecret adds; never matched on
EMPTY = '{"instances":[],"selectedId":null}'
HERE = Path(__file__).resolve().parent


def items():
    """Every item in the Secret Service, as parsed JSON lines."""
    out = subprocess.run([sys.executable, str(HERE / "keyring_items.py")], capture_output=True,
                         text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def item(account, secret: bytes):
    return {"attributes": {"account": account, "service": SERVICE, "xdg:schema": SCHEMA},
            "secret": secret.hex()}


@pytest.fixture
def store(private_session, dorv_cmd):
    config = private_session["config"] / "app.dorv.desktop"
    file = config / "instances.json"

    class Store:
        def ok(self, want, *args):
            done = dorv_cmd.run(*args)
            assert (done.returncode, done.stdout.rstrip("\n")) == (0, want), done.stderr
        def failure(self, want, *args):
            done = dorv_cmd.run(*args)
            assert (done.returncode, done.stdout, done.stderr.rstrip("\n")) == (1, "", want)
        def run(self, *args):
            return dorv_cmd.run(*args)
        def no_token_in_files(self, *needles):
            for path in private_session["config"].rglob("*"):
                if path.is_file():
                    data = path.read_bytes()
                    for needle in needles:
                        assert needle.encode() not in data, f"{needle!r} found in {path}"
    s = Store()
    s.config, s.file, s.dorv_cmd = config, file, dorv_cmd
    return s


def test_with_a_secret_service(store):
    store.ok(EMPTY, "list_instances")
    assert store.config.is_dir() and not any(store.config.iterdir()), "directory created, no file"

    # Token bytes are stored unchanged: spaces, tab, non-ASCII, no scheme.
    store.ok('{"instances":[{"id":"a","name":"Box ü","url":"http://box.example/dorv.json",'
             '"kind":"selfHosted","hasToken":true}],"selectedId":null}',
             "save_instance", '{"instance":{"id":"a","name":"Box ü","url":'
             '"http://box.example/dorv.json"},"token":" s3cr\\u00e9t\\ttoken "}')
    secret = " s3crét\ttoken ".encode()
    assert items() == [item("a", secret)], "one item under service and account"
    looked_up = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "account", "a"],
                               capture_output=True).stdout
    assert looked_up == secret, "secret-tool finds it"
    assert store.file.read_text() == """{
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
}"""

    # Re-saving replaces the secret in place; a second id gets its own item.
    store.ok('{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":true}],'
             '"selectedId":null}', "save_instance", '{"instance":{"id":"a","name":"A"},"token":"second"}')
    store.run("save_instance", '{"instance":{"id":"b","name":"B","kind":"hosted"},"token":"tb\\u0000x"}')
    assert items() == [item("a", b"second"), item("b", b"tb\0x")], "two independent items"

    # Without a token argument the keychain is untouched and hasToken is as sent.
    both = ('{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false},'
            '{"id":"b","name":"B","url":"","kind":"hosted","hasToken":true}],"selectedId":null}')
    store.ok(both, "save_instance", '{"instance":{"id":"a","name":"A","hasToken":false},"token":null}')
    assert items() == [item("a", b"second"), item("b", b"tb\0x")], "token null leaves the item"

    # An empty token forgets the item, even twice.
    for _ in range(2):
        store.ok(both, "save_instance", '{"instance":{"id":"a","name":"A","hasToken":true},"token":""}')
    assert items() == [item("b", b"tb\0x")], "only b's item is left"

    # An empty id with a token is refused before the keychain; nothing changes.
    before = store.file.read_bytes()
    store.failure("keychain unavailable: Attribute user is invalid: cannot be empty",
                  "save_instance", '{"instance":{"id":"","name":"E"},"token":"t"}')
    assert store.file.read_bytes() == before, "file unchanged"
    assert items() == [item("b", b"tb\0x")], "no item for the empty id"

    # Deleting forgets only this service's item for that account.
    for label, service, account, secret in [("other", "other.service", "b", b"theirs"),
                                            ("ghost", SERVICE, "ghost", b"ghost")]:
        subprocess.run(["secret-tool", "store", "--label", label, "service", service,
                        "account", account], input=secret, check=True)
    store.run("select_instance", '{"id":"b"}')
    only_a = ('{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false}],'
              '"selectedId":null}')
    store.ok(only_a, "delete_instance", '{"id":"b"}')
    store.ok(only_a, "delete_instance", '{"id":"ghost"}')
    left = items()
    assert any(i["attributes"].get("service") == "other.service" and
               i["attributes"].get("account") == "b" for i in left), "other service's item kept"
    assert not any(i["attributes"].get("service") == SERVICE for i in left), "our items are gone"
    store.ok(EMPTY, "delete_instance", '{"id":"a"}')

    store.no_token_in_files("s3cr", "second", "tb", "theirs")


def test_with_a_secret_service_but_no_library_to_reach_it(store, tmp_path):
    # The keychain's library is loaded on first use: one the loader cannot use
    # stands in for a missing one. Storing fails plainly and leaves the store.
    (tmp_path / "libsecret-1.so.0").write_bytes(b"")
    env = dict(os.environ, LD_LIBRARY_PATH=str(tmp_path))
    before = store.file.read_bytes() if store.file.exists() else None
    done = store.dorv_cmd.run("save_instance", '{"instance":{"id":"nolib","name":"N"},"token":"t0ken"}',
                              env=env)
    prefix = ("could not store the token: Platform secure storage failure: "
              "the Secret Service library could not be loaded: ")
    assert (done.returncode, done.stdout) == (1, ""), done.stderr
    assert done.stderr.startswith(prefix) and "libsecret-1.so.0" in done.stderr, done.stderr
    assert (store.file.read_bytes() if store.file.exists() else None) == before
    # Commands that never touch the keychain do not need it.
    assert store.dorv_cmd.run("list_instances", env=env).returncode == 0


def test_without_a_secret_service(store):
    store.ok(EMPTY, "list_instances")
    done = store.run("save_instance", '{"instance":{"id":"a","name":"A"},"token":"t0ken"}')
    prefix = "could not store the token: Platform secure storage failure: "
    assert done.returncode == 1 and done.stderr.startswith(prefix) and \
        len(done.stderr.rstrip("\n")) > len(prefix), done.stderr
    # (The empty lock file that orders changes between processes may remain.)
    assert not store.file.exists()
    assert [p.name for p in store.config.iterdir() if p.name != "instances.json.lock"] == []

    only_a = ('{"instances":[{"id":"a","name":"A","url":"","kind":"selfHosted","hasToken":false}],'
              '"selectedId":null}')
    store.ok(only_a, "save_instance", '{"instance":{"id":"a","name":"A"}}')
    before = store.file.read_bytes()
    done = store.run("save_instance", '{"instance":{"id":"a","name":"changed"},"token":"t0ken"}')
    assert done.returncode == 1 and store.file.read_bytes() == before, "failed store leaves the file"
    # Forgetting fails too, and is ignored.
    store.ok(only_a, "save_instance", '{"instance":{"id":"a","name":"A","hasToken":true},"token":""}')
    store.ok(EMPTY, "delete_instance", '{"id":"a"}')
    store.no_token_in_files("t0ken")
