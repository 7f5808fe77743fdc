"""A stand-in desktop portal on the session bus with the Background
interface: each RequestBackground call is printed as one JSON line
({"sender", "window", "options"}) and answered the way the portal does, with
a Response signal on the request object (response 0, "background" true and
"autostart" as asked). Prints "ready" once it owns its name; ends when its
standard input closes.
"""

import json
import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
XML = """<node><interface name="org.freedesktop.portal.Background">
  <method name="RequestBackground">
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
</interface></node>"""

loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML)


def call(connection, sender, path, iface, method, params, invocation):
    window, options = params.unpack()
    print(json.dumps({"sender": sender, "window": window, "options": options}), flush=True)
    handle = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), options.get("handle_token", "t"))
    invocation.return_value(GLib.Variant("(o)", (handle,)))

    def respond():
        results = {"background": GLib.Variant("b", True),
                   "autostart": GLib.Variant("b", bool(options.get("autostart", False)))}
        connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (0, results)))
        return False
    GLib.timeout_add(100, respond)


bus.register_object(PATH, info.interfaces[0], call, lambda *a: GLib.Variant("u", 2), None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), None)


def wait_for_input_end():
    sys.stdin.read()
    GLib.idle_add(loop.quit)


threading.Thread(target=wait_for_input_end, daemon=True).start()
loop.run()
