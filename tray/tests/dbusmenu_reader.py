"""Reads and clicks a status item's menu over the session bus, the way a
panel does (com.canonical.dbusmenu). Shared by the tray's D-Bus tests."""

import time

from gi.repository import Gio, GLib

ITEM_PATH = "/org/ayatana/NotificationItem/main"
MENU_PATH = ITEM_PATH + "/Menu"
WAIT = 30.0  # seconds for anything asynchronous to show (WebKit starts slowly on a loaded machine)

COMMANDS = ["---", "Read the chart|on", "Open Dorv|on", "---", "Quit Dorv|on"]
STARTUP = ["Dorv|off", "---", "No readings yet.|off"] + COMMANDS

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, iface, method, args=None, reply=None):
    return bus.call_sync(dest, path, iface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def bus_name_of(pid, timeout=WAIT):
    """The unique bus name of the process `pid` once it exports its menu."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for name in call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", reply="(as)")[0]:
            if not name.startswith(":"):
                continue
            try:
                owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
                if owner == pid:
                    layout(name)
                    return name
            except GLib.Error:
                continue
        time.sleep(0.1)
    raise SystemExit("process %d never exported its menu" % pid)


def raw_layout(name):
    _, (_, _, children) = call(name, MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return children


def layout(name):
    """The menu as ["label|on" / "label|off", "---", …], and item ids by label."""
    items, ids = [], {}
    for child_id, props, grandchildren in raw_layout(name):
        if not props.get("visible", True):
            continue
        assert not grandchildren, "no submenus"
        if props.get("type") == "separator":
            items.append("---")
            continue
        # dbusmenu marks mnemonics with "_" and escapes a literal one as "__".
        label = props.get("label", "").replace("__", "\0").replace("_", "").replace("\0", "_")
        items.append(label + ("|on" if props.get("enabled", True) else "|off"))
        ids[label] = child_id
    return items, ids


def layout_becomes(name, want, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        got, ids = layout(name)
        if got == want or time.monotonic() > deadline:
            return got, ids
        time.sleep(0.05)


def click(name, item_id, ends_process=False):
    """Clicks an item. A click that ends the process may come before the
    reply does: then the missing reply is expected, and the caller checks the
    exit status instead."""
    try:
        call(name, MENU_PATH, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))
    except GLib.Error as e:
        if not (ends_process and "NoReply" in str(e)):
            raise


def built_from_widgets(name):
    """Whether the exported menu came from GtkMenu widgets: their exporter
    marks separators "enabled", the program's own export does not."""
    return any(p.get("type") == "separator" and "enabled" in p for _, p, _ in raw_layout(name))
