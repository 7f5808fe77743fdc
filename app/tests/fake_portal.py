"""A stand-in desktop portal on the session bus: org.freedesktop.portal.Settings
with the appearance namespace's "color-scheme", and "contrast" when asked.

    fake_portal.py VALUE [--old] [--contrast=N]

VALUE is the portal's number (0 no preference, 1 dark, 2 light). Each line
on standard input is a new value, announced with SettingChanged; a line
"contrast N" is a new contrast (0 normal, 1 more). Without --contrast the
portal has no contrast key. --old
offers only Read, with the value wrapped in one more variant, as the
portal's first version did. Prints "ready" once it owns its name.
"""

import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

XML = """<node><interface name="%s">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  %s
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""
READ_ONE = '<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>'

value = int(sys.argv[1])
old = "--old" in sys.argv
contrast = next((int(a.split("=", 1)[1]) for a in sys.argv if a.startswith("--contrast=")), -1)
info = Gio.DBusNodeInfo.new_for_xml(XML % (IFACE, "" if old else READ_ONE))
loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(connection, sender, path, iface, method, params, invocation):
    namespace, key = params.unpack()
    found = {KEY: value, "contrast": contrast}.get(key, -1) if namespace == NAMESPACE else -1
    if found < 0:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    inner = GLib.Variant("u", found)
    if method == "Read" and old:
        inner = GLib.Variant("v", inner)
    invocation.return_value(GLib.Variant("(v)", (inner,)))


def get_property(connection, sender, path, iface, name):
    return GLib.Variant("u", 1 if old else 2)


bus.register_object(PATH, info.interfaces[0], call, get_property, None)


def acquired(connection, name):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, None)


def announce(new):
    global value
    value = new
    bus.emit_signal(None, PATH, IFACE, "SettingChanged",
                    GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", new))))
    bus.flush_sync(None)
    return False


def announce_contrast(new):
    global contrast
    contrast = new
    bus.emit_signal(None, PATH, IFACE, "SettingChanged",
                    GLib.Variant("(ssv)", (NAMESPACE, "contrast", GLib.Variant("u", new))))
    bus.flush_sync(None)
    return False


def read_input():
    for line in sys.stdin:
        if line.startswith("contrast "):
            GLib.idle_add(announce_contrast, int(line.split()[1]))
        else:
            GLib.idle_add(announce, int(line))
    GLib.idle_add(loop.quit)


threading.Thread(target=read_input, daemon=True).start()
loop.run()
