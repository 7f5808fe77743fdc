"""The desktop's colour-scheme source against a stand-in portal on the private
session bus, GSettings on its keyfile backend, and the GTK theme name.

    DORV_COLOR_SCHEME_PROBE=PROBE desktop-session.sh --display -- python3 -m pytest color_scheme_test.py
"""

import os
import queue
import subprocess
import tempfile
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 20.0


@pytest.fixture(scope="session")
def probe_path():
    return os.environ["DORV_COLOR_SCHEME_PROBE"]


class Lines:
    """A process whose output lines are read as they come."""

    def __init__(self, args, env=None):
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def next(self, timeout=WAIT):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Probe(Lines):
    def __init__(self, path, env):
        super().__init__([path], env)
        self.scheme = None
        self.history = []

    def becomes(self, scheme, timeout=WAIT):
        """Reads lines until the scheme is `scheme`; what it was seen to be."""
        deadline = time.monotonic() + timeout
        while self.scheme != scheme and time.monotonic() < deadline:
            line = self.next(max(0.1, deadline - time.monotonic()))
            if line is None:
                break
            self.history.append(line)
            self.scheme = line.split()[-1]
        return self.scheme

    def stays(self, seconds=1.0):
        """The lines printed within `seconds`."""
        seen = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line = self.next(max(0.05, deadline - time.monotonic()))
            if line is None:
                break
            seen.append(line)
        return seen


@pytest.fixture
def env(tmp_path):
    """The probe's environment: GSettings on a keyfile of this test's own."""
    e = dict(os.environ, GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=str(tmp_path / "config"))
    e.pop("GTK_THEME", None)
    return e


def write_keyfile(env, scheme):
    path = os.path.join(env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(path), delete=False) as f:
        f.write("[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" % scheme)
    os.replace(f.name, path)


@pytest.fixture
def portal():
    started = []

    def start(value, *flags):
        p = Lines(["/usr/bin/python3", os.path.join(HERE, "fake_portal.py"), str(value), *flags])
        assert p.next() == "ready"
        started.append(p)
        return p
    yield start
    for p in started:
        p.close()


@pytest.fixture
def probes(probe_path):
    started = []

    def start(env):
        p = Probe(probe_path, env)
        started.append(p)
        return p
    yield start
    for p in started:
        p.close()
        assert p.proc.returncode == 0, "the probe ended by itself: %r" % p.history


@pytest.mark.parametrize("flags", [(), ("--old",)], ids=["ReadOne", "Read of an older portal"])
def test_the_portal_decides_and_its_changes_follow(portal, probes, env, flags):
    write_keyfile(env, "prefer-dark")
    desktop = portal(2, *flags)
    probe = probes(env)
    assert probe.becomes("light") == "light"
    desktop.send("1")
    assert probe.becomes("dark") == "dark"
    desktop.send("2")
    assert probe.becomes("light") == "light"
    desktop.send("1")
    assert probe.becomes("dark") == "dark"
    desktop.send("0")  # no preference: GNOME's default style, light
    assert probe.becomes("light") == "light"
    # Once the portal has answered, GSettings no longer counts.
    write_keyfile(env, "prefer-dark")
    assert probe.stays(1.5) == []


@pytest.mark.parametrize("portal_value", [None, -1], ids=["no portal", "portal without the setting"])
def test_gsettings_when_the_portal_cannot_tell(portal, probes, env, portal_value):
    if portal_value is not None:
        portal(portal_value)
    write_keyfile(env, "prefer-dark")
    probe = probes(env)
    assert probe.becomes("dark") == "dark"
    assert probe.history[0] == "start dark"
    write_keyfile(env, "prefer-light")
    assert probe.becomes("light") == "light"
    write_keyfile(env, "prefer-dark")
    assert probe.becomes("dark") == "dark"
    write_keyfile(env, "default")  # GNOME's default style, which is light
    assert probe.becomes("light") == "light"


@pytest.mark.parametrize("gtk_theme, scheme", [
    (None, "dark"),            # no preference anywhere
    ("Adwaita-dark", "dark"),
    ("Adwaita:dark", "dark"),
    ("HighContrast", "light"),
])
def test_without_portal_or_schema_the_theme_name_tells(probes, env, tmp_path, gtk_theme, scheme):
    # No schema anywhere: GSettings must not be asked at all (it would end the process).
    env["XDG_DATA_DIRS"] = str(tmp_path / "nothing")
    if gtk_theme:
        env["GTK_THEME"] = gtk_theme
    probe = probes(env)
    assert probe.becomes(scheme, timeout=5) == scheme
    assert probe.stays(1.0) == []


def test_the_real_portal_follows_gsettings(probes, env, tmp_path):
    from tests.support.desktop_portal import RealPortal
    # The probe's own GSettings holds only defaults (the memory backend,
    # which reads as light): only the portal can tell it the desktop is dark.
    env["GSETTINGS_BACKEND"] = "memory"
    with RealPortal(tmp_path, "prefer-dark") as desktop:
        probe = probes(env)
        assert probe.becomes("dark") == "dark"
        desktop.set_color_scheme("prefer-light")
        assert probe.becomes("light") == "light"
        desktop.set_color_scheme("prefer-dark")
        assert probe.becomes("dark") == "dark"
        desktop.set_color_scheme("default")  # GNOME's default style, which is light
        assert probe.becomes("light") == "light"
