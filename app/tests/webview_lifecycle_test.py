"""The webview keeps its one page: no navigation the page itself starts
(a form's submit, a new address, a reload) replaces it; a page process that
ends is restarted a few times a minute, then given up for a plain message.

Run by CTest inside desktop-session.sh --display.
"""
import os
import signal
import time

import pytest


@pytest.fixture
def shell(launch, programs):
    return launch(programs.shell_test, "--page", "/navigation.html", name="webview-lifecycle")


def all_within(app, seconds):
    got, deadline = [], time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        r = app.next_record(left)
        if r is not None:
            got.append(r)
    return got


def web_processes(app):
    """The page's processes: WebKit's web processes started by this shell."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == app.proc.pid and name.startswith("WebKitWebProces"):
            found.append(int(pid))
    return found


def test_the_page_cannot_navigate_its_window(shell):
    first = shell.next_record(60)
    assert first and first["case"] == "loaded", first
    rest = all_within(shell, 8)
    assert [r["case"] for r in rest] == ["still"], rest
    assert rest[0]["at"] == first["at"]


def test_a_page_process_that_keeps_ending_is_given_up(shell):
    assert shell.next_record(60)["case"] == "loaded"
    loads = 1
    for _ in range(5):
        deadline = time.monotonic() + 20
        while not (pids := web_processes(shell)) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not pids:
            break
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        record = shell.next_record(15)
        while record is not None and record["case"] != "loaded":
            record = shell.next_record(15)
        if record is None:
            break
        loads += 1
    # The first load and three restarts; then the plain message, whose own
    # end is not followed by anything.
    assert loads == 4
    assert shell.proc.poll() is None, "the application itself keeps running"
