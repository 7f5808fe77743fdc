"""Debian's own desktop portal on the private session bus: xdg-desktop-portal
with its GTK backend (xdg-desktop-portal-gtk), which answers the appearance
settings from GSettings. GSettings is the keyfile backend in a folder of the
caller's, so a test sets the desktop's colour scheme by writing that file.

    with RealPortal(folder) as portal:
        portal.set_color_scheme("prefer-light")
        portal.set_animations(False)

The private bus activates nothing (its service folder is empty), so both
programs are started here, the backend first; both end with the block.
"""

import os
import subprocess
import tempfile
import time
from pathlib import Path

BACKEND = "/usr/libexec/xdg-desktop-portal-gtk"
PORTAL = "/usr/libexec/xdg-desktop-portal"


def name_has_owner(name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", name],
                         capture_output=True, text=True, timeout=30).stdout
    return "true" in out


class RealPortal:
    def __init__(self, folder, scheme="default"):
        self.config = Path(folder) / "desktop-config"
        self.env = dict(os.environ, GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=str(self.config),
                        XDG_CURRENT_DESKTOP="GNOME")
        self.interface = {}
        self.set_color_scheme(scheme)
        self.procs = []

    def set_color_scheme(self, scheme):
        """GSettings org.gnome.desktop.interface color-scheme, as the desktop's settings write it."""
        self._set_interface("color-scheme", "'%s'" % scheme)

    def set_animations(self, enabled):
        """GSettings org.gnome.desktop.interface enable-animations."""
        self._set_interface("enable-animations", "true" if enabled else "false")

    def _set_interface(self, key, value):
        self.interface[key] = value
        keyfile = self.config / "glib-2.0" / "settings" / "keyfile"
        keyfile.parent.mkdir(parents=True, exist_ok=True)
        with tempfile.NamedTemporaryFile("w", dir=keyfile.parent, delete=False) as f:
            f.write("[org/gnome/desktop/interface]\n")
            f.writelines("%s=%s\n" % item for item in self.interface.items())
        os.replace(f.name, keyfile)

    def _start(self, program, name):
        proc = subprocess.Popen([program], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        deadline = time.monotonic() + 30
        while not name_has_owner(name):
            assert proc.poll() is None, "%s ended with status %s" % (program, proc.returncode)
            assert time.monotonic() < deadline, "%s did not take %s" % (program, name)
            time.sleep(0.1)

    def __enter__(self):
        self._start(BACKEND, "org.freedesktop.impl.portal.desktop.gtk")
        self._start(PORTAL, "org.freedesktop.portal.Desktop")
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
