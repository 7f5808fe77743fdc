"""The instances sheet in the real application under Xvfb and openbox, driven
from the keyboard the way a user without a mouse would, its results read
where a user meets them: the status item's menu over D-Bus, the store file,
the keychain, and the page's console. Each key waits for the focus to be
where it should be, read from the page's accessibility tree, rather than for
a while: a loaded machine may take longer to open the sheet than any pause.

    desktop-session.sh --display [--keyring] -- python3 -m pytest sheet_app_test.py --build BUILD

With --keyring (a real Secret Service): an instance added by hand with a
token reads its loopback chart with that token, its readings reach the menu,
the token is in the keychain and in no file; removing it brings Demo back.
Without one: the hand form's failure reaches the page, and nothing is stored.
"""

import os
import subprocess

import pytest

from tests.support.chart_server import chart_of, reading
from tests.support.whole_app import keys, poll, screenshot, type_text, window_id
from ui.tests.page_focus import atspi, bridge_env, focus_becomes, focused, page_document, walk  # noqa: F401

TOKEN = "tok-" + os.urandom(6).hex()
SERVICE = "app.dorv.instance-token"
KEYRING = os.environ.get("DORV_SESSION_KEYRING") == "1"
CHART = chart_of(readings=[reading("box-cli", 4127, 12)], runs_recorded=3)


def open_sheet(app, atspi):
    """From a fresh start on Demo: the identity menu, then "Instances…",
    which opens the sheet with the focus on the selected row (Demo)."""
    app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    win = window_id()
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=True, timeout=30)
    poll(lambda: focused(atspi), bool, timeout=30)  # the page has the keyboard
    # Refresh button, identity control: open the menu; "Instances…": open the sheet.
    keys("Tab", "Tab")
    focus_becomes(atspi, ("push button", "Demo"))
    keys("Return", "Tab")
    focus_becomes(atspi, ("menu item", "Instances\u2026"))
    keys("Return")
    got = poll(lambda: focused(atspi), lambda f: f is not None and f[1].startswith("Demo"), timeout=30)
    assert got is not None and got[0] != "push button" and got[1].startswith("Demo"), \
        f"the focus is on {got}, not on the selected row"


def open_sheet_and_reach_the_name_field(app, atspi):
    """The sheet, then Tab from the selected row past the appearance, "Start
    Dorv when you log in", the workspace address and "Sign in" to the name field."""
    open_sheet(app, atspi)
    keys("Tab", "Tab", "Tab", "Tab", "Tab")
    focus_becomes(atspi, ("entry", "Name"))


def fill_hand_form(atspi, name, url, token):
    type_text(name)
    keys("Tab")
    focus_becomes(atspi, ("entry", "Chart address"))
    type_text(url)
    keys("Tab")
    got = poll(lambda: focused(atspi), lambda f: f is not None and f[1] == "Token", timeout=30)
    assert got is not None and got[1] == "Token", got
    type_text(token)
    keys("Return")


def keychain_items():
    out = subprocess.run(["secret-tool", "search", "--all", "service", SERVICE],
                         capture_output=True, text=True, timeout=30)
    return [line.split(" = ", 1)[1] for line in (out.stdout + out.stderr).splitlines()
            if line.startswith("attribute.account = ")]


@pytest.mark.skipif(not KEYRING, reason="needs the session's Secret Service")
def test_add_by_hand_with_a_token_then_remove(atspi, window_manager, chart_server, launch, programs, xdg):
    server = chart_server(CHART)
    app = launch(programs.dorv, name="sheet-keychain", env=bridge_env(xdg.env))
    open_sheet_and_reach_the_name_field(app, atspi)
    fill_hand_form(atspi, "  box on loopback ", server.url, TOKEN)

    got = app.menu_becomes(lambda items: items[0].startswith("box on loopback"))
    assert got[0].startswith("box on loopback \u00b7 last run "), got
    assert "box-cli   4,127   +12|off" in got
    tokens = {authorization for _, authorization in server.seen()}
    assert tokens == {"Bearer " + TOKEN}, "the chart is read with the token"
    store = xdg.read_store()
    [instance] = store["instances"]
    assert (instance["name"], instance["url"], instance["kind"], instance["hasToken"]) == \
        ("box on loopback", server.url, "selfHosted", True)
    assert store["selectedId"] == instance["id"]
    assert keychain_items() == [instance["id"]]
    assert xdg.files_containing(TOKEN) == [], "the token is in no file"

    # Back from the emptied token field, past the switch and the appearance, to
    # the instance's "Remove".
    keys(*["shift+Tab"] * 7)
    got = poll(lambda: focused(atspi), lambda f: f is not None and f[0] == "push button" and "Remove" in f[1],
               timeout=30)
    assert got is not None and "Remove" in got[1], got
    keys("Return")
    got = app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    assert got[0].startswith("Demo \u00b7 last run "), got
    assert xdg.read_store() == {"instances": [], "selectedId": None}
    assert keychain_items() == []


@pytest.mark.skipif(KEYRING, reason="needs a session without a Secret Service")
def test_add_by_hand_without_a_keychain_says_why_and_stores_nothing(atspi, window_manager, chart_server, launch,
                                                                     programs, xdg):
    server = chart_server(CHART)
    app = launch(programs.page_test, name="sheet-no-keychain", env=bridge_env(xdg.env))
    open_sheet_and_reach_the_name_field(app, atspi)
    fill_hand_form(atspi, "box", server.url, TOKEN)
    log = poll(app.log, lambda text: "could not save the instance:" in text, timeout=30)
    line = next(line for line in log.splitlines() if "could not save the instance:" in line)
    assert "could not save the instance: could not store the token: " in line, line
    assert TOKEN not in log
    assert not xdg.store.exists(), "nothing is stored"
    assert app.menu()[0][0].startswith("Demo \u00b7 last run ")
    assert server.seen() == []
    app.screenshot()


@pytest.mark.skipif(KEYRING, reason="runs once, in the session without a Secret Service")
def switch_checked(atspi):
    doc = page_document(atspi)
    box = next((n for n in walk(doc) if n.getRoleName() == "check box"), None) if doc else None
    return box is not None and box.getState().contains(atspi.STATE_CHECKED)


def page_says(atspi, words):
    doc = page_document(atspi)
    if doc is None:
        return False
    for n in walk(doc):
        try:
            if words in n.queryText().getText(0, -1):
                return True
        except NotImplementedError:
            pass
    return False


def test_start_at_login_from_the_sheet(atspi, window_manager, launch, programs, xdg):
    entry = xdg.config / "autostart" / "app.dorv.desktop.desktop"
    app = launch(programs.page_test, name="sheet-start-at-login", env=bridge_env(xdg.env))
    open_sheet(app, atspi)
    keys("Tab", "Tab")  # from the selected row past the appearance to the switch
    focus_becomes(atspi, ("check box", "Start Dorv when you log in"))
    keys("space")
    assert poll(entry.exists, bool, timeout=20), "the switch writes the autostart entry"
    assert "\nExec=" in entry.read_text() and "--hidden\n" in entry.read_text()
    assert poll(lambda: switch_checked(atspi), bool, timeout=20), "the switch shows on"
    screenshot(app.log_path.with_name("sheet-start-at-login-on.png"))  # the switch on

    keys("space")
    assert poll(lambda: not entry.exists(), bool, timeout=20), "off removes it"

    # A folder that cannot be made: the reason shows under the switch.
    entry.parent.rmdir()
    entry.parent.write_text("a file where the folder belongs")
    keys("space")
    log = poll(app.log, lambda text: "could not change whether Dorv starts at login:" in text, timeout=20)
    line = next(line for line in log.splitlines() if "could not change whether Dorv starts at login:" in line)
    assert "could not make the folder %s: " % entry.parent in line, line
    assert poll(lambda: page_says(atspi, str(entry.parent)), bool, timeout=20), "the reason on the page"
    app.screenshot()  # the failure under the switch: sheet-start-at-login.png
