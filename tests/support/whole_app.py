"""The whole application on the private X server: a running program with its
log and the page's console records, its window, its status item's menu, and
fresh XDG folders for each start.

Only the fixtures in fixtures.py and tests running inside
desktop-session.sh import this; the menu reader talks to the session bus as
soon as it is imported.
"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

WAIT = 60.0  # seconds; WebKit starts slowly on a loaded machine
STORE_NAME = Path("app.dorv.desktop") / "instances.json"


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def poll(probe, accept, timeout=WAIT, every=0.1):
    """Calls probe() until accept(result) or the timeout; the last result."""
    deadline = time.monotonic() + timeout
    while True:
        got = probe()
        if accept(got) or time.monotonic() > deadline:
            return got
        time.sleep(every)


def window_id(timeout=WAIT):
    """The main window: titled Dorv, and not the status item's own small
    windows (its fallback icon has the same title)."""
    def find():
        for win in sh("xdotool", "search", "--name", "^Dorv$").split():
            m = re.search(r"Width: (\d+)", sh("xwininfo", "-id", win))
            if m and int(m.group(1)) >= 420:
                return win
        return None
    win = poll(find, bool, timeout=timeout, every=0.2)
    assert win, "no window titled Dorv"
    return win


def map_state(win):
    m = re.search(r"Map State: (\w+)", sh("xwininfo", "-id", win))
    return m.group(1) if m else None


def wait_state(win, state, timeout=15):
    return poll(lambda: map_state(win), lambda s: s == state, timeout=timeout) == state


def geometry(win):
    """(width, height, x, y) of a window on the screen."""
    info = sh("xwininfo", "-id", win)
    return tuple(int(re.search(pattern, info).group(1)) for pattern in (
        r"Width: (\d+)", r"Height: (\d+)", r"Absolute upper-left X: +(-?\d+)",
        r"Absolute upper-left Y: +(-?\d+)"))


def screenshot(path, window="root"):
    """The screen (or one window) as an image file, for the test and for
    whoever reads a failure."""
    subprocess.run(["import", "-window", window, str(path)], check=True, timeout=30)
    return Path(path)


def display_server():
    """"x11" or "wayland", as desktop-session.sh chose."""
    return os.environ.get("DORV_DISPLAY_SERVER", "x11")


def screen_shot(path):
    """The whole screen as a PNG file on either display server: ImageMagick's
    import on X11, weston's screenshooter (a protocol weston offers with
    --debug) on Wayland, which writes into its working folder."""
    path = Path(path)
    if display_server() != "wayland":
        return screenshot(path)
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=30,
                       capture_output=True)
        shot = next(Path(folder).glob("wayland-screenshot-*.png"))
        shutil.move(str(shot), str(path))
    return path


def follow_records(log_path, proc, put):
    """Reads the log file `proc` writes as it grows and hands each page
    console record ("DORV-TEST {json}") to `put`, until the process ends."""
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


class XdgFolders:
    """Fresh configuration, data and cache folders inside the private
    session's home, so each start sees no store, no WebKit storage and no
    settings another test left."""

    def __init__(self, **extra_env):
        root = Path(tempfile.mkdtemp(prefix="xdg.", dir=os.environ["HOME"]))
        self.root = root
        self.config, self.data, self.cache = root / "config", root / "data", root / "cache"
        for folder in (self.config, self.data, self.cache):
            folder.mkdir()
        self.env = dict(os.environ, XDG_CONFIG_HOME=str(self.config), XDG_DATA_HOME=str(self.data),
                        XDG_CACHE_HOME=str(self.cache), **extra_env)
        self.store = self.config / STORE_NAME

    def write_store(self, store):
        self.store.parent.mkdir(parents=True, exist_ok=True)
        self.store.write_text(json.dumps(store, indent=2, ensure_ascii=False))
        return store

    def read_store(self):
        return json.loads(self.store.read_text())

    def files_containing(self, text):
        """Every file in these folders, or the session's home and XDG
        folders (the keyring's among them), holding `text`."""
        hits = set()
        tops = {self.root, Path(os.environ["HOME"])}
        tops |= {Path(os.environ[name]) for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME") if name in os.environ}
        for top in tops:
            for folder, _, names in os.walk(top):
                for name in names:
                    path = Path(folder) / name
                    try:
                        if text.encode() in path.read_bytes():
                            hits.add(str(path))
                    except OSError:
                        pass
        return sorted(hits)


class App:
    """One application process (dorv or a test shell) in its own process
    group, its output in `log_path`; the page's console records arrive on a
    queue and are kept in `seen` as they are taken."""

    def __init__(self, argv, log_path, env=None):
        self.log_path = Path(log_path)
        self._log = open(self.log_path, "w")
        self.proc = subprocess.Popen(["stdbuf", "-oL", *map(str, argv)], stdout=self._log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                                     start_new_session=True)
        self.records = queue.Queue()
        self.seen = []
        self._bus_name = None
        threading.Thread(target=follow_records, args=(self.log_path, self.proc, self.records.put),
                         daemon=True).start()

    # --- the page's console ---------------------------------------------------
    def record(self, case, timeout=WAIT):
        """The next record of `case`; the ones before it go to `seen`."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                r = self.records.get(timeout=min(left, 0.2))
            except queue.Empty:
                if self.proc.poll() is not None and self.records.empty():
                    break
                continue
            self.seen.append(r)
            if r["case"] == case:
                return r
        raise AssertionError(f"no '{case}' record from the page; see {self.log_path}")

    def drain(self):
        """Moves every record that arrived so far into `seen`."""
        while True:
            try:
                self.seen.append(self.records.get_nowait())
            except queue.Empty:
                return self.seen

    def next_record(self, timeout):
        """The next record within `timeout` seconds, or None."""
        try:
            r = self.records.get(timeout=timeout)
        except queue.Empty:
            return None
        self.seen.append(r)
        return r

    def log(self):
        self._log.flush()
        return self.log_path.read_text(errors="replace")

    def screenshot(self, window="root"):
        """The screen now (or one X11 window), beside the log: NAME.png."""
        if window == "root":
            return screen_shot(self.log_path.with_suffix(".png"))
        return screenshot(self.log_path.with_suffix(".png"), window)

    # --- the status item's menu -----------------------------------------------
    @property
    def bus_name(self):
        """The process's name on the session bus once its menu is exported."""
        if self._bus_name is None:
            from tray.tests.dbusmenu_reader import bus_name_of

            def exported():
                try:
                    return bus_name_of(self.proc.pid, timeout=0.5)
                except SystemExit:
                    return None
            self._bus_name = poll(exported, lambda name: name or self.proc.poll() is not None)
            assert self._bus_name, (f"the process did not export its menu (status {self.proc.poll()}):\n"
                                    + self.log()[-4000:])
        return self._bus_name

    def menu(self):
        """The menu as ["label|on" / "label|off", "---", …] and item ids by label."""
        from tray.tests.dbusmenu_reader import layout
        return layout(self.bus_name)

    def menu_becomes(self, accept, timeout=WAIT):
        return poll(lambda: self.menu()[0], accept, timeout=timeout)

    def click(self, label, ends_process=False):
        from tray.tests.dbusmenu_reader import click
        click(self.bus_name, self.menu()[1][label], ends_process=ends_process)

    def quit(self):
        """Clicks "Quit Dorv"; the exit status, or None if it did not end."""
        self.click("Quit Dorv", ends_process=True)
        return self.wait()

    # --- the process ----------------------------------------------------------
    def wait(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def signal(self, number):
        self.proc.send_signal(number)

    def stop(self):
        """Ends the process and whatever it started (WebKit's processes)."""
        for sig, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                continue
            # The leader is gone; its group may still hold WebKit's children.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            break
        self._log.close()


class WindowManager:
    """openbox on the private display: focus, stacking and close requests as
    a desktop has them."""

    def __init__(self):
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ready = poll(lambda: sh("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                     lambda out: "window id" in out, timeout=30)
        assert "window id" in ready, "openbox did not start"

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def keys(*names):
    """Presses keys on the focused window, as a user at the keyboard does."""
    subprocess.run(["xdotool", "key", "--delay", "120", *names], check=True, timeout=30)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True, timeout=60)
