"""The real application end to end under Xvfb, with a private session bus and
Secret Service, its page read through the status item's menu over D-Bus:

    app_e2e_test.py DORV WM-CLOSE TRAY-TESTS-DIR LOG-DIR

1. No store: the menu shows "Demo · last run HH:MM" at the current local
   time and the eight Demo readings as the page writes them.
2. A store selecting a self-hosted instance on a loopback server: the menu
   shows the instance's name and that chart's readings, the server's one
   request.
3. The window closed by the window manager, "Read the chart" in the menu:
   the server sees a new request, the menu shows the new chart, the window
   stays hidden.

The expected lines are written out from the formatting rules by hand (US
digit grouping with halves rounded up, U+2212 for negative deltas, "—" for
none or zero, "held" + the whole hours of a held reading). The process runs
in a time zone with a half-hour offset, so clock times must be local.
"""

import datetime
import functools
import json
import os
import re
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DORV, WM_CLOSE, TRAY_TESTS, LOG_DIR = sys.argv[1:5]
sys.path.insert(0, TRAY_TESTS)
from dbusmenu_reader import COMMANDS, bus_name_of, click, layout  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from whole_app import poll as poll_until  # noqa: E402

WAIT = 60.0  # WebKit starts slowly on a loaded machine
os.environ["TZ"] = "Asia/Kolkata"  # UTC+05:30: a UTC clock time would be off by 5½ hours
time.tzset()
failures = []

case_home = os.environ.get("HOME", "")
if not case_home.startswith("/tmp/dorv-session."):
    raise SystemExit("refusing to run outside a private session (tests/support/desktop-session.sh)")


def check(ok, name, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail), flush=True)
    if not ok:
        failures.append(name)


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def clock(instant):
    return instant.astimezone().strftime("%H:%M")


poll = functools.partial(poll_until, timeout=WAIT)


def window_id():
    """The main window: titled Dorv, wider than the status item's own small
    fallback windows of the same title."""
    def find():
        for win in sh("xdotool", "search", "--name", "^Dorv$").split():
            m = re.search(r"Width: (\d+)", sh("xwininfo", "-id", win))
            if m and int(m.group(1)) >= 420:
                return win
        return None
    win = poll(find, bool, every=0.2)
    if not win:
        raise SystemExit("no window titled Dorv")
    return win


def map_state(win):
    m = re.search(r"Map State: (\w+)", sh("xwininfo", "-id", win))
    return m.group(1) if m else None


class Dorv:
    def __init__(self, name):
        self.log_path = os.path.join(LOG_DIR, name + ".log")
        self.proc = subprocess.Popen([DORV], stdout=open(self.log_path, "w"),
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.bus_name = poll(self.exported_menu, lambda name: name or self.proc.poll() is not None)
        if not self.bus_name:
            raise SystemExit("dorv did not export its menu (status %r):\n%s"
                             % (self.proc.poll(), open(self.log_path).read()))

    def exported_menu(self):
        """The process's bus name once its menu is on the bus, else None."""
        try:
            return bus_name_of(self.proc.pid, timeout=0.5)
        except SystemExit:
            return None

    def menu(self):
        return layout(self.bus_name)

    def menu_becomes(self, accept):
        return poll(lambda: self.menu()[0], accept)

    def quit(self, what):
        click(self.bus_name, self.menu()[1]["Quit Dorv"])
        try:
            status = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, what + ": Quit Dorv ends with status 0", "status %r; see %s" % (status, self.log_path))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def lines_off(lines):
    return [line + "|off" for line in lines]


# --- 1. Demo, with no store --------------------------------------------------
DEMO_LINES = [
    "acme-cli   4,127   +617",
    "acme-sdk   892   +62",
    "acme-web   no data   \u2014",
    "acme-core   awaiting   \u2014",
    "acme-py   311   held 4h",
    "acme/runner   2,206   +48",
    "acme-rs   3,418   +127",
    "acme   264   +19",
]
before = datetime.datetime.now(datetime.timezone.utc)
demo = Dorv("app-e2e-demo")
try:
    got = demo.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    after = datetime.datetime.now(datetime.timezone.utc)
    # The shifted Demo's last run is the moment of the page's read, between
    # these two instants: either minute if the clock ticked over meanwhile.
    allowed = {"Demo \u00b7 last run " + clock(t) + "|off" for t in (before, after)}
    check(got[0] in allowed, "Demo: the title is the current local time", "%r, wanted one of %r" % (got[0], sorted(allowed)))
    want = ["---"] + lines_off(DEMO_LINES) + COMMANDS
    check(got[1:] == want, "Demo: the eight readings as the page writes them", repr(got))
    check(not os.path.exists(os.path.join(os.environ["XDG_CONFIG_HOME"], "app.dorv.desktop", "instances.json")),
          "Demo: no store is written")
    demo.quit("Demo")
finally:
    demo.kill()


# --- the loopback chart server -----------------------------------------------
requests = []  # (path, Authorization header) of every request, in order
requests_lock = threading.Lock()
# The chart's last run; 08:05 UTC is 13:35 in the process's time zone.
GENERATED_AT = datetime.datetime(2026, 3, 1, 8, 5, tzinfo=datetime.timezone.utc)


def chart(number):
    """The chart of the `number`th request (from 1): its first reading grows
    by 1,000 each read, so the menu tells which read it shows."""
    now = datetime.datetime.now(datetime.timezone.utc)
    held_since = (now - datetime.timedelta(hours=2, minutes=30)).isoformat().replace("+00:00", "Z")

    def reading(package, state, value, delta, **more):
        return {"package": package, "metric": "30-day downloads", "state": state,
                "value": value, "delta": delta, "series": [1, 2, 3], **more}
    return {
        "contract": 2,
        "instance": {"name": "box on loopback", "generated_at": "2026-03-01T08:05:00Z",
                     "next_run_at": None, "runs_recorded": 7},
        "totals": [{"label": "packages", "value": 8}],
        "groups": [
            {"source": "npm", "state": "live", "answered_at": "2026-03-01T08:05:00Z", "readings": [
                reading("alpha", "live", 4127.5 + 1000 * (number - 1), 1204),
                reading("beta", "live", 12640, -48),
                reading("gamma", "live", 999, 0.4),
                reading("theta", "live", None, -0.5),
            ]},
            {"source": "PyPI", "state": "idle", "answered_at": "2026-03-01T04:00:00+01:00", "readings": [
                reading("delta_py", "held", 311, 5, held_since=held_since),
                reading("eps", "held", 999999.5, -1030),
                reading("zeta", "awaiting", 5, None),
                reading("eta", "dead", 10, 3),
            ]},
        ],
    }


def chart_lines(number):
    first = "{:,}".format(4128 + 1000 * (number - 1))
    return [
        "alpha   %s   +1,204" % first,
        "beta   12,640   \u221248",
        "gamma   999   \u2014",       # 0.4 rounds to 0
        "theta   no data   \u2014",   # −0.5 rounds half up, to 0
        "delta_py   311   held 2h",    # held 2h 30m
        "eps   1,000,000   \u22121,030",  # held without a time: its delta
        "zeta   awaiting   \u2014",
        "eta   no data   +3",
    ]


class ChartHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with requests_lock:
            requests.append((self.path, self.headers.get("Authorization")))
            number = len(requests)
        body = json.dumps(chart(number)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), ChartHandler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()


def request_count():
    with requests_lock:
        return len(requests)


# --- 2. a store selecting a self-hosted instance on the loopback server ------
NAME = "Büro box"
config = os.path.join(os.environ["XDG_CONFIG_HOME"], "app.dorv.desktop")
os.makedirs(config, exist_ok=True)
store = {
    "instances": [
        {"id": "other", "name": "Another", "url": "http://127.0.0.1:9/never", "kind": "selfHosted", "hasToken": False},
        {"id": "box-1", "name": NAME, "url": "http://127.0.0.1:%d/dorv.json" % server.server_address[1],
         "kind": "selfHosted", "hasToken": False},
    ],
    "selectedId": "box-1",
}
with open(os.path.join(config, "instances.json"), "w") as f:
    json.dump(store, f, indent=2, ensure_ascii=False)

TITLE = NAME + " \u00b7 last run " + clock(GENERATED_AT)
assert TITLE.endswith("13:35")


def chart_menu(number):
    return [TITLE + "|off", "---"] + lines_off(chart_lines(number)) + COMMANDS


box = Dorv("app-e2e-box")
try:
    got = box.menu_becomes(lambda items: items[0].startswith(NAME))
    check(got == chart_menu(1), "self-hosted: the instance's name, its chart's time and readings", repr(got))
    with requests_lock:
        seen = list(requests)
    check(seen == [("/dorv.json", None)], "self-hosted: one request for the chart's path, no token", repr(seen))

    # --- 3. "Read the chart" with the window hidden ---------------------------
    win = window_id()
    check(poll(lambda: map_state(win), lambda s: s == "IsViewable") == "IsViewable", "the window is shown at start")
    subprocess.run([WM_CLOSE, win], check=True, timeout=30)
    check(poll(lambda: map_state(win), lambda s: s == "IsUnMapped") == "IsUnMapped",
          "a window manager's close request hides the window")

    count = request_count()
    click(box.bus_name, box.menu()[1]["Read the chart"])
    check(poll(request_count, lambda n: n > count) > count, "Read the chart: the server sees a new request")
    latest = request_count()
    got = box.menu_becomes(lambda items: items == chart_menu(latest))
    check(got == chart_menu(latest), "Read the chart: the menu shows the chart read again", repr(got))
    check(map_state(win) == "IsUnMapped", "Read the chart leaves the window hidden")
    with open(os.path.join(config, "instances.json")) as f:
        check(json.load(f) == store, "the store file is left as it was")
    box.quit("self-hosted")
finally:
    box.kill()
    server.shutdown()

if failures:
    print("%d check(s) failed" % len(failures), flush=True)
    sys.exit(1)
