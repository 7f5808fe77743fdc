""""Match the system" in the real application under Xvfb and openbox, with a
stand-in desktop portal on the private session bus: with "system" chosen,
the desktop turning light turns the page, the lockup and the window's dark
variant light with no click, and back; with "dark" chosen it does not. And
with Debian's own portal and its GTK backend: the GSettings colour scheme
(prefer-dark, prefer-light, and GNOME's light default) turns the page dark
and light.

    desktop-session.sh --display -- python3 -m pytest appearance_app_test.py --build BUILD

What the page shows is read from the screen: the page's background and the
lockup's ink are far apart in the two appearances.
"""

import subprocess
import time

import pytest

from tests.support.whole_app import keys, poll, window_id

DARK_PAGE = (0x0A, 0x0A, 0x0B)
LIGHT_PAGE = (0xF4, 0xF2, 0xED)
LIGHT_LOCKUP_INK = (0x14, 0x13, 0x11)


def pixels(win, keep):
    """The window's pixels as rows of (r, g, b), from a PPM screenshot."""
    ppm = subprocess.run(["import", "-window", win, "-depth", "8", "ppm:-"], capture_output=True, timeout=30).stdout
    keep.write_bytes(ppm)  # the last look, for whoever reads a failure
    # P6\nW H\n255\n then the raw bytes
    parts = ppm.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    data = parts[3]
    return width, height, data


def at(shot, x, y):
    width, _, data = shot
    i = 3 * (y * width + x)
    return tuple(data[i:i + 3])


def close_to(a, b, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def look(win, keep):
    """What the window shows: the page's background, whether the lockup is
    drawn in the light variant's ink, and the window's dark-variant property."""
    shot = pixels(win, keep)
    background = at(shot, 10, 300)
    # The lockup sits at the page's top left: from x 54, about 89 by 30 px, near y 32.
    brand = [at(shot, x, y) for x in range(54, 144, 2) for y in range(30, 80, 2)]
    # The light variant's solid ink covers much of the mark; on dark, only a
    # few edge pixels of the other variant blend to the same colour.
    light_ink = sum(close_to(p, LIGHT_LOCKUP_INK, 3) for p in brand) >= 40
    variant = subprocess.run(["xprop", "-id", win, "_GTK_THEME_VARIANT"], capture_output=True,
                             text=True, timeout=30).stdout.strip()
    page = "light" if close_to(background, LIGHT_PAGE) else "dark" if close_to(background, DARK_PAGE) else background
    return page, light_ink, '"dark"' in variant


@pytest.fixture
def portal(desktop_session, source_dir):
    p = subprocess.Popen(["/usr/bin/python3", str(source_dir / "app" / "tests" / "fake_portal.py"), "1"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "ready"

    def say(value):
        p.stdin.write("%d\n" % value)
        p.stdin.flush()
    yield say
    p.stdin.close()
    p.wait(timeout=10)


def choose(win, to_identity, arrows):
    """Opens the sheet from the keyboard, moves along the appearance radios, closes it."""
    subprocess.run(["xdotool", "windowactivate", "--sync", win], check=True, timeout=30)
    time.sleep(0.3)
    keys(*to_identity, "Return")
    keys("Tab", "Return")
    time.sleep(0.5)
    keys("Tab")  # from the selected row to the checked radio
    keys(*arrows)
    keys("Escape")


def test_match_the_system_follows_the_desktop(window_manager, portal, launch, programs, log_dir):
    app = launch(programs.dorv, name="appearance")
    keep = log_dir / "appearance-last.ppm"
    app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    win = window_id()
    assert poll(lambda: look(win, keep), lambda seen: seen == ("dark", False, True), timeout=20) == \
        ("dark", False, True), "first start: dark everywhere"

    # Dark → Light → Match the system, while the desktop prefers dark.
    choose(win, ["Tab", "Tab"], ["Right", "Right"])
    assert poll(lambda: look(win, keep), lambda seen: seen == ("dark", False, True), timeout=20) == \
        ("dark", False, True)

    portal(2)  # the desktop turns light
    assert poll(lambda: look(win, keep), lambda seen: seen == ("light", True, False), timeout=20) == \
        ("light", True, False), "page, lockup and window turn light with no click"
    portal(1)
    assert poll(lambda: look(win, keep), lambda seen: seen == ("dark", False, True), timeout=20) == \
        ("dark", False, True)

    # With "dark" chosen the desktop's changes are ignored.
    # Closing the sheet gave the focus back to the identity control.
    choose(win, [], ["Left", "Left"])
    portal(2)
    time.sleep(2)
    assert look(win, keep) == ("dark", False, True)


# High contrast's dark hairline (--border-faint): the card's and the totals'
# edges are drawn in it, long straight runs of one colour.
CONTRAST_HAIRLINE = (0x70, 0x6B, 0x62)


def hairline_pixels(win, keep):
    shot = pixels(win, keep)
    width, height, _ = shot
    return sum(close_to(at(shot, x, y), CONTRAST_HAIRLINE, 2)
               for y in range(0, height, 2) for x in range(0, width))


@pytest.fixture
def contrast_portal(desktop_session, source_dir):
    p = subprocess.Popen(["/usr/bin/python3", str(source_dir / "app" / "tests" / "fake_portal.py"), "1",
                          "--contrast=0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "ready"

    def say(value):
        p.stdin.write("contrast %d\n" % value)
        p.stdin.flush()
    yield say
    p.stdin.close()
    p.wait(timeout=10)


def test_high_contrast_follows_the_desktop(window_manager, contrast_portal, launch, programs, log_dir):
    app = launch(programs.dorv, name="contrast")
    keep = log_dir / "contrast-last.ppm"
    app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
    win = window_id()
    time.sleep(1)
    normal = hairline_pixels(win, keep)
    assert normal < 300, f"the design's own colours: {normal} pixels of the high-contrast hairline"
    contrast_portal(1)
    more = poll(lambda: hairline_pixels(win, keep), lambda n: n > 1000, timeout=20)
    assert more > 1000, f"high contrast: only {more} pixels of its hairline"
    subprocess.run(["import", "-window", win, str(log_dir / "contrast-more.png")], check=True, timeout=30)
    contrast_portal(0)
    back = poll(lambda: hairline_pixels(win, keep), lambda n: n < 300, timeout=20)
    assert back < 300, "and back"


def test_match_the_system_follows_the_real_portal(window_manager, launch, programs, log_dir, tmp_path):
    from tests.support.desktop_portal import RealPortal
    keep = log_dir / "appearance-real-portal-last.ppm"
    with RealPortal(tmp_path, "prefer-dark") as desktop:
        app = launch(programs.dorv, name="appearance-real-portal")
        app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
        win = window_id()
        choose(win, ["Tab", "Tab"], ["Right", "Right"])  # Match the system
        assert poll(lambda: look(win, keep), lambda seen: seen == ("dark", False, True), timeout=20) == \
            ("dark", False, True)
        desktop.set_color_scheme("prefer-light")
        assert poll(lambda: look(win, keep), lambda seen: seen == ("light", True, False), timeout=20) == \
            ("light", True, False), "the desktop's light scheme turns the page light"
        desktop.set_color_scheme("prefer-dark")
        assert poll(lambda: look(win, keep), lambda seen: seen == ("dark", False, True), timeout=20) == \
            ("dark", False, True)
        desktop.set_color_scheme("default")  # GNOME's default style, which is light
        assert poll(lambda: look(win, keep), lambda seen: seen == ("light", True, False), timeout=20) == \
            ("light", True, False)
        app.stop()


# The live dot, drawn in the dark appearance's brand blue.
LIVE_DOT = (0x5A, 0xA9, 0xF0)


def dot_pixels(shot):
    width, height, _ = shot
    return [(x, y) for y in range(height) for x in range(width) if close_to(at(shot, x, y), LIVE_DOT, 4)]


def dims(win, keep, spots, seconds):
    """Whether the live dots dim within `seconds`, read from the screen
    again and again."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shot = pixels(win, keep)
        if sum(close_to(at(shot, x, y), LIVE_DOT, 24) for x, y in spots) < len(spots) // 2:
            return True
    return False


def test_reduced_motion_follows_the_real_portal(window_manager, launch, programs, log_dir, tmp_path):
    """GTK 3 on X11 reads the animation setting only from XSettings, so on a
    desktop whose portal alone knows it, the shell hands it to GTK; WebKit
    answers `prefers-reduced-motion` from GTK's setting. (WebKitGTK 2.50
    evaluates the page's media queries again only on other changes, such as
    the window's size: a change of the setting while the page is open is
    seen by a new `matchMedia` alone, so each case starts afresh; the blink
    still stops when the setting goes off with the page open.)"""
    from tests.support.desktop_portal import RealPortal
    keep = log_dir / "motion-last.ppm"
    with RealPortal(tmp_path, "prefer-dark") as desktop:
        for enabled in (False, True):
            desktop.set_animations(enabled)
            shell = launch(programs.shell_test, "--page", "/motion.html", name=f"motion-shell-{enabled}")
            assert shell.record("motion")["reduce"] is not enabled, f"animations {enabled}"
            shell.stop()

        for enabled in (False, True):
            desktop.set_animations(enabled)
            app = launch(programs.dorv, name=f"motion-{enabled}")
            app.menu_becomes(lambda items: items[0].startswith("Demo \u00b7 last run "))
            win = window_id()
            spots = poll(lambda: dot_pixels(pixels(win, keep)), lambda found: len(found) >= 20, timeout=20)
            assert len(spots) >= 20, "the live dots are on screen"
            # Two periods of the blink.
            assert dims(win, keep, spots, 9) is enabled, f"the dots blink only with animations on ({enabled})"
            if enabled:
                # Turned off while the page is open, the blink stops too.
                desktop.set_animations(False)
                time.sleep(1)
                assert dims(win, keep, spots, 9) is False, "the dots stop when animations are turned off"
            app.stop()
