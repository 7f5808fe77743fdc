"""The whole application on either display server: under Xvfb, or under
weston's headless Wayland backend with GTK's Wayland backend and no X server.

1. Dorv itself: the window paints the Demo page (read from a screenshot),
   the Demo readings reach the status item's menu over D-Bus, and the
   window's class (X11) or application id (Wayland) is the identifier.
   Started at login (--hidden), it shows no window but fills its menu, and
   "Open Dorv" shows the page.
2. The shell on its test page, with a stand-in desktop portal: the page
   hears the portal's colour scheme at start and each change; a close
   request hides the window and the page lives on; "Open Dorv" shows the
   same page again; a second launch ends with status 0 and shows the first
   one's window (one with --hidden, a start at login, leaves it hidden).

Run by CTest twice: inside desktop-session.sh --display and --wayland.
Weston's headless backend has no input devices, so the close request comes
from the test shell's own hook there (SIGHUP), and where X11 has a window
manager's close request (wm_close). It offers no activation protocol either:
whether the window takes focus is checked on X11 (packaging's desktop test,
with a real window manager), not here.
"""

import os
import re
import signal
import subprocess
import time

import pytest

from tests.support.whole_app import poll, screen_shot, sh, window_id
from tray.tests.dbusmenu_reader import COMMANDS, STARTUP

IDENTIFIER = "app.dorv.desktop"
DARK_PAGE = (0x0A, 0x0A, 0x0B)


def pixels(png):
    """The image as (width, height, bytes of r g b)."""
    ppm = subprocess.run(["convert", str(png), "-depth", "8", "ppm:-"], capture_output=True,
                         check=True, timeout=30).stdout
    parts = ppm.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    return width, height, parts[3]


def dark_page_with_text(png):
    """Whether the screen shows the dark page with light text on it: how many
    pixels have the page's darkest ink, and how many are bright."""
    width, height, data = pixels(png)
    dark = bright = 0
    for i in range(0, width * height * 3, 3 * 7):  # every 7th pixel is plenty
        r, g, b = data[i], data[i + 1], data[i + 2]
        if abs(r - DARK_PAGE[0]) <= 3 and abs(g - DARK_PAGE[1]) <= 3 and abs(b - DARK_PAGE[2]) <= 3:
            dark += 1
        elif r > 150 and g > 150 and b > 150:
            bright += 1
    # The page's margins alone, at the window's smallest size, cover some
    # 50,000 pixels; nothing else on either screen has that ink.
    page = 50_000 // 7
    return dark >= page and bright >= 50, (dark, bright)


@pytest.fixture(scope="module")
def portal(desktop_session, source_dir):
    """A stand-in desktop portal preferring dark; say(n) announces a new value."""
    p = subprocess.Popen(["/usr/bin/python3", str(source_dir / "app" / "tests" / "fake_portal.py"), "1"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "ready"

    def say(value):
        p.stdin.write("%d\n" % value)
        p.stdin.flush()
    yield say
    p.stdin.close()
    p.wait(timeout=10)


def test_dorv_paints_its_page_and_fills_its_menu(launch, programs, xdg, display_server, log_dir):
    env = dict(xdg.env)
    if display_server == "wayland":
        env["WAYLAND_DEBUG"] = "client"  # the requests it makes, to read its application id
    dorv = launch(programs.dorv, name="display-%s-dorv" % display_server, env=env)
    got = dorv.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    assert got[0].startswith("Demo \u00b7 last run ") and got[-len(COMMANDS):] == COMMANDS, got

    shot = log_dir / ("display-%s.png" % display_server)
    painted = poll(lambda: dark_page_with_text(screen_shot(shot)), lambda seen: seen[0], timeout=30)
    assert painted[0], "the page is not on the screen (dark, bright pixels: %s); see %s" % (painted[1], shot)

    if display_server == "wayland":
        app_ids = set(re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', dorv.log()))
        assert app_ids == {IDENTIFIER}, app_ids
        assert "cannot open display" not in dorv.log()
    else:
        wm_class = re.findall(r'"([^"]*)"', sh("xprop", "-id", window_id(), "WM_CLASS"))
        assert wm_class == [IDENTIFIER] * 2
    assert dorv.quit() == 0


def test_a_start_at_login_shows_no_window_until_open_dorv(launch, programs, xdg, display_server, log_dir):
    dorv = launch(programs.dorv, "--hidden", name="display-%s-hidden" % display_server)
    # The page reads and renders with its window hidden: its readings reach the menu.
    got = dorv.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    assert got[0].startswith("Demo \u00b7 last run "), got
    shot = log_dir / ("display-%s-hidden.png" % display_server)
    time.sleep(1)
    assert not dark_page_with_text(screen_shot(shot))[0], "the window is on the screen; see %s" % shot
    dorv.click("Open Dorv")
    painted = poll(lambda: dark_page_with_text(screen_shot(shot)), lambda seen: seen[0], timeout=30)
    assert painted[0], "Open Dorv did not show the window (%s); see %s" % (painted[1], shot)
    assert dorv.quit() == 0


@pytest.fixture(scope="module")
def shell(portal, launch_for_module, programs, display_server):
    app = launch_for_module(programs.shell_test, "--page", "/index.html",
                            name="display-%s-shell" % display_server)
    app.record("ready", timeout=90)
    return app


def visibility(shell, state, timeout=30):
    """Waits for the page to report `state` ("visible" or "hidden")."""
    return shell.record("visibility", timeout=timeout)["state"] == state


def close_window(shell, programs, display_server):
    """A close request for the main window, the way this display server can send one."""
    if display_server == "wayland":
        shell.signal(signal.SIGHUP)
    else:
        subprocess.run([programs.wm_close, window_id()], check=True, timeout=30)


def test_the_page_follows_the_desktop_portal(shell, portal):
    first = next(r for r in shell.seen if r["case"] == "color-scheme")
    assert first == {"case": "color-scheme", "payload": "dark", "at": "start"}
    portal(2)
    assert shell.record("color-scheme")["payload"] == "light"
    portal(1)
    assert shell.record("color-scheme")["payload"] == "dark"


def test_the_status_item_menu_is_read_over_dbus(shell):
    assert shell.menu_becomes(lambda items: items == STARTUP) == STARTUP


def test_a_close_request_hides_and_open_dorv_shows_the_same_page(shell, programs, display_server):
    close_window(shell, programs, display_server)
    assert visibility(shell, "hidden"), "a close request hides the window"
    time.sleep(2.5)
    assert shell.proc.poll() is None, "the process lives on with its window hidden"
    ticks = [r for r in shell.drain() if r["case"] == "tick"]
    assert ticks, "the hidden page's timer goes on"

    shell.click("Open Dorv")
    assert visibility(shell, "visible"), "Open Dorv shows the window again"
    assert sum(1 for r in shell.seen if r["case"] == "loaded") == 1, "no reload"


def test_a_second_launch_shows_the_running_window_and_ends(shell, programs, xdg_for_module, display_server):
    close_window(shell, programs, display_server)
    assert visibility(shell, "hidden")
    # A start at login while Dorv runs leaves its window as it is.
    before = len(shell.drain())
    at_login = subprocess.run([programs.dorv, "--hidden"], env=xdg_for_module.env, capture_output=True,
                              text=True, timeout=60)
    assert at_login.returncode == 0, at_login.stderr
    time.sleep(2)
    assert not [r for r in shell.drain()[before:] if r["case"] == "visibility"], "the window was shown"

    env = dict(xdg_for_module.env)
    # As a launcher starts it: with its startup id (on Wayland, an activation token).
    if display_server == "wayland":
        env["XDG_ACTIVATION_TOKEN"] = "dorv-test-token-%d" % os.getpid()
    else:
        env["DESKTOP_STARTUP_ID"] = "dorv-test-launch_TIME%d" % int(time.time())
    second = subprocess.run([programs.dorv], env=env, capture_output=True, text=True, timeout=60)
    assert second.returncode == 0, second.stderr
    assert visibility(shell, "visible"), "the running instance's window stayed hidden"
    assert shell.proc.poll() is None
    assert shell.quit() == 0
