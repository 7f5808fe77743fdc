"""Dorv as a desktop meets it, under Xvfb with a real window manager
(openbox), a private session bus and a stand-in logind on a private system
bus: one running instance, focus under focus-stealing prevention, the window's
class and icon, and a fresh read of the chart on waking from sleep.

Run by CTest inside tests/support/desktop-session.sh --display, with
DESKTOP_ENTRY (the built desktop entry) in the environment."""

import os
import re
import subprocess
import time

import pytest
from gi.repository import Gio, GLib

from tests.support.chart_server import ChartServer, chart_of
from tests.support.whole_app import poll as poll_until
from tests.support.whole_app import sh, wait_state, window_id
from tray.tests.dbusmenu_reader import ITEM_PATH, layout

WAIT = 60.0  # WebKit starts slowly on a loaded machine


def poll(probe, accept, timeout=WAIT):
    return poll_until(probe, accept, timeout=timeout, every=0.05)


def active_window():
    m = re.search(r"window id # (0x[0-9a-f]+)", sh("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(m.group(1), 16) if m else None


def becomes_active(win, timeout=15.0):
    return poll(active_window, lambda w: w == int(win), timeout=timeout) == int(win)


def user_time(win):
    """The window's time of its user's last action, which window managers that
    prevent focus stealing compare with that of the focused window."""
    holders = [win] + re.findall(r"window id # (0x[0-9a-f]+)",
                                 sh("xprop", "-id", win, "_NET_WM_USER_TIME_WINDOW"))
    times = [int(t) for holder in holders
             for t in re.findall(r"= (\d+)", sh("xprop", "-id", holder, "_NET_WM_USER_TIME"))]
    return max(times, default=0)


def x_time(programs):
    return int(subprocess.run([programs.x_time], capture_output=True, text=True, check=True,
                              timeout=30).stdout)


def click_with_time(programs, bus_name, label):
    """Clicks a menu item the way a panel does, stamped with the click's time,
    which it answers."""
    item = layout(bus_name)[1][label]
    when = x_time(programs)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync(bus_name, ITEM_PATH + "/Menu", "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), when)),
                  None, Gio.DBusCallFlags.NONE, 5000, None)
    return when


def status_items():
    """The connections on the session bus that export a status item."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "ListNames", None, GLib.VariantType("(as)"),
                          Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    found = []
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            xml = bus.call_sync(name, ITEM_PATH, "org.freedesktop.DBus.Introspectable", "Introspect",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 2000,
                                None).unpack()[0]
        except GLib.Error:
            continue
        if "org.kde.StatusNotifierItem" in xml:
            found.append(name)
    return found


class StandInLogind:
    """A private bus standing in for the system bus, on which this test owns
    logind's name and announces sleep and wake as logind does."""

    def __init__(self, folder):
        config = os.path.join(folder, "system-bus.conf")
        with open(config, "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/><allow own="*"/><allow eavesdrop="true"/>
  </policy>
</busconfig>
""")
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                        "--print-address=1"], stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", GLib.Variant("(su)", ("org.freedesktop.login1", 4)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)

    def prepare_for_sleep(self, going):
        self.bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", GLib.Variant("(b)", (going,)))
        self.bus.flush_sync(None)

    def stop(self):
        self.bus.close_sync(None)
        self.daemon.terminate()
        self.daemon.wait()


class OtherWindow:
    """Another application's window, put on top of Dorv's by a click."""

    def __init__(self):
        script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk;"
                  "w = Gtk.Window(title='Other'); w.set_default_size(900, 900); w.move(100, 40);"
                  "w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()")
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", script])
        self.win = poll(lambda: sh("xdotool", "search", "--name", "^Other$").split(), bool)[0]

    def take_focus(self):
        """A user's click into the window: it comes to the front and is focused."""
        subprocess.run(["xdotool", "mousemove", "--window", self.win, "400", "400", "click", "1"],
                       check=True, timeout=30)
        return becomes_active(self.win)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


@pytest.fixture(scope="module")
def desktop(window_manager, launch_for_module, programs, xdg_for_module, tmp_path_factory):
    logind = StandInLogind(tmp_path_factory.mktemp("logind"))
    chart = ChartServer(chart_of(name="box"))
    xdg_for_module.write_store({"instances": [{"id": "box", "name": "box", "url": chart.url,
                                               "kind": "selfHosted", "hasToken": False}],
                                "selectedId": "box"})
    env = dict(xdg_for_module.env, DBUS_SYSTEM_BUS_ADDRESS=logind.address)
    env.pop("DESKTOP_STARTUP_ID", None)
    other = None
    try:
        dorv = launch_for_module(programs.dorv, name="desktop-dorv", env=env)
        win = window_id(timeout=WAIT)
        assert wait_state(win, "IsViewable", timeout=WAIT)
        assert poll(chart.count, lambda n: n >= 1) >= 1, "the page never read the chart"
        other = OtherWindow()
        yield {"dorv": dorv, "bus_name": dorv.bus_name, "win": win, "logind": logind, "chart": chart,
               "other": other, "env": env}
        assert dorv.quit() == 0
    finally:
        if other is not None:
            other.close()
        logind.stop()
        chart.close()


def test_window_has_the_desktop_entrys_class_and_the_application_icon(desktop):
    entry = dict(line.split("=", 1) for line in open(os.environ["DESKTOP_ENTRY"]).read().splitlines() if "=" in line)
    wm_class = re.findall(r'"([^"]*)"', sh("xprop", "-id", desktop["win"], "WM_CLASS"))
    assert wm_class == [entry["StartupWMClass"]] * 2
    icons = sh("xprop", "-id", desktop["win"], "_NET_WM_ICON")
    assert re.findall(r"Icon \((\d+) x \d+\)", icons) == ["32", "128"]


def test_open_dorv_takes_focus_from_a_window_on_top(desktop, programs):
    other, win = desktop["other"], desktop["win"]
    # Shown, behind another window.
    assert other.take_focus()
    click_with_time(programs, desktop["bus_name"], "Open Dorv")
    assert becomes_active(win), "Open Dorv left the window behind another"

    # Hidden, and another window used since.
    subprocess.run([programs.wm_close, win], check=True, timeout=30)
    assert wait_state(win, "IsUnMapped")
    assert other.take_focus()
    clicked = click_with_time(programs, desktop["bus_name"], "Open Dorv")
    assert wait_state(win, "IsViewable")
    assert becomes_active(win), "Open Dorv showed the window without focus"
    # The window shows as of the click, newer than the other window's use.
    assert user_time(win) >= clicked


def test_a_second_launch_shows_the_running_window_and_ends(desktop, programs):
    other, win = desktop["other"], desktop["win"]
    subprocess.run([programs.wm_close, win], check=True, timeout=30)
    assert wait_state(win, "IsUnMapped")
    assert other.take_focus()

    # As a launcher starts it: with a startup-notification id stamped with
    # the time of the user's click.
    launched = x_time(programs)
    env = dict(desktop["env"], DESKTOP_STARTUP_ID="dorv-test-launch_TIME%d" % launched)
    second = subprocess.run([programs.dorv], env=env, capture_output=True, text=True, timeout=WAIT)
    assert second.returncode == 0, second.stderr
    assert wait_state(win, "IsViewable"), "the running instance's window stayed hidden"
    assert becomes_active(win), "the running instance's window did not take focus"
    assert user_time(win) >= launched
    assert status_items() == [desktop["bus_name"]]
    assert desktop["dorv"].proc.poll() is None


def test_waking_from_sleep_reads_the_chart_at_once_and_once(desktop):
    logind, chart = desktop["logind"], desktop["chart"]
    before = chart.count()
    logind.prepare_for_sleep(True)
    time.sleep(0.5)
    assert chart.count() == before, "going to sleep read the chart"

    woke = time.monotonic()
    logind.prepare_for_sleep(False)
    assert poll(chart.count, lambda n: n > before, timeout=10) == before + 1
    print("read %.2f s after the wake" % (time.monotonic() - woke))
    assert time.monotonic() - woke < 5

    # More wake signals straight after give no further read.
    for _ in range(3):
        logind.prepare_for_sleep(False)
    time.sleep(2)
    assert chart.count() == before + 1


def test_without_a_status_item_host_dorv_says_so_once(desktop):
    notes = [line for line in desktop["dorv"].log().splitlines()
             if "StatusNotifierWatcher" in line]
    assert len(notes) == 1 and "gnome-shell-extension-appindicator" in notes[0], notes
