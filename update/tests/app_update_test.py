"""The real application updating itself under Xvfb: installed in a temporary
application folder, pointed at a loopback HTTPS release host, its page's
update notice clicked with the pointer. One application runs through the
tests in order.

1. The notice appears after the first chart; a click with the archive
   missing on the host leaves the installed folder as it was and the page
   warns "update install failed: Download request failed with status: 404".
2. With the archive served, a click installs it and restarts: the new
   folder's bin/dorv runs as the same process, and by then nothing on the
   session bus belongs to the old program (no status item, no name).

Run by CTest inside desktop-session.sh --display.
"""

import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import time

import pytest

from tests.support.whole_app import poll, screenshot, sh, window_id
from update.tests import update_channel_test as channel

BUTTON = "srgb(90,169,240)"  # the primary button's fill in the dark appearance


def update_button(work):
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


def click_update_button(work):
    centre = poll(lambda: update_button(work), bool, timeout=30, every=0.5)
    assert centre, "the update note's button did not appear"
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


def new_release(build_dir):
    """The new release's archive: its program (dorv-restart-probe) notes
    that it started in DORV_TEST_STARTED_FILE, and stays a moment."""
    program = open(os.path.join(build_dir, "tests", "dorv-restart-probe"), "rb").read()
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        def add(name, data=b"", mode=0o755, kind=tarfile.REGTYPE):
            info = tarfile.TarInfo(name)
            info.mode, info.type = mode, kind
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
        add("Dorv", kind=tarfile.DIRTYPE)
        add("Dorv/bin", kind=tarfile.DIRTYPE)
        add("Dorv/bin/dorv", program)
        add("Dorv/bin/dorv-cmd", b"#!/bin/sh\n")
        add("Dorv/dorv-app-folder", channel.marker("0.4.2", [("file", "bin/dorv"), ("file", "bin/dorv-cmd")]),
            0o644)
    return out.getvalue()


@pytest.fixture(scope="module")
def update(launch_for_module, programs, xdg_for_module, build_dir):
    """dorv installed in a temporary application folder, offered a release
    whose archive is not served yet."""
    # Not under pytest's own temporary folder, which only its owner may enter.
    work = tempfile.mkdtemp(prefix="dorv-app-update-")
    os.chmod(work, 0o755)
    host = channel.ReleaseHost(work)
    try:
        os.chmod(host.ca, 0o644)
        signer = channel.Signer(work, "release")
        installed = channel.Installed(work, os.path.join(build_dir, "tests", "dorv-cmd-update-test"),
                                      host, signer)
        shutil.copy(os.path.join(build_dir, "tests", "dorv-update-test"),
                    os.path.join(installed.place, "bin", "dorv"))
        # What an earlier update left beside the folder: an old release with
        # its marker, and a folder without one.
        apps = os.path.join(work, "apps")
        for name, marker in ((".Dorv.update-old", channel.marker("0.4.0", [("file", "bin/dorv")])),
                             (".Dorv.update-unmarked", None)):
            os.makedirs(os.path.join(apps, name, "bin"))
            with open(os.path.join(apps, name, "bin", "dorv"), "w") as f:
                f.write("old")
            if marker:
                with open(os.path.join(apps, name, "dorv-app-folder"), "wb") as f:
                    f.write(marker)
        installed.before = installed.apps()
        started = os.path.join(work, "started")
        channel.offer(host, signer, archive=new_release(build_dir))
        archive = host.routes.pop("/dorv.tar.gz")
        env = dict(installed.env, **{k: v for k, v in xdg_for_module.env.items() if k.startswith("XDG_")},
                   DORV_TEST_STARTED_FILE=started)
        app = launch_for_module(os.path.join(installed.place, "bin", "dorv"), name="app-update", env=env)
        yield {"app": app, "host": host, "installed": installed, "archive": archive, "work": work,
               "started": started, "build_dir": build_dir}
        app.stop()
    finally:
        host.close()
        shutil.rmtree(work, ignore_errors=True)


def test_the_page_checks_for_an_update_at_start_and_the_window_shows(update):
    host = update["host"]
    assert poll(lambda: any(p == "/desktop/updates/latest.json" for p, _ in host.requests), bool)
    assert window_id()
    # Start-up swept the earlier release's leftover and left the unmarked one.
    apps = os.path.join(update["work"], "apps")
    assert sorted(os.listdir(apps)) == [".Dorv.update-unmarked", "Dorv"]
    shutil.rmtree(os.path.join(apps, ".Dorv.update-unmarked"))
    update["installed"].before = update["installed"].apps()


def test_a_missing_archive_warns_and_changes_nothing(update):
    app, installed = update["app"], update["installed"]
    click_update_button(update["work"])
    warning = "update install failed: Download request failed with status: 404"
    assert warning in poll(app.log, lambda text: warning in text, timeout=20), app.log()[-2000:]
    time.sleep(1)  # the sentence is drawn just after the warning
    screenshot(app.log_path.with_name("app-update-failed.png"))
    assert installed.apps() == installed.before


def test_the_served_archive_is_installed_and_the_process_restarts_into_it(update):
    app, installed, started = update["app"], update["installed"], update["started"]
    update["host"].routes["/dorv.tar.gz"] = update["archive"]
    click_update_button(update["work"])
    pid = poll(lambda: os.path.exists(started) and open(started).read().strip(), bool, timeout=30)
    assert pid == str(app.proc.pid), "the new folder's program runs in the restarted process"
    assert bus_names_of(app.proc.pid) == [], "nothing on the session bus belongs to the old program"
    assert open(os.path.join(installed.place, "bin", "dorv"), "rb").read() == \
        open(os.path.join(update["build_dir"], "tests", "dorv-restart-probe"), "rb").read(), \
        "the installed folder is the new one"
    assert os.listdir(os.path.join(update["work"], "apps")) == ["Dorv"], "nothing is left beside it"
