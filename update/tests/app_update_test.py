"""The real application updating itself under Xvfb: installed in a temporary
application folder, pointed at a loopback HTTPS release host, its page's
update notice clicked with the pointer.

    app_update_test.py DORV-UPDATE-TEST DORV-CMD-UPDATE-TEST LOG-DIR

1. The notice appears after the first chart; a click with the archive
   missing on the host leaves the installed folder as it was and the page
   warns "update install failed: Download request failed with status: 404".
2. With the archive served, a click installs it and restarts: the new
   folder's bin/dorv runs as the same process, and by then nothing on the
   session bus belongs to the old program (no status item, no name).
"""

import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_channel_test as channel  # noqa: E402

DORV, DORV_CMD, LOG_DIR = sys.argv[1:4]
WAIT = 60.0
BUTTON = "srgb(90,169,240)"  # the primary button's fill in the dark appearance
failures = []

if not os.environ.get("HOME", "").startswith("/tmp/dorv-session."):
    raise SystemExit("refusing to run outside a private session (tests/support/desktop-session.sh)")


def check(ok, name, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail), flush=True)
    if not ok:
        failures.append(name)


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def poll(probe, timeout=WAIT, every=0.2):
    deadline = time.monotonic() + timeout
    while True:
        got = probe()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(every)


def main_window():
    for win in sh("xdotool", "search", "--name", "^Dorv$").split():
        m = re.search(r"Width: (\d+)", sh("xwininfo", "-id", win))
        if m and int(m.group(1)) >= 420:
            return win
    return None


def update_button():
    """The centre of the note's button: the one large area of the primary
    colour on the screen (thin lines of it, sparklines and dots, are eroded
    away). None while it is not shown."""
    shot = os.path.join(work, "screen.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    box = sh("convert", shot, "-fuzz", "6%", "-fill", "black", "+opaque", BUTTON, "-fill", "white",
             "-opaque", BUTTON, "-morphology", "Erode", "Square:6", "-trim", "-format", "%w %h %O", "info:")
    m = re.match(r"(\d+) (\d+) \+(\d+)\+(\d+)", box)
    if not m or int(m.group(1)) < 40 or int(m.group(2)) < 10:
        return None
    w, h, x, y = map(int, m.groups())
    return x + w // 2, y + h // 2


def click_update_button():
    centre = poll(update_button, timeout=30, every=0.5)
    if not centre:
        raise SystemExit("the update note's button did not appear")
    subprocess.run(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"], check=True)


def bus_names_of(pid):
    reply = sh("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
    names = re.findall(r"'([^']+)'", reply)
    owned = []
    for name in names:
        got = sh("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if re.search(r"\(uint32 %d,\)" % pid, got):
            owned.append(name)
    return owned


work = tempfile.mkdtemp(prefix="dorv-app-update-")
os.chmod(work, 0o755)
host = channel.ReleaseHost(work)
os.chmod(host.ca, 0o644)
signer = channel.Signer(work, "release")
installed = channel.Installed(work, DORV_CMD, host, signer)
shutil.copy(DORV, os.path.join(installed.place, "bin", "dorv"))
installed.before = installed.apps()

# The new release's program notes that it started, and stays a moment.
started = os.path.join(work, "started")
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w:gz") as tar:
    def add(name, data=b"", mode=0o755, kind=tarfile.REGTYPE):
        info = tarfile.TarInfo(name)
        info.mode, info.type = mode, kind
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
    add("Dorv", kind=tarfile.DIRTYPE)
    add("Dorv/bin", kind=tarfile.DIRTYPE)
    add("Dorv/bin/dorv", f'#!/bin/sh\necho "$$" > {started}.tmp && mv {started}.tmp {started}\nsleep 10\n'.encode())
    add("Dorv/bin/dorv-cmd", b"#!/bin/sh\n")
    add("Dorv/dorv-app-folder", b"app.dorv.desktop\n", 0o644)
channel.offer(host, signer, archive=out.getvalue())
archive = host.routes.pop("/dorv.tar.gz")

log_path = os.path.join(LOG_DIR, "app-update.log")
proc = subprocess.Popen([os.path.join(installed.place, "bin", "dorv")], env=installed.env,
                        stdout=open(log_path, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
try:
    # 1. The notice, then a failed installation.
    checked = poll(lambda: any(p == "/desktop/updates/latest.json" for p, _ in host.requests))
    check(bool(checked), "the page checks for an update at start")
    check(bool(poll(main_window)), "the window is shown")
    click_update_button()
    warned = poll(lambda: "update install failed: Download request failed with status: 404" in open(log_path).read(),
                  timeout=20)
    check(bool(warned), "a missing archive: the page warns", open(log_path).read()[-2000:])
    time.sleep(1)  # the sentence is drawn just after the warning
    subprocess.run(["import", "-window", "root", os.path.join(LOG_DIR, "app-update-failed.png")])
    check(installed.apps() == installed.before, "a missing archive changes nothing")

    # 2. The archive served: install and restart.
    host.routes["/dorv.tar.gz"] = archive
    click_update_button()
    pid = poll(lambda: os.path.exists(started) and open(started).read().strip(), timeout=30)
    check(pid == str(proc.pid), "the new folder's program runs in the restarted process", repr(pid))
    check(bus_names_of(proc.pid) == [], "nothing on the session bus belongs to the old program",
          repr(bus_names_of(proc.pid)))
    check(open(os.path.join(installed.place, "bin", "dorv")).read().startswith("#!/bin/sh"),
          "the installed folder is the new one")
    check(os.listdir(os.path.join(work, "apps")) == ["Dorv"], "nothing is left beside it")
finally:
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    host.close()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    raise SystemExit("failed: " + ", ".join(failures))
