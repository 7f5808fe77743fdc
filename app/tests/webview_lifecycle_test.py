"""The webview keeps its one page: no navigation the page itself starts
(a form's submit, a new address, a reload) replaces it; a page process that
ends is restarted a few times a minute, then given up for a plain message.

Run inside desktop-session.sh --display, with DORV_SHELL_TEST set.
"""
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from whole_app import follow_records  # noqa: E402

SHELL = os.environ["DORV_SHELL_TEST"]


class Shell:
    def __init__(self, page):
        self.log_path = tempfile.mktemp(prefix="dorv-webview-", suffix=".log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(["stdbuf", "-oL", SHELL, "--page", page], stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.records = queue.Queue()
        threading.Thread(target=follow_records, args=(self.log_path, self.proc, self.records.put),
                         daemon=True).start()

    def next(self, timeout):
        try:
            return self.records.get(timeout=timeout)
        except queue.Empty:
            return None

    def all_within(self, seconds):
        got, deadline = [], time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            r = self.next(left)
            if r is not None:
                got.append(r)
        return got

    def web_processes(self):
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
            if int(fields[1]) == self.proc.pid and name.startswith("WebKitWebProces"):
                found.append(int(pid))
        return found

    def end(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()
        os.unlink(self.log_path)


def test_the_page_cannot_navigate_its_window():
    shell = Shell("/navigation.html")
    try:
        first = shell.next(60)
        assert first and first["case"] == "loaded", first
        rest = shell.all_within(8)
        assert [r["case"] for r in rest] == ["still"], rest
        assert rest[0]["at"] == first["at"]
    finally:
        shell.end()


def test_a_page_process_that_keeps_ending_is_given_up():
    shell = Shell("/navigation.html")
    try:
        assert shell.next(60)["case"] == "loaded"
        loads = 1
        for _ in range(5):
            deadline = time.monotonic() + 20
            while not (pids := shell.web_processes()) and time.monotonic() < deadline:
                time.sleep(0.1)
            if not pids:
                break
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            record = shell.next(15)
            while record is not None and record["case"] != "loaded":
                record = shell.next(15)
            if record is None:
                break
            loads += 1
        # The first load and three restarts; then the plain message, whose own
        # end is not followed by anything.
        assert loads == 4
        assert shell.proc.poll() is None, "the application itself keeps running"
    finally:
        shell.end()
