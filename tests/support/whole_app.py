"""Shared by the whole-application tests: the main window on the private X
server, and the page's console records in the application's log."""

import json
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


def poll(probe, accept, timeout, every=0.1):
    """Calls probe() until accept(result) or the timeout; the last result."""
    deadline = time.monotonic() + timeout
    while True:
        got = probe()
        if accept(got) or time.monotonic() > deadline:
            return got
        time.sleep(every)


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


def follow_records(log_path, proc, put):
    """Reads the log file `proc` writes as it grows and hands each page
    console record ("DORV-TEST {json}") to `put`, until the process ends."""
    import json
    with open(log_path) as source:
        pending = ""
        while True:
            chunk = source.readline()
            if not chunk:
                if proc.poll() is not None:
                    return
                time.sleep(0.05)
                continue
            pending += chunk
            if not pending.endswith("\n"):
                continue
            line, pending = pending, ""
            marker = line.find("DORV-TEST ")
            if marker >= 0:
                put(json.loads(line[marker + len("DORV-TEST "):]))
