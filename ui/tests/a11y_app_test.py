"""The real application as a screen reader and a keyboard user meet it, under
Xvfb and openbox with the accessibility bus: its window's AT-SPI tree read
with pyatspi on the Demo chart, Tab and Escape pressed with xdotool, and the
focus read back from the tree.

    desktop-session.sh --display -- python3 -m pytest a11y_app_test.py --build BUILD

The session runs the accessibility bus's launcher; the application starts
with its accessibility bridge on (desktop-session.sh turns it off for every
other test).
"""

import socket
import subprocess
import time

import pytest

from tests.support.chart_server import chart_of, reading
from tests.support.whole_app import keys, poll, window_id
from ui.tests.page_focus import atspi, bridge_env, dorv_window, focused, page_document, walk  # noqa: F401

# The Demo chart as the page writes it: per row the package, its detail,
# the reading and the delta or held tag, in reading order.
DEMO_ROWS = [
    ("acme-cli", "30-day downloads", "4,127", "+617"),
    ("acme-sdk", "30-day downloads", "892", "+62"),
    ("acme-web", "30-day downloads \u00b7 npm did not answer, and there is nothing earlier to show",
     "no data", "\u2014"),
    ("acme-core", "30-day downloads \u00b7 added this run", "awaiting", "\u2014"),
    ("acme-py", "30-day downloads", "311", "held 4h"),
    ("acme/runner", "pulls", "2,206", "+48"),
    ("acme-rs", "90-day downloads \u00b7 12,640 all time", "3,418", "+127"),
    ("acme", "30-day installs \u00b7 731 over 90 days", "264", "+19"),
]
DEMO_TOTALS = [("30-day downloads", "5,330"), ("packages", "8"), ("sources", "5")]
OBJECT = "\ufffc"  # a child's place in its parent's text


@pytest.fixture
def start_dorv(atspi, window_manager, launch, programs, xdg):
    """start_dorv(first_line) -> Dorv with its accessibility bridge on, once
    its tray menu's first line starts with `first_line`."""
    def start(first_line, name="a11y"):
        env = bridge_env(xdg.env)
        app = launch(programs.dorv, name=name, env=env)
        got = app.menu_becomes(lambda items: items[0].startswith(first_line))
        assert got[0].startswith(first_line), got
        return app
    return start


@pytest.fixture
def dorv(start_dorv):
    """Dorv on Demo, once its first chart is drawn."""
    return start_dorv("Demo \u00b7 last run ")


def own_text(node):
    try:
        text = node.queryText().getText(0, -1)
    except NotImplementedError:
        return ""
    return text.replace(OBJECT, "").strip()


def read_page(atspi):
    """(role, name, text) of every node of the page, in document order."""
    doc = page_document(atspi)
    if doc is None:
        return []
    return [(n.getRoleName(), n.name or "", own_text(n)) for n in walk(doc)]


def texts(tree):
    return [text for _, _, text in tree if text]


def in_order(seen, wanted):
    """Whether `wanted` occurs in `seen` in this order (other items between);
    labels are drawn in capitals, which the tree's text follows."""
    it = iter(t.casefold() for t in seen)
    return all(any(item == w.casefold() for item in it) for w in wanted)


def find(tree, role, name):
    return [n for n in tree if n[0] == role and n[1] == name]


def node_named(atspi, role, name):
    doc = page_document(atspi)
    return next((n for n in walk(doc) if n.getRoleName() == role and n.name == name), None)


def focus_in_window(atspi):
    """Where the focus is in Dorv's window: ("page", role, name) for the page
    document or a node inside it, ("window", role, name) for anything else
    (the web view's own widget, the window), or None."""
    window = dorv_window(atspi)
    if window is None:
        return None
    doc = page_document(atspi)
    in_page = set()
    if doc is not None:
        in_page = {id(n) for n in walk(doc)}
    for n in walk(window):
        if n.getState().contains(atspi.STATE_FOCUSED):
            return ("page" if id(n) in in_page else "window", n.getRoleName(), n.name)
    return None


def test_every_text_with_its_role(atspi, dorv):
    tree = poll(lambda: read_page(atspi), lambda t: "268 runs on record" in texts(t), timeout=30)
    seen = texts(tree)
    try:
        assert find(tree, "heading", "Dorv"), "a level-one heading names the page"
        assert any(t.startswith("last run ") for t in seen), "the head meta"
        for label, value in DEMO_TOTALS:
            assert in_order(seen, [label, value]), f"total {label} = {value}"
        for row in DEMO_ROWS:
            assert in_order(seen, list(row)), f"row {row} in reading order"
        headings = [name for role, name, _ in tree if role == "heading"]
        for source, state in (("npm", "live"), ("PyPI", "idle"), ("Docker Hub", "live"),
                              ("crates.io", "live"), ("Homebrew", "live")):
            assert any(h.startswith(f"{state} {source} ") for h in headings), (source, headings)
        footer = seen.index("268 runs on record")
        assert seen[footer + 1].startswith("next run "), "the footer"
        assert find(tree, "push button", "Read the chart")
        [identity] = find(tree, "push button", "Demo")
        assert "\u25be" not in identity[1], "the drawn caret is no part of the name"
    except AssertionError:
        (dorv.log_path.with_suffix(".tree.txt")).write_text("\n".join(map(repr, tree)))
        raise

    # The identity menu, opened from the tree as a screen reader would.
    button = node_named(atspi, "push button", "Demo")
    button.queryAction().doAction(0)
    tree = poll(lambda: read_page(atspi), lambda t: find(t, "menu item", "Instances\u2026"), timeout=15)
    assert find(tree, "menu", "This instance")
    assert find(tree, "menu item", "Instances\u2026")
    node_named(atspi, "menu item", "Instances\u2026").queryAction().doAction(0)

    # The sheet: its list and every field by its label.
    tree = poll(lambda: read_page(atspi), lambda t: find(t, "entry", "Chart address"), timeout=15)
    for name in ("Workspace address", "Name", "Chart address"):
        assert find(tree, "entry", name), name
    assert find(tree, "password text", "Token") or find(tree, "entry", "Token")
    lists = [i for i, n in enumerate(tree) if n[0] == "list"]
    assert lists and tree[lists[0] + 1][0] == "list item", "the instances are a list"
    assert "bundled sample chart" in texts(tree)
    assert not [n for n in tree if n[0] == "content deletion"], "no text reads as deleted"
    for label in ("Appearance", "Dorv", "Or add one by hand"):
        assert in_order(texts(tree), [label]), label
    dorv.screenshot()


def test_the_keyboard_stays_on_the_page(atspi, dorv):
    poll(lambda: read_page(atspi), lambda t: "268 runs on record" in texts(t), timeout=30)
    win = window_id()
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=True, timeout=30)
    # At start the focus is on the page (its document or a control), not on
    # the web view's widget around it.
    at_start = poll(lambda: focus_in_window(atspi), lambda f: f is not None and f[0] == "page", timeout=10)
    assert at_start is not None and at_start[0] == "page", f"focus at start: {at_start}"
    time.sleep(0.5)
    controls = [("push button", "Read the chart"), ("push button", "Demo")]
    forward = []
    for _ in range(5):
        keys("Tab")
        forward.append(poll(lambda: focused(atspi), bool, timeout=5))
    assert forward == (controls * 3)[:5], "Tab goes round the page's controls"
    backward = []
    for _ in range(4):
        keys("shift+Tab")
        backward.append(poll(lambda: focused(atspi), bool, timeout=5))
    assert backward == [controls[1], controls[0], controls[1], controls[0]], "Shift+Tab goes back round"

    # On the identity control: Return opens its menu, Escape closes it and
    # leaves the focus where it was.
    keys("Tab")
    assert poll(lambda: focused(atspi), lambda f: f == controls[1], timeout=5) == controls[1]
    keys("Return")
    assert poll(lambda: read_page(atspi), lambda t: find(t, "menu item", "Instances\u2026"), timeout=10)
    keys("Down")
    assert poll(lambda: focused(atspi), lambda f: f == ("menu item", "Instances\u2026"), timeout=5) == \
        ("menu item", "Instances\u2026"), "Down moves into the menu"
    keys("Escape")
    assert poll(lambda: read_page(atspi), lambda t: not find(t, "menu item", "Instances\u2026"),
                timeout=10) is not None
    assert not find(read_page(atspi), "menu item", "Instances\u2026"), "Escape closes the menu"
    assert focused(atspi) == ("push button", "Demo"), "and gives the focus back"
    dorv.screenshot()


def closed_port():
    """A loopback port nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_switch_to_a_server_that_is_down_shows_no_other_chart(atspi, start_dorv, xdg):
    down = {"id": "down", "name": "down box", "url": f"http://127.0.0.1:{closed_port()}/dorv.json",
            "kind": "selfHosted", "hasToken": False}
    xdg.write_store({"instances": [down], "selectedId": None})
    app = start_dorv("Demo \u00b7 last run ")
    poll(lambda: read_page(atspi), lambda t: "4,127" in texts(t), timeout=30)
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id()], check=True, timeout=30)
    time.sleep(0.5)
    # The identity menu, "Instances…", then from the selected row (Demo) to
    # the next, which Return picks.
    keys("Tab", "Tab", "Return")
    keys("Tab", "Return")
    time.sleep(0.5)
    keys("Tab", "Return")
    got = app.menu_becomes(lambda items: items[0].startswith("down box"))
    assert got[0] == "down box \u00b7 no chart yet|off", got
    keys("Escape")
    tree = poll(lambda: read_page(atspi), lambda t: "Nothing to show yet." in texts(t), timeout=30)
    seen = texts(tree)
    assert "Nothing to show yet." in seen
    assert any("Check it is running" in t for t in seen), "the read's failure, in the banner and the card"
    for demo_text in ("4,127", "5,330", "268 runs on record"):
        assert demo_text not in seen, f"Demo's {demo_text} is gone"
    assert not any(t.startswith("last run ") for t in seen)
    time.sleep(0.5)
    app.screenshot()


def boxes_of(atspi, texts_wanted):
    """Screen boxes (x, y, w, h) of the page's nodes whose own text is one of `texts_wanted`."""
    doc = page_document(atspi)
    found = {}
    for n in walk(doc):
        text = own_text(n)
        if text in texts_wanted and text not in found:
            e = n.queryComponent().getExtents(atspi.DESKTOP_COORDS)
            found[text] = (e.x, e.y, e.width, e.height)
    return found


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def inside(inner, outer):
    return (inner[0] >= outer[0] and inner[1] >= outer[1] and inner[0] + inner[2] <= outer[0] + outer[2]
            and inner[1] + inner[3] <= outer[1] + outer[3])


LONG = [  # package, reading, trail as drawn
    ("acme-nine", "987,654,321", "+12,345,678"),
    ("acme-ten", "9,876,543,210", "\u2212123,456,789"),
    ("acme-awaits", "awaiting", "\u2014"),
    ("acme-gone", "no data", "\u2014"),
]


def test_long_readings_never_overlap_at_820_and_420(atspi, start_dorv, chart_server, xdg):
    server = chart_server(chart_of(readings=[
        reading("acme-nine", 987654321, 12345678),
        reading("acme-ten", 9876543210, -123456789),
        reading("acme-awaits", None, None, state="awaiting"),
        reading("acme-gone", None, None, state="dead"),
    ]))
    box = {"id": "box", "name": "box", "url": server.url, "kind": "selfHosted", "hasToken": False}
    xdg.write_store({"instances": [box], "selectedId": "box"})
    app = start_dorv("box \u00b7 last run ", name="a11y-long")
    win = window_id()
    wanted = {text for row in LONG for text in row}
    for width in (820, 420):
        subprocess.run(["xdotool", "windowsize", "--sync", win, str(width), "900"], check=True, timeout=30)
        time.sleep(1.5)
        boxes = poll(lambda: boxes_of(atspi, wanted), lambda b: len(b) == len(wanted), timeout=20)
        assert set(boxes) == wanted, sorted(wanted - set(boxes))
        doc = page_document(atspi)
        card = next(n for n in walk(doc) if n.name == "Readings")  # the card's region
        card_box = card.queryComponent().getExtents(atspi.DESKTOP_COORDS)
        card_box = (card_box.x, card_box.y, card_box.width, card_box.height)
        for package, value, trail in LONG:
            for a, b in ((package, value), (value, trail), (package, trail)):
                assert not overlap(boxes[a], boxes[b]), (width, a, boxes[a], b, boxes[b])
            for text in (package, value, trail):
                assert inside(boxes[text], card_box), (width, text, boxes[text], card_box)
        subprocess.run(["import", "-window", "root", str(app.log_path.with_name(f"a11y-long-{width}.png"))],
                       check=True, timeout=30)


def test_zoom_keys_change_the_page_and_last_across_starts(atspi, start_dorv):
    def button_width():
        node = node_named(atspi, "push button", "Read the chart")
        return node.queryComponent().getExtents(atspi.DESKTOP_COORDS).width if node else 0

    app = start_dorv("Demo \u00b7 last run ")
    natural = poll(button_width, bool, timeout=30)
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id()], check=True, timeout=30)
    time.sleep(0.5)
    keys("ctrl+plus", "ctrl+plus")  # 125 %
    zoomed = poll(button_width, lambda w: w > natural * 1.2, timeout=10)
    assert zoomed >= natural * 1.2, (natural, zoomed)
    app.stop()

    again = start_dorv("Demo \u00b7 last run ", name="a11y-zoom-again")
    assert poll(button_width, lambda w: w >= natural * 1.2, timeout=30) >= natural * 1.2, "kept across starts"
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id()], check=True, timeout=30)
    time.sleep(0.5)
    keys("ctrl+0")
    assert poll(button_width, lambda w: w == natural, timeout=10) == natural
    again.screenshot()
