"""The real application under Xvfb on a chart whose texts are hostile:
markup, script, right-to-left overrides, NULs and a 1 MB name, in package
names, sources, metrics and notes, and in the instance's name. The status
item's menu shows every text literally, the window keeps showing the page,
and the page stays responsive: "Read the chart" reads and redraws again.

Run by CTest inside desktop-session.sh --display.
"""
from tests.support.whole_app import poll
from tray.tests.dbusmenu_reader import COMMANDS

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


def readings(items):
    return [line[:-len("|off")] for line in items[2:-len(COMMANDS)]]


def test_hostile_texts_are_shown_literally(launch, programs, xdg, chart_server):
    server = chart_server(chart)
    xdg.write_store({"instances": [{"id": "box", "name": NAME, "kind": "selfHosted", "url": server.url}],
                     "selectedId": "box"})
    app = launch(programs.dorv, name="hostile-texts")

    def shows(number):
        return lambda items: items[0].startswith(NAME) and readings(items)[:1] == [
            "%s   %d   +5" % (MARKUP, 100 * number)]

    items = app.menu_becomes(shows(1), timeout=WAIT)
    assert items[0].startswith(NAME + " \u00b7 last run "), items[0][:200]
    assert readings(items) == ["%s   %d   +5" % (p.replace("\u0000", "\ufffd"), 100 + i)
                               for i, p in enumerate(PACKAGES)]

    # The page answers: a new read is drawn and sent to the menu again.
    count = server.count()
    app.click("Read the chart")
    assert poll(server.count, lambda n: n > count, timeout=WAIT) > count
    items = app.menu_becomes(shows(server.count()), timeout=WAIT)
    assert readings(items)[-1] == "plain   %d   +5" % (100 * server.count() + 4)

    app.screenshot()
    assert app.proc.poll() is None
    assert app.quit() == 0
