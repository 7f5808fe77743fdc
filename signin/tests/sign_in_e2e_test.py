"""Hosted sign-in as a whole process, the way the page sees it. Runs inside
tests/support/desktop-session.sh --keyring. A fake workspace
(fake_workspace.py) and a fake browser (./xdg-open, first on PATH) stand in
for the real ones, all on 127.0.0.1. Every failure leaves the store and the
keychain as they were and shows no secret."""

import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import urllib.parse
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
IN_THE_CLEAR = ("A workspace address must be https://. A token would otherwise cross the network "
                "in the clear.")
NOT_MATCHED = "The sign-in answer did not match the request, so it was discarded."


@pytest.fixture(scope="module")
def settings(build_dir):
    """The token service and User-Agent of this build, from its settings header."""
    header = (Path(build_dir) / "generated" / "dorv" / "settings.hpp").read_text()
    value = lambda name: re.search(name + r' = "([^"]*)"', header).group(1)
    return {"service": value("token_service"), "user_agent": "dorv-desktop/" + value("version")}


class Case:
    """One sign-in against a fresh fake workspace."""

    def __init__(self, work, dorv_cmd, service, authorize, exchange):
        self.dir, self.dorv_cmd, self.service = work, dorv_cmd, service
        (work / "browser").mkdir(parents=True)
        self.workspace = subprocess.Popen(
            [sys.executable, str(HERE / "fake_workspace.py"), str(work), authorize, exchange],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.workspace.stdout.readline())
        self.before = (self.store_digest(), self.token_items())

    def store_digest(self):
        found = list(Path(os.environ["XDG_CONFIG_HOME"]).rglob("instances.json"))
        return hashlib.sha256(found[0].read_bytes()).hexdigest() if found else None

    def token_items(self):
        out = subprocess.run(["secret-tool", "search", "--all", "service", self.service],
                             capture_output=True, text=True)
        return (out.stdout + out.stderr).count("attribute.account")

    def sign_in(self, base, path=None, **env):
        environment = {k: v for k, v in os.environ.items() if k not in ("COMPUTERNAME", "HOSTNAME")}
        environment.update(PATH=path or f"{HERE}:{os.environ['PATH']}",
                           FAKE_BROWSER_DIR=str(self.dir / "browser"), **env)
        self.done = self.dorv_cmd.run("sign_in_hosted", json.dumps({"baseUrl": base}),
                                      env=environment, timeout=120)
        return self.done

    def requests(self):
        log = self.dir / "requests.jsonl"
        return [json.loads(l) for l in log.read_text().splitlines()] if log.exists() else []

    def exchanges(self):
        return [r for r in self.requests() if r["method"] == "POST"]

    def browser(self, name):
        path = self.dir / "browser" / name
        return path.read_bytes() if path.exists() else None

    def secrets(self):
        s = json.loads((self.dir / "secrets.json").read_text())
        values = [s["code"], s["token"]]
        opened = self.browser("opened")
        if opened:
            state = urllib.parse.parse_qs(urllib.parse.urlsplit(opened.decode()).query).get("state")
            values += state or []
        values += [json.loads(r["body"]).get("verifier", "") for r in self.exchanges()]
        return [v for v in values if v]

    def assert_no_secrets_shown(self):
        for secret in self.secrets():
            assert secret not in self.done.stdout + self.done.stderr, "a secret appears in the output"

    def assert_failed(self, text):
        """`text` may end in "?*": any non-empty detail."""
        err = self.done.stderr.rstrip("\n")
        assert self.done.returncode == 1 and self.done.stdout == "", (self.done.returncode, err)
        if text.endswith("?*"):
            assert err.startswith(text[:-2]) and len(err) > len(text) - 2, err
        else:
            assert err == text
        assert (self.store_digest(), self.token_items()) == self.before, "the store or keychain changed"
        self.assert_no_secrets_shown()

    def close(self):
        self.workspace.kill()
        self.workspace.wait()


@pytest.fixture
def workspace(tmp_path, dorv_cmd, private_session, settings):
    cases = []

    def start(authorize="ok", exchange="granted"):
        cases.append(Case(tmp_path / f"case{len(cases)}", dorv_cmd, settings["service"],
                          authorize, exchange))
        return cases[-1]
    yield start
    for case in cases:
        case.close()


def test_signs_in_and_saves_a_hosted_instance_with_its_token(workspace, settings, private_session,
                                                             tmp_path):
    case = workspace("ok", "granted")
    done = case.sign_in(f"http://127.0.0.1:{case.port}/team", HOSTNAME=" my box ")
    assert done.returncode == 0, done.stderr
    pairs = lambda p: p
    store = json.loads(done.stdout, object_pairs_hook=pairs)
    assert [k for k, _ in store] == ["instances", "selectedId"] and dict(store)["selectedId"] is None
    last = dict(store)["instances"][-1]
    assert [k for k, _ in last] == ["id", "name", "url", "kind", "hasToken"], last
    last = dict(last)
    assert re.fullmatch(r"[0-9a-f]{16}", last["id"]), last
    assert (last["name"], last["kind"], last["hasToken"]) == ("Acme Tools", "hosted", True)
    assert last["url"] == f"http://127.0.0.1:{case.port}/team/dorv.json"

    token = json.loads((case.dir / "secrets.json").read_text())["token"]
    kept = subprocess.run(["secret-tool", "lookup", "service", settings["service"], "account",
                           last["id"]], capture_output=True, text=True).stdout
    assert kept == token, "the token is not in the keychain"
    for root in (private_session["home"], private_session["config"], case.dir / "browser"):
        for path in Path(root).rglob("*"):
            if path.is_file() and path.name != "secrets.json":
                assert token.encode() not in path.read_bytes(), f"the token was written to {path}"

    # The wire protocol.
    assert len(case.exchanges()) == 1
    opened = case.browser("opened").decode()
    prefix = f"http://127.0.0.1:{case.port}/team/apps/authorize?callback=http%3A%2F%2F127.0.0.1%3A"
    assert opened.startswith(prefix), opened
    callback_port, _, rest = opened[len(prefix):].partition("&challenge=")
    assert callback_port.isdigit(), opened
    challenge, _, rest = rest.partition("&state=")
    state, _, device = rest.partition("&device=")
    assert (len(challenge), len(state), device) == (43, 32, "%20my%20box%20"), opened
    post = case.exchanges()[0]
    assert post["path"] == "/team/apps/exchange", post
    headers = {k.lower(): v for k, v in post["headers"].items()}
    assert headers["content-type"] == "application/json"
    assert headers["user-agent"] == settings["user_agent"]
    assert "authorization" not in headers
    body = json.loads(post["body"], object_pairs_hook=pairs)
    assert [k for k, _ in body] == ["code", "verifier"] and len(dict(body)["verifier"]) == 64, body
    page = case.browser("page")
    assert page.startswith(b"HTTP/1.1 200 OK\r\n") and b"<b>Signed in</b>" in page, page
    case.assert_no_secrets_shown()


def test_trailing_slashes_and_extra_members_in_the_answer(workspace):
    case = workspace("ok", "extra-members")
    done = case.sign_in(f"http://127.0.0.1:{case.port}/team///")
    assert done.returncode == 0, done.stderr
    assert case.browser("opened").decode().startswith(
        f"http://127.0.0.1:{case.port}/team/apps/authorize?callback=")
    assert [r["path"] for r in case.exchanges()] == ["/team/apps/exchange"]


@pytest.mark.parametrize("mode, text, title", [
    ("denied", "Sign-in was cancelled.", "Cancelled"),
    ("refused", "The workspace refused the sign-in: temporarily_unavailable", "Cancelled"),
    ("forged-refusal", NOT_MATCHED, "Cancelled"),
    ("state-case", NOT_MATCHED, "Signed in"),
    ("no-query", NOT_MATCHED, "That did not work"),
    ("no-code", "The browser came back without a sign-in code.", "That did not work"),
])
def test_the_browsers_answer(workspace, mode, text, title):
    case = workspace(mode, "granted")
    case.sign_in(f"http://127.0.0.1:{case.port}/team")
    case.assert_failed(text)
    assert case.exchanges() == [], "an exchange was sent"
    assert f"<b>{title}</b>".encode() in case.browser("page")


@pytest.mark.parametrize("mode, code", [("redirect", 302), ("bad-request", 400)])
def test_exchange_refused(workspace, mode, code):
    case = workspace("ok", mode)
    case.sign_in(f"http://127.0.0.1:{case.port}/team")
    case.assert_failed(f"127.0.0.1:{case.port} refused the sign-in ({code}). "
                       "The code may have expired; try again.")
    assert len(case.exchanges()) == 1, "the exchange was sent again or followed"


def test_exchange_unreachable(workspace):
    case = workspace("ok", "granted")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        closed = s.getsockname()[1]
    case.sign_in(f"http://127.0.0.1:{closed}", FAKE_BROWSER_ACT_AS_WORKSPACE="1")
    case.assert_failed(f"could not reach 127.0.0.1:{closed}: ?*")


@pytest.mark.parametrize("mode", ["no-workspace", "cut-off", "oversized"])
def test_unreadable_answer(workspace, mode):
    case = workspace("ok", mode)
    case.sign_in(f"http://127.0.0.1:{case.port}/team")
    case.assert_failed("The workspace's answer could not be read.")


def test_chart_address_in_plain_http_to_another_host(workspace):
    case = workspace("ok", "plain-http")
    case.sign_in(f"http://127.0.0.1:{case.port}/team")
    case.assert_failed(IN_THE_CLEAR)


@pytest.mark.parametrize("base, text", [
    ("http://10.0.0.2", IN_THE_CLEAR),
    ("http://LOCALHOST:1", IN_THE_CLEAR),
    ("HTTPS://host.invalid", "A workspace address must start with https://"),
    ("https://", "That workspace address has no host."),
    ("https:///", "That workspace address has no host."),
    ("https://?x", "That workspace address has no host."),
])
def test_refused_before_anything_starts(workspace, base, text):
    case = workspace("ok", "granted")
    case.sign_in(base)
    case.assert_failed(text)
    assert case.browser("opened") is None, "the browser was started"


def test_browser_cannot_be_started(workspace, tmp_path):
    case = workspace("ok", "granted")
    empty = tmp_path / "empty-path"
    empty.mkdir()
    case.sign_in(f"http://127.0.0.1:{case.port}/team", path=str(empty))
    case.assert_failed("could not open your browser: No such file or directory")
