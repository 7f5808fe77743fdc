"""The whole application shell under Xvfb, on the transport's test page.

    shell_window_test.py DORV-SHELL-TEST WM-CLOSE SCREENSHOT.png

Checks the window (size, minimum size, centring, title, dark variant), the
page's calls through the real transport, native events, the close
interception (the window hides, the process and the page's timers live on at
their rate for over a minute), show_window, Ctrl+W, Ctrl+Q, and that the
window shows the page rather than a blank area.
"""

import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from whole_app import follow_records, map_state, sh, wait_state, window_id  # noqa: E402

BINARY, WM_CLOSE, SCREENSHOT = sys.argv[1:4]
HIDDEN_SECONDS = 62
TICK_MS = 1000
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


# The page's console is written by the web process, line by line (stdbuf
# reaches it through the environment); its output and the shell's go to a
# file that is read as it grows.
log_path = SCREENSHOT + ".log"
log = open(log_path, "w")
proc = subprocess.Popen(["stdbuf", "-oL", BINARY], stdout=log, stderr=subprocess.STDOUT,
                        stdin=subprocess.DEVNULL)
records = queue.Queue()
seen = []


def reader():
    follow_records(log_path, proc, records.put)
    records.put(None)


threading.Thread(target=reader, daemon=True).start()


def next_record(case, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            r = records.get(timeout=max(0.1, deadline - time.monotonic()))
        except queue.Empty:
            break
        if r is None:
            break
        seen.append(r)
        if r["case"] == case:
            return r
    raise SystemExit(f"no '{case}' record from the page in {timeout} s; see {log_path}")


def drain():
    while True:
        try:
            r = records.get_nowait()
        except queue.Empty:
            return
        if r is not None:
            seen.append(r)


def theme_variant(win):
    m = re.search(r'_GTK_THEME_VARIANT\(UTF8_STRING\) = "?([a-z]*)', sh("xprop", "-id", win, "_GTK_THEME_VARIANT"))
    return m.group(1) if m else None


try:
    ready = next_record("ready", timeout=90)
    by_case = {}
    for r in seen:
        by_case.setdefault(r["case"], []).append(r)
    invokes = {r["name"] + json.dumps(r.get("reason", "")): r for r in by_case.get("invoke", [])}

    loaded = by_case["loaded"][0]
    check(loaded["origin"] == "dorv://localhost" and loaded["secure"], "page served from dorv://localhost, a secure context")
    check(by_case["eval"][0]["blocked"], "the content security policy blocks eval")
    chart = by_case["demo_chart"][0]
    check(chart["ok"] and chart["contract"] == 2 and chart["groups"] == 5
          and chart["instance"] == "sample data \u00b7 not a real instance",
          "demo_chart through the transport answers the sample chart")
    expected = [
        ("no_such_command", "Command no_such_command not found"),
        ("Demo_Chart", "Command Demo_Chart not found"),
        ("window.close", "Command window.close not allowed by ACL"),
        ("process.exit", "Command process.exit not allowed by ACL"),
        ("window.set_size", "Command window.set_size not allowed by ACL"),
        ("window.set_theme", "invalid args `theme` for command `window.set_theme`: command window.set_theme missing required key theme"),
    ]
    for name, reason in expected:
        r = invokes.get(name + json.dumps(reason))
        check(r is not None and not r["ok"] and r["type"] == "string",
              f"{name} is rejected with the plain string {reason!r}")
    version = [r for r in by_case["invoke"] if r["name"] == "app.version"][0]
    check(version["ok"] and version["value"] == "0.4.1", "a granted shell operation answers (app.version)")
    check(by_case["unlisten"][0]["type"] == "function" and by_case["unlisten"][0].get("value") is None,
          "listen gives an unsubscribe function")

    win = window_id()
    info = sh("xwininfo", "-id", win)
    size = (int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1)))
    pos = (int(re.search(r"Absolute upper-left X: +(\d+)", info).group(1)),
           int(re.search(r"Absolute upper-left Y: +(\d+)", info).group(1)))
    check(size == (820, 900), f"the window maps at 820 x 900 (got {size})")
    check(pos == ((1280 - 820) // 2, (1000 - 900) // 2), f"the window is centred (got {pos})")
    check("program specified minimum size: 420 by 480" in sh("xprop", "-id", win, "WM_NORMAL_HINTS"),
          "the window asks for a minimum of 420 x 480")
    check(theme_variant(win) == "dark", "the window starts with the dark theme variant")

    # Leave the page time to paint, then look at it.
    time.sleep(3)
    subprocess.run(["import", "-window", "root", SCREENSHOT], check=True, timeout=30)
    stats = sh("convert", SCREENSHOT, "-crop", f"{size[0]}x{size[1]}+{pos[0]}+{pos[1]}",
               "-colorspace", "Gray", "-format", "%[fx:mean] %[fx:standard_deviation] %[fx:maxima]", "info:").split()
    mean, spread, brightest = map(float, stats)
    check(mean < 0.15 and spread > 0.02 and brightest > 0.6,
          f"the window shows the dark page with text on it (mean {mean:.3f}, spread {spread:.3f})")

    subprocess.run(["xdotool", "windowsize", win, "200", "200"], timeout=10)
    time.sleep(1)
    info = sh("xwininfo", "-id", win)
    small = (int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1)))
    check(small[0] >= 420 and small[1] >= 480, f"a resize below 420 x 480 is refused (got {small})")
    subprocess.run(["xdotool", "windowsize", win, "820", "900"], timeout=10)

    # The status item's refresh event reaches the listener that stayed.
    proc.send_signal(signal.SIGUSR2)
    theme = next_record("theme", timeout=30)
    events = [r for r in seen if r["case"] == "event"]
    check([e["listener"] for e in events] == [1] and events[0]["payload"] is None,
          "a native event reaches each remaining listener once, with its payload")
    check(theme["ok"], "the page may set the window theme")
    time.sleep(0.5)
    check(theme_variant(win) != "dark", "window.set_theme light leaves the dark variant")

    # A close request from the window manager hides the window.
    subprocess.run([WM_CLOSE, win], check=True, timeout=10)
    check(wait_state(win, "IsUnMapped"), "a close request hides the window")
    hidden_at = next_record("visibility", timeout=30)
    check(hidden_at["state"] == "hidden", "the page sees itself hidden")
    drain()
    start = len(seen)
    time.sleep(HIDDEN_SECONDS)
    check(proc.poll() is None, "the process keeps running while the window is hidden")
    drain()
    ticks = [r["at"] for r in seen[start:] if r["case"] == "tick"]
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    check(len(ticks) >= HIDDEN_SECONDS - 2, f"the 1-second timer kept firing while hidden ({len(ticks)} ticks in {HIDDEN_SECONDS} s)")
    if gaps:
        print(f"     hidden tick gaps: min {min(gaps):.0f} ms, max {max(gaps):.0f} ms, mean {sum(gaps) / len(gaps):.1f} ms")
        check(max(gaps) < TICK_MS * 1.5 and abs(sum(gaps) / len(gaps) - TICK_MS) < 50,
              "the hidden page's timer keeps its 1-second rate")

    # show_window brings the same page back: no reload.
    proc.send_signal(signal.SIGUSR1)
    check(wait_state(win, "IsViewable"), "show_window shows the hidden window")
    shown = next_record("visibility", timeout=30)
    check(shown["state"] == "visible", "the page sees itself visible again")
    drain()
    check(sum(1 for r in seen if r["case"] == "loaded") == 1, "the page was loaded exactly once")

    # Ctrl+W goes through the same close interception.
    subprocess.run(["xdotool", "windowactivate", "--sync", win], timeout=10)
    subprocess.run(["xdotool", "windowfocus", "--sync", win], timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+w"], timeout=10)
    check(wait_state(win, "IsUnMapped"), "Ctrl+W hides the window")
    proc.send_signal(signal.SIGUSR1)
    check(wait_state(win, "IsViewable"), "show_window shows it again")
    subprocess.run(["xdotool", "windowfocus", "--sync", win], timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], timeout=10)
    try:
        code = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"Ctrl+Q ends the process with status 0 (got {code})")
finally:
    if proc.poll() is None:
        proc.kill()
        proc.wait()

if failures:
    print(f"{len(failures)} check(s) failed", flush=True)
    sys.exit(1)
