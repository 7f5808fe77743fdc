"""The real application under Xvfb on a chart whose texts are hostile:
markup, script, right-to-left overrides, NULs and a 1 MB name, in package
names, sources, metrics and notes, and in the instance's name. The status
item's menu shows every text literally, the window keeps showing the page,
and the page stays responsive: "Read the chart" reads and redraws again.

Run inside desktop-session.sh --display, with DORV, TRAY_TESTS and LOG_DIR set.
"""
import functools
import json
import os
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

DORV, TRAY_TESTS, LOG_DIR = os.environ["DORV"], os.environ["TRAY_TESTS"], os.environ["LOG_DIR"]
sys.path.insert(0, TRAY_TESTS)
from dbusmenu_reader import COMMANDS, bus_name_of, click, layout  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from whole_app import poll as poll_until  # noqa: E402

WAIT = 90.0
MARKUP = '<img src=x onerror="document.title=1"><script>alert(1)</script><style>*{display:none}</style>'
RTL = "abc\u202edcba\u202c-\u2067x\u2069"
HUGE = "w" * (1 << 20)
NAME = "<b>box</b> &amp; \u202eboB"
PACKAGES = [MARKUP, RTL, "nul\u0000after", HUGE, "plain"]


def chart(number):
    def reading(package, value):
        return {"package": package, "metric": MARKUP + " downloads", "state": "live",
                "value": value, "delta": 5, "series": [1, 2, 3], "note": MARKUP + RTL}
    return {
        "contract": 2,
        "instance": {"name": MARKUP, "generated_at": "2026-03-01T08:05:00Z",
                     "next_run_at": None, "runs_recorded": number},
        "totals": [{"label": MARKUP, "value": 8}],
        "groups": [{"source": MARKUP + RTL + "\u0000", "state": "live",
                    "answered_at": "2026-03-01T08:05:00Z", "note": MARKUP,
                    "readings": [reading(p, 100 * number + i) for i, p in enumerate(PACKAGES)]}],
    }


poll = functools.partial(poll_until, timeout=WAIT, every=0.2)


@pytest.fixture
def chart_server():
    requests = []

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            requests.append(self.path)
            body = json.dumps(chart(len(requests))).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield server, requests
    server.shutdown()


def readings(items):
    return [line[:-len("|off")] for line in items[2:-len(COMMANDS)]]


def test_hostile_texts_are_shown_literally(chart_server):
    server, requests = chart_server
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "app.dorv.desktop")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "instances.json"), "w") as f:
        json.dump({"instances": [{"id": "box", "name": NAME, "kind": "selfHosted",
                                  "url": "http://127.0.0.1:%d/dorv.json" % server.server_address[1]}],
                   "selectedId": "box"}, f)
    log_path = os.path.join(LOG_DIR, "hostile-texts.log")
    proc = subprocess.Popen([DORV], stdout=open(log_path, "w"), stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    try:
        name = poll(lambda: _bus_name(proc), lambda n: n or proc.poll() is not None)
        assert name, open(log_path).read()

        def menu():
            return layout(name)[0]

        def shows(number):
            return lambda items: items[0].startswith(NAME) and readings(items)[:1] == [
                "%s   %d   +5" % (MARKUP, 100 * number)]

        items = poll(menu, shows(1))
        assert items[0].startswith(NAME + " \u00b7 last run "), items[0][:200]
        assert readings(items) == ["%s   %d   +5" % (p.replace("\u0000", "\ufffd"), 100 + i)
                                   for i, p in enumerate(PACKAGES)]

        # The page answers: a new read is drawn and sent to the menu again.
        count = len(requests)
        click(name, layout(name)[1]["Read the chart"])
        assert poll(lambda: len(requests), lambda n: n > count) > count
        items = poll(menu, shows(len(requests)))
        assert readings(items)[-1] == "plain   %d   +5" % (100 * len(requests) + 4)

        subprocess.run(["import", "-window", "root", os.path.join(LOG_DIR, "hostile-texts.png")],
                       timeout=30, check=False)
        assert proc.poll() is None
        click(name, layout(name)[1]["Quit Dorv"], ends_process=True)
        assert proc.wait(timeout=WAIT) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def _bus_name(proc):
    try:
        return bus_name_of(proc.pid, timeout=0.5)
    except SystemExit:
        return None
