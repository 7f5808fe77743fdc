"""The instances sheet in the real application under Xvfb and openbox, driven
from the keyboard the way a user without a mouse would, its results read
where a user meets them: the status item's menu over D-Bus, the store file,
the keychain, and the page's console.

    DORV_APP=… DORV_PAGE_TEST=… DORV_TRAY_TESTS=… DORV_LOG_DIR=… \\
      desktop-session.sh --display [--keyring] -- python3 -m pytest sheet_app_test.py

With --keyring (a real Secret Service): an instance added by hand with a
token reads its loopback chart with that token, its readings reach the menu,
the token is in the keychain and in no file; removing it brings Demo back.
Without one: the hand form's failure reaches the page, and nothing is stored.
"""

import functools
import json
import os
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

sys.path.insert(0, os.environ["DORV_TRAY_TESTS"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from dbusmenu_reader import bus_name_of, layout  # noqa: E402
from whole_app import poll as poll_until  # noqa: E402
from whole_app import window_id  # noqa: E402

WAIT = 60.0  # WebKit starts slowly on a loaded machine
TOKEN = "tok-" + os.urandom(6).hex()
SERVICE = "app.dorv.instance-token"
KEYRING = os.environ.get("DORV_SESSION_KEYRING") == "1"
CONFIG = os.path.join(os.environ["XDG_CONFIG_HOME"], "app.dorv.desktop")
STORE = os.path.join(CONFIG, "instances.json")

if not os.environ.get("HOME", "").startswith("/tmp/dorv-session."):
    raise SystemExit("refusing to run outside a private session (tests/support/desktop-session.sh)")


poll = functools.partial(poll_until, timeout=WAIT, every=0.2)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "120", *names], check=True, timeout=30)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True, timeout=60)


@pytest.fixture(scope="module")
def window_manager():
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    yield
    wm.terminate()
    wm.wait(timeout=10)


@pytest.fixture(scope="module")
def chart_server():
    seen = []

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            seen.append(self.headers.get("Authorization"))
            body = json.dumps({
                "contract": 2,
                "instance": {"generated_at": "2026-03-01T08:05:00Z", "next_run_at": None, "runs_recorded": 3},
                "totals": [{"label": "packages", "value": 1}],
                "groups": [{"source": "npm", "state": "live", "answered_at": "2026-03-01T08:05:00Z", "readings": [
                    {"package": "box-cli", "metric": "30-day downloads", "state": "live", "value": 4127,
                     "delta": 12, "series": [1, 2, 3]}]}],
            }).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield "http://127.0.0.1:%d/dorv.json" % server.server_address[1], seen
    server.shutdown()


class App:
    def __init__(self, binary, name):
        self.log_path = os.path.join(os.environ["DORV_LOG_DIR"], name + ".log")
        self.proc = subprocess.Popen(["stdbuf", "-oL", binary], stdout=open(self.log_path, "w"),
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.bus_name = bus_name_of(self.proc.pid, timeout=WAIT)

    def title(self):
        return layout(self.bus_name)[0][0]

    def menu_becomes(self, accept):
        return poll(lambda: layout(self.bus_name)[0], accept)

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def open_sheet_and_reach_the_name_field(app):
    """From a fresh start on Demo: the identity menu, "Instances…", then Tab to the name field."""
    app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    win = window_id()
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=True, timeout=30)
    time.sleep(0.5)
    # Refresh button, identity summary: open the menu; "Instances…": open the sheet.
    keys("Tab", "Tab", "Return")
    keys("Tab", "Return")
    time.sleep(0.5)
    # The focus is on the selected row (Demo); then the appearance, the
    # workspace address, "Sign in", and the name field.
    keys("Tab", "Tab", "Tab", "Tab")


def keychain_items():
    out = subprocess.run(["secret-tool", "search", "--all", "service", SERVICE],
                         capture_output=True, text=True, timeout=30)
    return [line.split(" = ", 1)[1] for line in (out.stdout + out.stderr).splitlines()
            if line.startswith("attribute.account = ")]


def files_containing(text):
    hits = []
    for root in (os.environ["XDG_CONFIG_HOME"], os.environ["XDG_DATA_HOME"], os.environ["HOME"]):
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if text.encode() in f.read():
                            hits.append(path)
                except OSError:
                    pass
    return sorted(set(hits))


@pytest.mark.skipif(not KEYRING, reason="needs the session's Secret Service")
def test_add_by_hand_with_a_token_then_remove(window_manager, chart_server):
    url, seen = chart_server
    app = App(os.environ["DORV_APP"], "sheet-keychain")
    try:
        open_sheet_and_reach_the_name_field(app)
        type_text("  box on loopback ")
        keys("Tab")
        type_text(url)
        keys("Tab")
        type_text(TOKEN)
        keys("Return")

        got = app.menu_becomes(lambda items: items[0].startswith("box on loopback"))
        assert got[0].startswith("box on loopback \u00b7 last run "), got
        assert "box-cli   4,127   +12|off" in got
        assert seen and set(seen) == {"Bearer " + TOKEN}, "the chart is read with the token"
        with open(STORE) as f:
            store = json.load(f)
        [instance] = store["instances"]
        assert (instance["name"], instance["url"], instance["kind"], instance["hasToken"]) == \
            ("box on loopback", url, "selfHosted", True)
        assert store["selectedId"] == instance["id"]
        assert keychain_items() == [instance["id"]]
        assert files_containing(TOKEN) == [], "the token is in no file"

        # Back from the emptied token field to the instance's "Remove".
        keys(*["shift+Tab"] * 6)
        keys("Return")
        got = app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
        assert got[0].startswith("Demo \u00b7 last run "), got
        with open(STORE) as f:
            assert json.load(f) == {"instances": [], "selectedId": None}
        assert keychain_items() == []
    finally:
        app.stop()


@pytest.mark.skipif(KEYRING, reason="needs a session without a Secret Service")
def test_add_by_hand_without_a_keychain_says_why_and_stores_nothing(window_manager, chart_server):
    url, seen = chart_server
    app = App(os.environ["DORV_PAGE_TEST"], "sheet-no-keychain")
    try:
        open_sheet_and_reach_the_name_field(app)
        type_text("box")
        keys("Tab")
        type_text(url)
        keys("Tab")
        type_text(TOKEN)
        keys("Return")
        log = poll(app.log, lambda text: "could not save the instance:" in text, timeout=30)
        line = next(l for l in log.splitlines() if "could not save the instance:" in l)
        assert "could not save the instance: could not store the token: " in line, line
        assert TOKEN not in log
        assert not os.path.exists(STORE), "nothing is stored"
        assert app.title().startswith("Demo \u00b7 last run ")
        assert seen == []
        subprocess.run(["import", "-window", "root",
                        os.path.join(os.environ["DORV_LOG_DIR"], "sheet-no-keychain.png")], timeout=30)
    finally:
        app.stop()
