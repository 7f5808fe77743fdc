"""Finds and watches the application's main window on the private X server.
Shared by the whole-application tests."""

import re
import subprocess
import time


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def window_id(timeout=30):
    """The main window: titled Dorv, and not the status item's own small
    windows (its fallback icon has the same title)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for win in sh("xdotool", "search", "--name", "^Dorv$").split():
            m = re.search(r"Width: (\d+)", sh("xwininfo", "-id", win))
            if m and int(m.group(1)) >= 420:
                return win
        time.sleep(0.2)
    raise SystemExit("no window titled Dorv")


def map_state(win):
    m = re.search(r"Map State: (\w+)", sh("xwininfo", "-id", win))
    return m.group(1) if m else None


def wait_state(win, state, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if map_state(win) == state:
            return True
        time.sleep(0.1)
    return False
