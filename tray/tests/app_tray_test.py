"""The status item in the whole application under Xvfb, read and clicked over
D-Bus the way a panel does:

    app_tray_test.py DORV-SHELL-TEST DORV WM-CLOSE TESTS_DIR LOG_DIR

1. The shell on a small page that answers each "tray://refresh" with the next
   of a fixed list of update_tray calls: the start-up menu, "Read the chart"
   with the window hidden (the page is told, the window stays hidden, the
   menu follows the page), a refused update that leaves the menu, "Open Dorv"
   (the window is shown again), disabled items that do nothing, "Quit Dorv"
   (status 0).
2. An icon that cannot be decoded: status 101, the decoder's error, no window.
3. The application itself, on its own page: the Demo readings reach the
   menu, then "Quit Dorv".
"""

import json
import os
import queue
import re
import subprocess
import sys
import threading
import time

SHELL_TEST, DORV, WM_CLOSE, TESTS_DIR, LOG_DIR = sys.argv[1:6]
sys.path.insert(0, TESTS_DIR)
from dbusmenu_reader import (COMMANDS, STARTUP, bus_name_of, click,  # noqa: E402
                             layout, layout_becomes)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from whole_app import follow_records, map_state, sh, wait_state, window_id  # noqa: E402

WAIT = 30.0
failures = []


def check(ok, name, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail), flush=True)
    if not ok:
        failures.append(name)


class App:
    """One application process; the page's console records arrive on a queue."""

    def __init__(self, *argv, name):
        self.log_path = os.path.join(LOG_DIR, name + ".log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(["stdbuf", "-oL", *argv], stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.records = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        follow_records(self.log_path, self.proc, self.records.put)

    def record(self, case):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                r = self.records.get(timeout=0.2)
            except queue.Empty:
                continue
            if r["case"] == case:
                return r
        raise SystemExit(f"no '{case}' record from the page; see {self.log_path}")

    def no_record(self, seconds=1.0):
        try:
            return self.records.get(timeout=seconds)
        except queue.Empty:
            return None

    def wait(self):
        try:
            return self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None

    def output(self):
        self.log.flush()
        return open(self.log_path).read()


# --- 1. the shell with the tray test page ------------------------------------
app = App(SHELL_TEST, "--page", "/tray.html", name="app-tray")
app.record("ready")
name = bus_name_of(app.proc.pid)
got, ids = layout_becomes(name, STARTUP)
check(got == STARTUP, "start-up menu: Dorv, No readings yet., the three commands", repr(got))
win = window_id()
check(wait_state(win, "IsViewable"), "start-up shows the window after the status item")

subprocess.run([WM_CLOSE, win], check=True, timeout=30)
check(wait_state(win, "IsUnMapped"), "closing hides the window")

click(name, ids["Read the chart"])
refresh = app.record("refresh")
check(refresh["payload"] is None, "Read the chart: the page gets tray://refresh with null")
update = app.record("update")
check(update["ok"] and update["value"] is None, "the page's update_tray answers null", repr(update))
READINGS = ["Demo \u00b7 last run 14:37|off", "---", "acme-cli   4,127   +617|off",
            "acme_py   awaiting|off", "acme-rs   12,640   \u2014|off"] + COMMANDS
got, ids = layout_becomes(name, READINGS)
check(got == READINGS, "the menu shows the page's readings", repr(got))
check(map_state(win) == "IsUnMapped", "Read the chart leaves the window hidden")

click(name, ids["Read the chart"])
app.record("refresh")
update = app.record("update")
check(not update["ok"] and update["reason"] ==
      "invalid args `lines` for command `update_tray`: missing field `trail`",
      "a line without trail is refused with the bridge's sentence", repr(update))
time.sleep(0.5)
check(layout(name)[0] == READINGS, "a refused update leaves the menu as it was")

for label in ("Demo \u00b7 last run 14:37", "acme-cli   4,127   +617"):
    click(name, ids[label])
extra = app.no_record(1.5)
check(extra is None and map_state(win) == "IsUnMapped", "disabled items do nothing", repr(extra))

click(name, ids["Open Dorv"])
check(wait_state(win, "IsViewable"), "Open Dorv shows the window again")

click(name, ids["Quit Dorv"], ends_process=True)
check(app.wait() == 0, "Quit Dorv ends the process with status 0")

# --- 2. an icon that cannot be decoded ----------------------------------------
broken = os.path.join(LOG_DIR, "not-a-png.png")
with open(broken, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n and then nothing that a PNG holds")
bad = App(SHELL_TEST, "--tray-icon", broken, name="app-bad-icon")
status = bad.wait()
lines = [l for l in bad.output().splitlines() if l.startswith("error while running Dorv")]
check(status == 101 and len(lines) == 1 and
      re.fullmatch(r"error while running Dorv: Fatal error reading PNG image file: .+", lines[0]),
      "an undecodable icon ends start-up: status 101 and the decoder's error",
      repr((status, lines)))
check(not sh("xdotool", "search", "--name", "^Dorv$").split(), "no window stays behind")

# --- 3. the application itself ------------------------------------------------
real = App(DORV, name="app-dorv")
name = bus_name_of(real.proc.pid, timeout=WAIT)
check(wait_state(window_id(), "IsViewable"), "dorv: the window is shown")


def demo_readings(items):
    return (len(items) > 3 + len(COMMANDS) and items[0].startswith("Demo \u00b7 last run ")
            and items[1] == "---" and items[-len(COMMANDS):] == COMMANDS
            and all(i.endswith("|off") and "   " in i for i in items[2:-len(COMMANDS)]))


deadline = time.monotonic() + WAIT
while True:
    got, ids = layout(name)
    if demo_readings(got) or time.monotonic() > deadline:
        break
    time.sleep(0.1)
check(demo_readings(got), "dorv: the page's Demo readings reach the menu", repr(got))
print("dorv's menu: " + " / ".join(got[:5]) + " / …", flush=True)
click(name, ids["Quit Dorv"], ends_process=True)
check(real.wait() == 0, "dorv: Quit Dorv ends with status 0")

sys.exit(1 if failures else 0)
