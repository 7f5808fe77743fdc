"""The whole application shell under Xvfb, on the transport's test page: the
window (size, minimum size, centring, title, dark variant), the page's calls
through the real transport, native events, the close interception (the
window hides, the process and the page's timers live on at their rate for
over a minute), show_window, Ctrl+W, Ctrl+Q, and that the window shows the
page rather than a blank area.

One shell runs for the whole file and the tests follow its life in order.
Run by CTest inside desktop-session.sh --display.
"""

import os
import re
import signal
import subprocess
import time

import pytest

from tests.support.whole_app import geometry, map_state, sh, wait_state, window_id

HIDDEN_SECONDS = 62
TICK_MS = 1000
SCREEN = (1280, 1000)


@pytest.fixture(scope="module")
def shell(launch_for_module, programs):
    app = launch_for_module(programs.shell_test, name="shell-window")
    app.record("ready", timeout=90)
    return app


@pytest.fixture(scope="module")
def win(shell):
    return window_id()


def first(shell, case):
    return next(r for r in shell.seen if r["case"] == case)


def theme_variant(win):
    m = re.search(r'_GTK_THEME_VARIANT\(UTF8_STRING\) = "?([a-z]*)', sh("xprop", "-id", win, "_GTK_THEME_VARIANT"))
    return m.group(1) if m else None


def test_the_page_is_served_from_its_own_secure_origin_under_a_strict_policy(shell):
    loaded = first(shell, "loaded")
    assert loaded["origin"] == "dorv://localhost" and loaded["secure"]
    assert first(shell, "eval")["blocked"], "the content security policy blocks eval"


def test_a_command_through_the_transport_answers_the_sample_chart(shell):
    chart = first(shell, "demo_chart")
    assert chart["ok"] and chart["contract"] == 2 and chart["groups"] == 5
    assert chart["instance"] == "sample data \u00b7 not a real instance"


@pytest.mark.parametrize("name, reason", [
    ("no_such_command", "Command no_such_command not found"),
    ("Demo_Chart", "Command Demo_Chart not found"),
    ("window.close", "Command window.close not allowed by ACL"),
    ("process.exit", "Command process.exit not allowed by ACL"),
    ("window.set_size", "Command window.set_size not allowed by ACL"),
    ("window.set_theme", "invalid args `theme` for command `window.set_theme`: "
                         "command window.set_theme missing required key theme"),
])
def test_a_refused_call_answers_with_a_plain_string(shell, name, reason):
    answers = [r for r in shell.seen if r["case"] == "invoke" and r["name"] == name
               and r.get("reason") == reason]
    assert answers, [r for r in shell.seen if r["case"] == "invoke"]
    assert not answers[0]["ok"] and answers[0]["type"] == "string"


def test_a_granted_shell_operation_answers(shell):
    version = next(r for r in shell.seen if r["case"] == "invoke" and r["name"] == "app.version")
    assert version["ok"] and version["value"] == "0.4.1"


def test_listen_gives_an_unsubscribe_function(shell):
    unlisten = first(shell, "unlisten")
    assert unlisten["type"] == "function" and unlisten.get("value") is None


def test_the_window_maps_centred_at_its_size_with_the_dark_variant(win):
    width, height, x, y = geometry(win)
    assert (width, height) == (820, 900)
    assert (x, y) == ((SCREEN[0] - 820) // 2, (SCREEN[1] - 900) // 2), "centred"
    assert theme_variant(win) == "dark"


def test_the_window_shows_the_dark_page_with_text_on_it(shell, win):
    time.sleep(3)  # leave the page time to paint
    shot = shell.screenshot()
    width, height, x, y = geometry(win)
    stats = sh("convert", str(shot), "-crop", f"{width}x{height}+{x}+{y}", "-colorspace", "Gray",
               "-format", "%[fx:mean] %[fx:standard_deviation] %[fx:maxima]", "info:").split()
    mean, spread, brightest = map(float, stats)
    assert mean < 0.15 and spread > 0.02 and brightest > 0.6, (mean, spread, brightest)


def test_the_page_process_gets_its_engine_option_and_not_the_settings_made_for_the_shell_alone(shell):
    # GDK is told to skip OpenGL only while the shell opens the display, and
    # WebKit to skip its DMA-BUF renderer only while the shell creates its web
    # context and view; the processes it starts later (a browser it opens)
    # get the environment the shell was given. The page's process alone gets
    # the JavaScript engine's option.
    children = [entry for entry in os.listdir("/proc") if entry.isdigit() and parent_of(entry) == shell.proc.pid]
    page_processes = [pid for pid in children if open(f"/proc/{pid}/comm").read().startswith("WebKitWebProces")]
    assert page_processes
    for pid in page_processes:
        with open(f"/proc/{pid}/environ", "rb") as f:
            environment = f.read().split(b"\0")
        assert not any(entry.startswith(b"GDK_GL=") for entry in environment)
        assert b"JSC_useFTLJIT=0" in environment
    output = shell.log_path.read_text()
    started = re.search(r"dorv-shell-test: started; JSC_useFTLJIT (\S+) WEBKIT_DISABLE_DMABUF_RENDERER (\S+)",
                        output)
    assert started and started.groups() == ("unset", "unset"), "programs started later would inherit them"
    # WebKit's warning that GTK gave it no OpenGL is the shell's own choice, not news.
    assert "failed to initialize GL" not in output


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def test_the_window_keeps_its_minimum_size(win):
    assert "program specified minimum size: 420 by 480" in sh("xprop", "-id", win, "WM_NORMAL_HINTS")
    subprocess.run(["xdotool", "windowsize", win, "200", "200"], timeout=10)
    time.sleep(1)
    width, height, _, _ = geometry(win)
    subprocess.run(["xdotool", "windowsize", win, "820", "900"], timeout=10)
    assert width >= 420 and height >= 480, "a resize below 420 x 480 is refused"


def test_a_native_event_reaches_each_remaining_listener_and_the_page_sets_the_theme(shell, win):
    # The status item's refresh event reaches the listener that stayed; the
    # page answers it by choosing the light theme.
    shell.signal(signal.SIGUSR2)
    theme = shell.record("theme", timeout=30)
    events = [r for r in shell.seen if r["case"] == "event"]
    assert [e["listener"] for e in events] == [1] and events[0]["payload"] is None
    assert theme["ok"], "the page may set the window theme"
    time.sleep(0.5)
    assert theme_variant(win) != "dark", "window.set_theme light leaves the dark variant"


def test_a_close_request_hides_the_window_and_the_page_lives_on(shell, win, programs):
    subprocess.run([programs.wm_close, win], check=True, timeout=10)
    assert wait_state(win, "IsUnMapped"), "a close request hides the window"
    assert shell.record("visibility", timeout=30)["state"] == "hidden"
    start = len(shell.drain())
    time.sleep(HIDDEN_SECONDS)
    assert shell.proc.poll() is None, "the process keeps running while the window is hidden"
    ticks = [r["at"] for r in shell.drain()[start:] if r["case"] == "tick"]
    assert len(ticks) >= HIDDEN_SECONDS - 2, f"{len(ticks)} ticks in {HIDDEN_SECONDS} s"
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    print(f"hidden tick gaps: min {min(gaps):.0f} ms, max {max(gaps):.0f} ms, "
          f"mean {sum(gaps) / len(gaps):.1f} ms")
    assert max(gaps) < TICK_MS * 1.5 and abs(sum(gaps) / len(gaps) - TICK_MS) < 50, \
        "the hidden page's timer keeps its 1-second rate"


def test_show_window_brings_the_same_page_back(shell, win, programs):
    if map_state(win) != "IsUnMapped":  # when run alone
        subprocess.run([programs.wm_close, win], check=True, timeout=10)
        shell.record("visibility", timeout=30)
    shell.signal(signal.SIGUSR1)
    assert wait_state(win, "IsViewable"), "show_window shows the hidden window"
    assert shell.record("visibility", timeout=30)["state"] == "visible"
    assert sum(1 for r in shell.drain() if r["case"] == "loaded") == 1, "no reload"


def test_ctrl_w_hides_the_window_and_ctrl_q_ends_the_process(shell, win):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], timeout=10)
    subprocess.run(["xdotool", "windowfocus", "--sync", win], timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+w"], timeout=10)
    assert wait_state(win, "IsUnMapped"), "Ctrl+W hides the window"
    shell.signal(signal.SIGUSR1)
    assert wait_state(win, "IsViewable"), "show_window shows it again"
    subprocess.run(["xdotool", "windowfocus", "--sync", win], timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], timeout=10)
    assert shell.wait(timeout=20) == 0, "Ctrl+Q ends the process with status 0"
