"""The real status item on a private D-Bus session: reads the exported menu
(com.canonical.dbusmenu) and the item's properties (org.kde.StatusNotifierItem)
the way a panel does, drives update_tray through the probe's command table,
and clicks items over D-Bus. Runs inside desktop-session.sh --display.
"""

import os
import queue
import subprocess
import sys
import threading
import time

import pytest
from gi.repository import GLib

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
ICONS_DIR = os.path.join(TESTS_DIR, "..", "icons")
sys.path.insert(0, TESTS_DIR)
from dbusmenu_reader import (COMMANDS, ITEM_PATH, STARTUP, WAIT, built_from_widgets,  # noqa: E402
                            bus_name_of, call, click, layout, layout_becomes)


def check(name, ok, detail=""):
    assert ok, name + (": " + detail if detail else "")


@pytest.fixture(scope="module")
def probe_program(build_dir):
    return os.path.join(build_dir, "tests", "tray_probe")


class Probe:
    def __init__(self, program, *args):
        self.proc = subprocess.Popen([program, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self):
        try:
            return self.lines.get(timeout=WAIT)
        except queue.Empty:
            return None

    def update(self, args):
        self.proc.stdin.write(args + "\n")
        self.proc.stdin.flush()
        return self.next_line()


@pytest.mark.parametrize("mode", ["fallback", "watcher"])
def test_the_whole_life_of_the_status_item(mode, probe_program):
    """With a panel ("watcher") the menu is exported as dbusmenu items,
    without one ("fallback") as widgets."""
    watcher = None
    if mode == "watcher":
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(TESTS_DIR, "fake_watcher.py")],
                                   stdout=subprocess.PIPE, text=True)
        check("watcher up", watcher.stdout.readline().strip() == "watching")
    # --- start-up: the item, its icon and its first menu --------------------------
    probe = Probe(probe_program)
    check("probe starts", probe.next_line() == "ready")
    name = bus_name_of(probe.proc.pid)
    if watcher:
        line = watcher.stdout.readline().strip()
        check("the item registers with the panel",
              line == "registered %s %s" % (name, ITEM_PATH), repr(line))

    got, ids = layout_becomes(name, STARTUP)
    check("start-up menu", got == STARTUP, repr(got))

    props = call(name, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                 GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]
    check("item id, title, status",
          (props.get("Id"), props.get("Title"), props.get("Status"), props.get("Category")) ==
          ("main", "Dorv", "Active", "ApplicationStatus"), repr(props))
    theme = props.get("IconThemePath", "")
    for icon_name in ("dorv-tray", "dorv-tray-symbolic"):
        if icon_name == "dorv-tray":
            check("icon name", props.get("IconName") == icon_name, repr(props.get("IconName")))
        path = os.path.join(theme, icon_name + ".png")
        same = os.path.exists(path) and open(path, "rb").read() == open(
            os.path.join(ICONS_DIR, icon_name + ".png"), "rb").read()
        check(icon_name + " is the carried PNG, in a private folder",
              same and (os.stat(theme).st_mode & 0o077) == 0, path)

    # --- update_tray rebuilds the whole menu --------------------------------------
    answer = probe.update('{"title":"Demo \u00b7 last run 14:37","lines":['
                          '{"package":"acme-cli","value":"4,127","trail":"+617"},'
                          '{"package":"acme_py","value":"awaiting","trail":""},'
                          '{"package":"acme-rs","value":"12,640","trail":"\u2014"}]}')
    check("update answers null", answer == "answer null", repr(answer))
    READINGS = ["Demo \u00b7 last run 14:37|off", "---", "acme-cli   4,127   +617|off",
                "acme_py   awaiting|off", "acme-rs   12,640   \u2014|off"] + COMMANDS
    got, ids = layout_becomes(name, READINGS)
    check("menu after update", got == READINGS, repr(got))
    check("exported in the form for " + mode, built_from_widgets(name) == (mode == "fallback"))

    answer = probe.update('{"title":"Broken","lines":[{"package":"a","value":"1"}]}')
    check("line without trail fails in the bridge",
          answer == "failure invalid args `lines` for command `update_tray`: missing field `trail`",
          repr(answer))
    answer = probe.update('{"title":"Broken","lines":"none"}')
    check("lines not an array fails", answer is not None and answer.startswith(
        "failure invalid args `lines` for command `update_tray`: invalid type"), repr(answer))
    time.sleep(0.3)
    check("failed updates leave the previous menu", layout(name)[0] == READINGS)

    # Many rebuilds in a row (the page sends one per render) end on the last.
    for n in range(1, 41):
        lines = ",".join('{"package":"p%d","value":"%d","trail":""}' % (i, i) for i in range(n))
        probe.proc.stdin.write('{"title":"round %d","lines":[%s]}\n' % (n, lines))
    probe.proc.stdin.flush()
    answers = [probe.next_line() for _ in range(40)]
    check("forty updates answered", answers == ["answer null"] * 40, repr(answers[-3:]))
    LAST = ["round 40|off", "---"] + ["p%d   %d|off" % (i, i) for i in range(40)] + COMMANDS
    got, ids = layout_becomes(name, LAST)
    check("menu after forty updates", got == LAST, repr(got[:4]))

    if watcher:
        # The panel goes away: the menu moves to the fallback's widgets.
        watcher.kill()
        watcher.wait()
    probe.update('{"title":"Dorv","lines":[]}')
    got, ids = layout_becomes(name, STARTUP)
    check("back to no readings", got == STARTUP, repr(got))

    # --- clicks -------------------------------------------------------------------
    # Disabled items still get activated by a D-Bus click; they must do nothing.
    for label in ("Dorv", "No readings yet."):
        click(name, ids[label])
    click(name, ids["Read the chart"])
    check("disabled items do nothing; Read the chart refreshes", probe.next_line() == "event refresh")
    click(name, ids["Open Dorv"])
    check("Open Dorv opens", probe.next_line() == "event open")
    click(name, ids["Quit Dorv"], ends_process=True)
    check("Quit Dorv quits", probe.next_line() == "event quit")
    try:
        status = probe.proc.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        probe.proc.kill()
        status = None
    check("quit ends with status 0", status == 0, repr(status))


def test_an_icon_that_cannot_be_decoded_ends_start_up(probe_program, tmp_path):
    broken = tmp_path / "not-a-png.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n but nothing after the signature")
    bad = Probe(probe_program, str(broken))
    try:
        _, err = bad.proc.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        bad.proc.kill()
        _, err = bad.proc.communicate()
    check("undecodable icon: status 101 and the decoder's error",
          bad.proc.returncode == 101 and err.startswith("error while running Dorv: ")
          and len(err.strip()) > len("error while running Dorv: "), repr((bad.proc.returncode, err)))
