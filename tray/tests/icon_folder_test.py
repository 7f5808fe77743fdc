"""The status item's icon files go only into a folder that is the user's
own: a link planted at the folder's place, or a folder others may write to,
is passed over for a fresh private one.

Run inside desktop-session.sh --display, with TRAY_PROBE and DORV_IDENTIFIER set.
"""
import os
import shutil
import stat
import subprocess
import tempfile

import pytest

PROBE = os.environ["TRAY_PROBE"]
FOLDER = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["DORV_IDENTIFIER"])
ICONS = {"dorv-tray.png", "dorv-tray-symbolic.png"}


def start_probe(while_shown=lambda: None, env=None):
    """Runs the status item until it is shown, calls while_shown, then ends it."""
    probe = subprocess.Popen([PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                             env=env)
    line = probe.stdout.readline().strip()
    try:
        assert line == "ready"
        while_shown()
    finally:
        probe.stdin.close()
        assert probe.wait(timeout=30) == 0


@pytest.fixture(autouse=True)
def fresh_folder():
    shutil.rmtree(FOLDER, ignore_errors=True)
    if os.path.islink(FOLDER):
        os.unlink(FOLDER)
    yield
    if os.path.islink(FOLDER):
        os.unlink(FOLDER)
    shutil.rmtree(FOLDER, ignore_errors=True)


def test_a_private_folder_of_its_own_is_made_and_used():
    start_probe()
    tray = os.path.join(FOLDER, "tray")
    assert set(os.listdir(tray)) >= ICONS
    for path in (FOLDER, tray):
        info = os.lstat(path)
        assert stat.S_ISDIR(info.st_mode) and stat.S_IMODE(info.st_mode) == 0o700


@pytest.mark.parametrize("planted", ["link to the folder", "link to its parent",
                                     "open folder", "open parent"])
def test_a_folder_others_could_control_is_not_used(planted):
    elsewhere = tempfile.mkdtemp(prefix="dorv-planted-")
    os.chmod(elsewhere, 0o777)
    if planted == "link to the folder":
        os.makedirs(FOLDER, mode=0o700)
        os.symlink(elsewhere, os.path.join(FOLDER, "tray"))
        watched = elsewhere
    elif planted == "link to its parent":
        os.makedirs(os.path.join(elsewhere, "tray"), mode=0o700)
        os.symlink(elsewhere, FOLDER)
        watched = os.path.join(elsewhere, "tray")
    elif planted == "open folder":
        os.makedirs(os.path.join(FOLDER, "tray"))
        os.chmod(os.path.join(FOLDER, "tray"), 0o777)
        watched = os.path.join(FOLDER, "tray")
    else:
        os.makedirs(os.path.join(FOLDER, "tray"), mode=0o700)
        os.chmod(FOLDER, 0o777)
        watched = os.path.join(FOLDER, "tray")
    # The fresh folder holds the icons while the status item shows them, and
    # goes with it.
    temporary = tempfile.mkdtemp(prefix="dorv-tmp-")

    def icons_in_a_fresh_folder():
        (made,) = os.listdir(temporary)
        assert made.startswith("dorv-tray-")
        assert set(os.listdir(os.path.join(temporary, made))) >= ICONS

    start_probe(icons_in_a_fresh_folder, env={**os.environ, "TMPDIR": temporary})
    assert not ICONS & set(os.listdir(watched)), planted
    assert os.listdir(temporary) == []
    shutil.rmtree(elsewhere)
    os.rmdir(temporary)
