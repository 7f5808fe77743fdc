"""The real application end to end under Xvfb, with a private session bus and
Secret Service, its page read through the status item's menu over D-Bus:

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

Run by CTest inside desktop-session.sh --display --keyring, and with
--wayland in place of --display (all but the window manager's close).
"""

import datetime
import os
import subprocess
import time

import pytest

from tests.support.chart_server import ChartServer, reading
from tests.support.whole_app import map_state, poll, wait_state, window_id
from tray.tests.dbusmenu_reader import COMMANDS

os.environ["TZ"] = "Asia/Kolkata"  # UTC+05:30: a UTC clock time would be off by 5½ hours
time.tzset()

# The chart's last run; 08:05 UTC is 13:35 in the process's time zone.
GENERATED_AT = datetime.datetime(2026, 3, 1, 8, 5, tzinfo=datetime.timezone.utc)
NAME = "Büro box"


def clock(instant):
    return instant.astimezone().strftime("%H:%M")


def lines_off(lines):
    return [line + "|off" for line in lines]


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


def test_demo_without_a_store(launch, programs, xdg):
    before = datetime.datetime.now(datetime.timezone.utc)
    demo = launch(programs.dorv, name="app-e2e-demo")
    got = demo.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    after = datetime.datetime.now(datetime.timezone.utc)
    # The shifted Demo's last run is the moment of the page's read, between
    # these two instants: either minute if the clock ticked over meanwhile.
    allowed = {"Demo \u00b7 last run " + clock(t) + "|off" for t in (before, after)}
    assert got[0] in allowed, "the title is the current local time"
    assert got[1:] == ["---"] + lines_off(DEMO_LINES) + COMMANDS, "the eight readings as the page writes them"
    assert not xdg.store.exists(), "no store is written"
    assert demo.quit() == 0


def chart(number):
    """The chart of the `number`th request (from 1): its first reading grows
    by 1,000 each read, so the menu tells which read it shows."""
    now = datetime.datetime.now(datetime.timezone.utc)
    held_since = (now - datetime.timedelta(hours=2, minutes=30)).isoformat().replace("+00:00", "Z")
    return {
        "contract": 2,
        "instance": {"name": "box on loopback", "generated_at": "2026-03-01T08:05:00Z",
                     "next_run_at": None, "runs_recorded": 7},
        "totals": [{"label": "packages", "value": 8}],
        "groups": [
            {"source": "npm", "state": "live", "answered_at": "2026-03-01T08:05:00Z", "readings": [
                reading("alpha", 4127.5 + 1000 * (number - 1), 1204),
                reading("beta", 12640, -48),
                reading("gamma", 999, 0.4),
                reading("theta", None, -0.5),
            ]},
            {"source": "PyPI", "state": "idle", "answered_at": "2026-03-01T04:00:00+01:00", "readings": [
                reading("delta_py", 311, 5, state="held", held_since=held_since),
                reading("eps", 999999.5, -1030, state="held"),
                reading("zeta", 5, None, state="awaiting"),
                reading("eta", 10, 3, state="dead"),
            ]},
        ],
    }


def chart_menu(number):
    title = NAME + " \u00b7 last run " + clock(GENERATED_AT)
    assert title.endswith("13:35")
    first = "{:,}".format(4128 + 1000 * (number - 1))
    return [title + "|off", "---"] + lines_off([
        "alpha   %s   +1,204" % first,
        "beta   12,640   \u221248",
        "gamma   999   \u2014",       # 0.4 rounds to 0
        "theta   no data   \u2014",   # −0.5 rounds half up, to 0
        "delta_py   311   held 2h",    # held 2h 30m
        "eps   1,000,000   \u22121,030",  # held without a time: its delta
        "zeta   awaiting   \u2014",
        "eta   no data   +3",
    ]) + COMMANDS


@pytest.fixture(scope="module")
def box(launch_for_module, programs, xdg_for_module):
    """dorv on a store selecting a self-hosted instance on the loopback server."""
    with ChartServer(chart) as server:
        store = xdg_for_module.write_store({
            "instances": [
                {"id": "other", "name": "Another", "url": "http://127.0.0.1:9/never",
                 "kind": "selfHosted", "hasToken": False},
                {"id": "box-1", "name": NAME, "url": server.url, "kind": "selfHosted", "hasToken": False},
            ],
            "selectedId": "box-1",
        })
        app = launch_for_module(programs.dorv, name="app-e2e-box")
        yield app, server, store
        app.stop()


def test_a_self_hosted_instance_shows_its_name_and_its_charts_readings(box):
    app, server, _ = box
    got = app.menu_becomes(lambda items: items[0].startswith(NAME))
    assert got == chart_menu(1), "the instance's name, its chart's time and readings"
    assert server.seen() == [("/dorv.json", None)], "one request for the chart's path, no token"


@pytest.mark.x11_only  # a window manager's close request; Wayland has none headless
def test_read_the_chart_with_the_window_hidden_reads_it_again(box, programs, xdg_for_module):
    app, server, store = box
    win = window_id()
    assert wait_state(win, "IsViewable", timeout=60), "the window is shown at start"
    subprocess.run([programs.wm_close, win], check=True, timeout=30)
    assert wait_state(win, "IsUnMapped", timeout=60), "a window manager's close request hides the window"

    count = server.count()
    app.click("Read the chart")
    assert poll(server.count, lambda n: n > count) > count, "the server sees a new request"
    latest = server.count()
    assert app.menu_becomes(lambda items: items == chart_menu(latest)) == chart_menu(latest)
    assert map_state(win) == "IsUnMapped", "Read the chart leaves the window hidden"
    assert xdg_for_module.read_store() == store, "the store file is left as it was"


def test_quit_dorv_ends_the_self_hosted_run(box):
    app, _, _ = box
    assert app.quit() == 0
