"""Secrets of the process, seen from outside it: dorv-cmd takes a token on
standard input (never on its command line) and it reaches the chart request
through the real keychain; no TLS session keys are written for SSLKEYLOGFILE;
and the process cannot be inspected by another process of its user.

Run inside desktop-session.sh --keyring, with DORV_CMD and DORV_SOURCE_DIR set.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

import pytest

DORV_CMD = os.environ["DORV_CMD"]
SOURCE = os.environ["DORV_SOURCE_DIR"]


@pytest.fixture(scope="module")
def servers():
    work = tempfile.mkdtemp(prefix="dorv-secrets-")
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tests/support/loopback_server.py"), work],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ports = json.loads(proc.stdout.readline())
    yield work, ports
    proc.kill()
    proc.wait()
    shutil.rmtree(work, ignore_errors=True)


def requests(work):
    with open(os.path.join(work, "requests.jsonl")) as log:
        return [json.loads(line) for line in log]


def cmd(*args, stdin=None, env=None):
    return subprocess.run([DORV_CMD, *args], input=stdin, capture_output=True, text=True,
                          timeout=60, env=env)


def test_a_token_given_on_standard_input_reaches_the_request(servers):
    work, ports = servers
    url = "http://127.0.0.1:%d/chart" % ports["http"]
    token = "t0ken-from-stdin " + os.urandom(4).hex()
    saved = cmd("save_instance", "-", stdin=json.dumps(
        {"instance": {"id": "box", "name": "Box", "url": url}, "token": token}))
    assert saved.returncode == 0, saved.stderr
    assert json.loads(saved.stdout)["instances"][0]["hasToken"] is True
    fetched = cmd("fetch_chart", json.dumps({"url": url, "instanceId": "box"}))
    assert fetched.returncode == 0, fetched.stderr
    auth = [v for k, v in requests(work)[-1]["headers"] if k.lower() == "authorization"]
    assert auth == ["Bearer " + token]

    refused = cmd("select_instance", "-", stdin="not json")
    assert refused.returncode == 2 and "JSON-ARGS must be a JSON object" in refused.stderr


def test_no_tls_session_keys_are_written(servers):
    _, ports = servers
    keylog = os.path.join(tempfile.mkdtemp(prefix="dorv-keylog-"), "keys")
    env = dict(os.environ, SSLKEYLOGFILE=keylog)
    # The handshake happens (the certificate is then refused): a TLS library
    # that honoured the variable would have logged its secrets by now.
    fetched = cmd("fetch_chart", json.dumps(
        {"url": "https://127.0.0.1:%d/chart" % ports["self_signed"], "instanceId": "none"}), env=env)
    assert fetched.stderr.strip() == "127.0.0.1 could not be reached."
    assert not os.path.exists(keylog) or os.path.getsize(keylog) == 0
    shutil.rmtree(os.path.dirname(keylog))


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("setpriv"),
                    reason="needs root to run the process as another user")
def test_the_process_cannot_be_inspected_by_its_user(servers):
    _, ports = servers
    home = tempfile.mkdtemp(prefix="dorv-nobody-")
    os.chmod(home, 0o777)
    env = dict(os.environ, XDG_CONFIG_HOME=home, HOME=home)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    # A read of the silent server keeps the process alive for a while.
    proc = subprocess.Popen(
        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", DORV_CMD, "fetch_chart",
         json.dumps({"url": "http://127.0.0.1:%d/" % ports["silent"], "instanceId": "x"})],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        owner = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open("/proc/%d/comm" % proc.pid) as f:
                started = f.read().strip() == "dorv-cmd"
            if started:
                time.sleep(0.3)
                owner = os.stat("/proc/%d/environ" % proc.pid).st_uid
                break
            time.sleep(0.05)
        # A dumpable process's /proc files belong to its user; a non-dumpable
        # one's to root, so its user's other processes cannot read them.
        assert owner == 0
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
