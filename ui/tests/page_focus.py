"""The real application's page as a screen reader reads it: the accessibility
bus of the private session, Dorv's window and page document in the AT-SPI
tree, and the page's focused node. Shared by the tests that drive the page
from the keyboard and wait on where the focus is rather than for a while.

A test module imports the `atspi` fixture from here and starts Dorv with
`bridge_env(env)`, its accessibility bridge on (desktop-session.sh turns it
off for every other test).
"""

import subprocess

import pytest

from tests.support.whole_app import poll


@pytest.fixture(scope="module")
def atspi():
    """The accessibility bus of the private session, and pyatspi on it."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = poll(lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
        capture_output=True, text=True, timeout=10).stdout, lambda out: "boolean true" in out, timeout=20)
    assert "boolean true" in found, "the accessibility bus did not start"
    import pyatspi
    yield pyatspi
    launcher.terminate()
    launcher.wait(timeout=10)


def bridge_env(env):
    """`env` with the accessibility bridge on."""
    return {k: v for k, v in env.items() if k not in ("NO_AT_BRIDGE", "GTK_A11Y")}


def walk(node):
    """The node and its descendants, in document order."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def dorv_window(atspi):
    for app in atspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == "Dorv":
                return window
    return None


def page_document(atspi):
    """The web document of Dorv's window."""
    window = dorv_window(atspi)
    if window is None:
        return None
    return next((node for node in walk(window) if node.getRoleName() == "document web"), None)


def focused(atspi):
    """The (role, name) of the page's focused node, or None."""
    doc = page_document(atspi)
    if doc is None:
        return None
    for n in walk(doc):
        if n is not doc and n.getState().contains(atspi.STATE_FOCUSED):
            return (n.getRoleName(), n.name)
    return None


def focus_becomes(atspi, wanted, timeout=30):
    """Waits until the page's focused node is `wanted` (role, name)."""
    got = poll(lambda: focused(atspi), lambda f: f == wanted, timeout=timeout)
    assert got == wanted, f"the focus is on {got}, not on {wanted}"
