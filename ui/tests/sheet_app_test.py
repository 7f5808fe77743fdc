"""The instances sheet in the real application under Xvfb and openbox, driven
from the keyboard the way a user without a mouse would, its results read
where a user meets them: the status item's menu over D-Bus, the store file,
the keychain, and the page's console.

    desktop-session.sh --display [--keyring] -- python3 -m pytest sheet_app_test.py --build BUILD

With --keyring (a real Secret Service): an instance added by hand with a
token reads its loopback chart with that token, its readings reach the menu,
the token is in the keychain and in no file; removing it brings Demo back.
Without one: the hand form's failure reaches the page, and nothing is stored.
"""

import os
import subprocess
import time

import pytest

from tests.support.chart_server import chart_of, reading
from tests.support.whole_app import keys, poll, screenshot, type_text, window_id

TOKEN = "tok-" + os.urandom(6).hex()
SERVICE = "app.dorv.instance-token"
KEYRING = os.environ.get("DORV_SESSION_KEYRING") == "1"
CHART = chart_of(readings=[reading("box-cli", 4127, 12)], runs_recorded=3)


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
    # The focus is on the selected row (Demo); then the appearance, "Start
    # Dorv when you log in", the workspace address, "Sign in", and the name field.
    keys("Tab", "Tab", "Tab", "Tab", "Tab")


def keychain_items():
    out = subprocess.run(["secret-tool", "search", "--all", "service", SERVICE],
                         capture_output=True, text=True, timeout=30)
    return [line.split(" = ", 1)[1] for line in (out.stdout + out.stderr).splitlines()
            if line.startswith("attribute.account = ")]


@pytest.mark.skipif(not KEYRING, reason="needs the session's Secret Service")
def test_add_by_hand_with_a_token_then_remove(window_manager, chart_server, launch, programs, xdg):
    server = chart_server(CHART)
    app = launch(programs.dorv, name="sheet-keychain")
    open_sheet_and_reach_the_name_field(app)
    type_text("  box on loopback ")
    keys("Tab")
    type_text(server.url)
    keys("Tab")
    type_text(TOKEN)
    keys("Return")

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
    keys("Return")
    got = app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    assert got[0].startswith("Demo \u00b7 last run "), got
    assert xdg.read_store() == {"instances": [], "selectedId": None}
    assert keychain_items() == []


@pytest.mark.skipif(KEYRING, reason="needs a session without a Secret Service")
def test_add_by_hand_without_a_keychain_says_why_and_stores_nothing(window_manager, chart_server, launch,
                                                                     programs, xdg):
    server = chart_server(CHART)
    app = launch(programs.page_test, name="sheet-no-keychain")
    open_sheet_and_reach_the_name_field(app)
    type_text("box")
    keys("Tab")
    type_text(server.url)
    keys("Tab")
    type_text(TOKEN)
    keys("Return")
    log = poll(app.log, lambda text: "could not save the instance:" in text, timeout=30)
    line = next(line for line in log.splitlines() if "could not save the instance:" in line)
    assert "could not save the instance: could not store the token: " in line, line
    assert TOKEN not in log
    assert not xdg.store.exists(), "nothing is stored"
    assert app.menu()[0][0].startswith("Demo \u00b7 last run ")
    assert server.seen() == []
    app.screenshot()


@pytest.mark.skipif(KEYRING, reason="runs once, in the session without a Secret Service")
def test_start_at_login_from_the_sheet(window_manager, launch, programs, xdg):
    entry = xdg.config / "autostart" / "app.dorv.desktop.desktop"
    app = launch(programs.page_test, name="sheet-start-at-login")
    app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id()], check=True, timeout=30)
    time.sleep(0.5)
    keys("Tab", "Tab", "Return")
    keys("Tab", "Return")
    time.sleep(0.5)
    keys("Tab", "Tab")  # from the selected row past the appearance to the switch
    keys("space")
    assert poll(entry.exists, bool, timeout=20), "the switch writes the autostart entry"
    assert "\nExec=" in entry.read_text() and "--hidden\n" in entry.read_text()
    time.sleep(0.5)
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
    time.sleep(0.5)
    app.screenshot()  # the failure under the switch: sheet-start-at-login.png
