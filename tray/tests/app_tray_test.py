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

Run by CTest inside desktop-session.sh --display, and --wayland. On X11 the
window's state is read from the X server and a window manager's close
request closes it; on Wayland, where no other client can see a window, the
test page reports its visibility and the shell's own hook (SIGHUP) asks for
the close.
"""

import re
import signal
import subprocess
import time

import pytest

from tests.support.whole_app import display_server, map_state, poll, sh, wait_state, window_id
from tray.tests.dbusmenu_reader import COMMANDS, STARTUP

READINGS = ["Demo \u00b7 last run 14:37|off", "---", "acme-cli   4,127   +617|off",
            "acme_py   awaiting|off", "acme-rs   12,640   \u2014|off"] + COMMANDS


@pytest.fixture(scope="module")
def shell(launch_for_module, programs):
    app = launch_for_module(programs.shell_test, "--page", "/tray.html", name="app-tray")
    app.record("ready")
    return app


WAYLAND = display_server() == "wayland"


@pytest.fixture(scope="module")
def win(shell):
    shell.bus_name  # the window comes after the status item
    return None if WAYLAND else window_id()


def page_visibility(shell):
    """What the page last reported of its visibility ("visible" until told)."""
    states = [r["state"] for r in shell.drain() if r["case"] == "visibility"]
    return states[-1] if states else "visible"


def becomes(shell, win, state):
    """Whether the window becomes "visible" or "hidden"."""
    if win is None:
        return poll(lambda: page_visibility(shell), lambda s: s == state, timeout=15) == state
    return wait_state(win, "IsViewable" if state == "visible" else "IsUnMapped")


def is_hidden(shell, win):
    return page_visibility(shell) == "hidden" if win is None else map_state(win) == "IsUnMapped"


def close(shell, win, programs):
    if win is None:
        shell.signal(signal.SIGHUP)
    else:
        subprocess.run([programs.wm_close, win], check=True, timeout=30)


def test_start_up_shows_the_menu_then_the_window(shell, win):
    got = shell.menu_becomes(lambda items: items == STARTUP)
    assert got == STARTUP, "Dorv, No readings yet., the three commands"
    assert becomes(shell, win, "visible")


def test_read_the_chart_with_the_window_hidden_reaches_the_page_and_the_menu(shell, win, programs):
    close(shell, win, programs)
    assert becomes(shell, win, "hidden"), "closing hides the window"

    shell.click("Read the chart")
    refresh = shell.record("refresh")
    assert refresh["payload"] is None and refresh["visibility"] == "hidden"
    update = shell.record("update")
    assert update["ok"] and update["value"] is None, "the page's update_tray answers null"
    assert shell.menu_becomes(lambda items: items == READINGS) == READINGS
    assert is_hidden(shell, win), "Read the chart leaves the window hidden"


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
    assert extra is None and is_hidden(shell, win), extra


def test_open_dorv_shows_the_window_and_quit_dorv_ends_the_process(shell, win):
    shell.click("Open Dorv")
    assert becomes(shell, win, "visible"), "Open Dorv shows the window again"
    assert shell.quit() == 0


def test_an_undecodable_icon_ends_start_up_without_a_window(launch, programs, tmp_path):
    broken = tmp_path / "not-a-png.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n and then nothing that a PNG holds")
    windows_before = set() if WAYLAND else set(sh("xdotool", "search", "--name", "^Dorv$").split())
    bad = launch(programs.shell_test, "--tray-icon", broken, name="app-bad-icon")
    status = bad.wait()
    lines = [line for line in bad.log().splitlines() if line.startswith("error while running Dorv")]
    assert status == 101
    assert len(lines) == 1, lines
    assert re.fullmatch(r"error while running Dorv: Fatal error reading PNG image file: .+", lines[0])
    if not WAYLAND:  # a Wayland client cannot list windows; the process has ended all the same
        assert set(sh("xdotool", "search", "--name", "^Dorv$").split()) <= windows_before, \
            "no window stays behind"


def test_dorv_sends_its_demo_readings_to_the_menu(launch, programs):
    def demo_readings(items):
        return (len(items) > 3 + len(COMMANDS) and items[0].startswith("Demo \u00b7 last run ")
                and items[1] == "---" and items[-len(COMMANDS):] == COMMANDS
                and all(i.endswith("|off") and "   " in i for i in items[2:-len(COMMANDS)]))

    dorv = launch(programs.dorv, name="app-dorv")
    dorv.bus_name
    if not WAYLAND:  # the display-server test reads the page off the Wayland screen
        assert wait_state(window_id(), "IsViewable"), "the window is shown"
    got = dorv.menu_becomes(demo_readings)
    assert demo_readings(got), got
    print("dorv's menu: " + " / ".join(got[:5]) + " / …")
    assert dorv.quit() == 0
