"""The status item in the whole application under Xvfb, read and clicked over
D-Bus the way a panel does.

1. The shell on a small page that answers each "tray://refresh" with the next
   of a fixed list of update_tray calls: the start-up menu, "Read the chart"
   with the window hidden (the page is told, the window stays hidden, the
   menu follows the page), a refused update that leaves the menu, "Open Dorv"
   (the window is shown again), disabled items that do nothing, "Quit Dorv"
   (status 0). One shell runs through these tests in order.
2. An icon that cannot be decoded: status 101, the decoder's error, no window.
3. The application itself, on its own page: the Demo readings reach the
   menu, then "Quit Dorv".

Run by CTest inside desktop-session.sh --display.
"""

import re
import subprocess
import time

import pytest

from tests.support.whole_app import map_state, sh, wait_state, window_id
from tray.tests.dbusmenu_reader import COMMANDS, STARTUP

READINGS = ["Demo \u00b7 last run 14:37|off", "---", "acme-cli   4,127   +617|off",
            "acme_py   awaiting|off", "acme-rs   12,640   \u2014|off"] + COMMANDS


@pytest.fixture(scope="module")
def shell(launch_for_module, programs):
    app = launch_for_module(programs.shell_test, "--page", "/tray.html", name="app-tray")
    app.record("ready")
    return app


@pytest.fixture(scope="module")
def win(shell):
    shell.bus_name  # the window comes after the status item
    return window_id()


def test_start_up_shows_the_menu_then_the_window(shell, win):
    got = shell.menu_becomes(lambda items: items == STARTUP)
    assert got == STARTUP, "Dorv, No readings yet., the three commands"
    assert wait_state(win, "IsViewable")


def test_read_the_chart_with_the_window_hidden_reaches_the_page_and_the_menu(shell, win, programs):
    subprocess.run([programs.wm_close, win], check=True, timeout=30)
    assert wait_state(win, "IsUnMapped"), "closing hides the window"

    shell.click("Read the chart")
    assert shell.record("refresh")["payload"] is None
    update = shell.record("update")
    assert update["ok"] and update["value"] is None, "the page's update_tray answers null"
    assert shell.menu_becomes(lambda items: items == READINGS) == READINGS
    assert map_state(win) == "IsUnMapped", "Read the chart leaves the window hidden"


def test_a_refused_update_leaves_the_menu(shell):
    shell.click("Read the chart")
    shell.record("refresh")
    update = shell.record("update")
    assert not update["ok"]
    assert update["reason"] == "invalid args `lines` for command `update_tray`: missing field `trail`"
    time.sleep(0.5)
    assert shell.menu()[0] == READINGS


def test_disabled_items_do_nothing(shell, win):
    for label in ("Demo \u00b7 last run 14:37", "acme-cli   4,127   +617"):
        shell.click(label)
    extra = shell.next_record(1.5)
    assert extra is None and map_state(win) == "IsUnMapped", extra


def test_open_dorv_shows_the_window_and_quit_dorv_ends_the_process(shell, win):
    shell.click("Open Dorv")
    assert wait_state(win, "IsViewable"), "Open Dorv shows the window again"
    assert shell.quit() == 0


def test_an_undecodable_icon_ends_start_up_without_a_window(launch, programs, tmp_path):
    broken = tmp_path / "not-a-png.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n and then nothing that a PNG holds")
    windows_before = set(sh("xdotool", "search", "--name", "^Dorv$").split())
    bad = launch(programs.shell_test, "--tray-icon", broken, name="app-bad-icon")
    status = bad.wait()
    lines = [line for line in bad.log().splitlines() if line.startswith("error while running Dorv")]
    assert status == 101
    assert len(lines) == 1, lines
    assert re.fullmatch(r"error while running Dorv: Fatal error reading PNG image file: .+", lines[0])
    assert set(sh("xdotool", "search", "--name", "^Dorv$").split()) <= windows_before, \
        "no window stays behind"


def test_dorv_sends_its_demo_readings_to_the_menu(launch, programs):
    def demo_readings(items):
        return (len(items) > 3 + len(COMMANDS) and items[0].startswith("Demo \u00b7 last run ")
                and items[1] == "---" and items[-len(COMMANDS):] == COMMANDS
                and all(i.endswith("|off") and "   " in i for i in items[2:-len(COMMANDS)]))

    dorv = launch(programs.dorv, name="app-dorv")
    dorv.bus_name
    assert wait_state(window_id(), "IsViewable"), "the window is shown"
    got = dorv.menu_becomes(demo_readings)
    assert demo_readings(got), got
    print("dorv's menu: " + " / ".join(got[:5]) + " / …")
    assert dorv.quit() == 0
