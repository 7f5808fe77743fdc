"""Fixtures shared by the whole-process tests.

CTest passes the build folder with --build (default: $DORV_BINARY_DIR, then
build/ in the source tree). Tests that need a desktop run inside
tests/support/desktop-session.sh, which CTest puts around them; the
`private_session` fixture refuses to run anywhere else.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]


def pytest_addoption(parser):
    parser.addoption("--build", action="store", help="the CMake build folder")


@pytest.fixture(scope="session")
def build_dir(request):
    """The CMake build folder, as a string."""
    chosen = request.config.getoption("--build") or os.environ.get("DORV_BINARY_DIR")
    return str(Path(chosen) if chosen else SOURCE_DIR / "build")


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


class DorvCmd:
    """dorv-cmd as a process: run(name, args-json) gives the finished process
    with its stdout and stderr as text."""

    def __init__(self, program):
        self.program = str(program)

    def run(self, *args, env=None, input=None, timeout=60):
        return subprocess.run([self.program, *args], capture_output=True, text=True,
                              env=env, input=input, timeout=timeout)

    def answer(self, name, args="{}"):
        """The command's answer as JSON; fails the test on a failure."""
        done = self.run(name, args)
        assert done.returncode == 0, f"{name}: status {done.returncode}, {done.stderr!r}"
        return json.loads(done.stdout)


@pytest.fixture(scope="session")
def dorv_cmd(build_dir):
    program = Path(build_dir) / "bin" / "dorv-cmd"
    assert program.exists(), f"{program} is not built"
    return DorvCmd(program)


@pytest.fixture(scope="session")
def private_session():
    """The private session desktop-session.sh made: its folders, never the
    user's own."""
    home = os.environ.get("HOME", "")
    if not home.startswith("/tmp/dorv-session."):
        pytest.exit("refusing to run outside a private session (tests/support/desktop-session.sh)", 2)
    return {"home": Path(home), "config": Path(os.environ["XDG_CONFIG_HOME"])}


class LoopbackServers:
    """net/tests/loopback_server.py: HTTP and HTTPS servers on 127.0.0.1 and
    127.0.0.2 that log every request; `ports` maps each to its port."""

    def __init__(self, work):
        self.work = Path(work)
        self.log = self.work / "requests.jsonl"
        self.proc = subprocess.Popen(
            [sys.executable, str(SOURCE_DIR / "net" / "tests" / "loopback_server.py"), str(work)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=work)
        line = self.proc.stdout.readline()
        assert line, "the loopback servers did not start"
        self.ports = json.loads(line)

    def requests(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def forget_requests(self):
        self.log.write_text("")

    def close(self):
        self.proc.stdin.close()  # the servers end when their input closes
        self.proc.wait(timeout=10)


@pytest.fixture
def loopback_servers(tmp_path):
    servers = LoopbackServers(tmp_path)
    yield servers
    servers.close()
