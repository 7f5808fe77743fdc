"""Fixtures shared by the whole-process tests.

CTest passes the build folder with --build (default: $DORV_BINARY_DIR, then
build/ in the source tree). Tests that need a desktop run inside
tests/support/desktop-session.sh, which CTest puts around them; the
`private_session` fixture refuses to run anywhere else, and every fixture
that starts a program or writes a file asks for it.

The display server is the session's: desktop-session.sh --display gives
an X server, --wayland a Wayland compositor (`display_server` says which);
a test that can only run on one of them is marked `x11_only` or
`wayland_only` and is skipped on the other.

The whole application: `launch` starts a program (dorv, or a test shell on a
test page) with fresh XDG folders (`xdg`) and ends its process tree after
the test; `window_manager` runs openbox; `chart_server` serves a chart on
loopback. `launch_for_module` and `xdg_for_module` do the same for a story
told over several tests of one file.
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


def pytest_configure(config):
    config.addinivalue_line("markers", "x11_only: needs an X server (skipped on Wayland)")
    config.addinivalue_line("markers", "wayland_only: needs a Wayland compositor (skipped on X11)")


def pytest_collection_modifyitems(config, items):
    server = os.environ.get("DORV_DISPLAY_SERVER")
    for item in items:
        for marker, needs in (("x11_only", "x11"), ("wayland_only", "wayland")):
            if item.get_closest_marker(marker) and server != needs:
                item.add_marker(pytest.mark.skip(reason="runs on %s only" % needs))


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
    """tests/support/loopback_server.py: HTTP and HTTPS servers on 127.0.0.1 and
    127.0.0.2 that log every request; `ports` maps each to its port."""

    def __init__(self, work):
        self.work = Path(work)
        self.log = self.work / "requests.jsonl"
        self.proc = subprocess.Popen(
            [sys.executable, str(SOURCE_DIR / "tests" / "support" / "loopback_server.py"), str(work)],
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


@pytest.fixture(scope="session")
def desktop_session(private_session):
    """The private session with its own X server or Wayland compositor."""
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        pytest.exit("this test needs a private display (desktop-session.sh --display or --wayland)", 2)
    return private_session


@pytest.fixture(scope="session")
def display_server(desktop_session):
    """"x11" or "wayland": the display server desktop-session.sh started."""
    return os.environ.get("DORV_DISPLAY_SERVER", "x11")


class Programs:
    """The built programs the whole-application tests start."""

    def __init__(self, build):
        self.build = Path(build)

    def _program(self, *parts):
        path = self.build.joinpath(*parts)
        assert path.exists(), f"{path} is not built"
        return str(path)

    @property
    def dorv(self):
        return self._program("bin", "dorv")

    @property
    def shell_test(self):
        """The window shell on the test pages (app/tests/transport_page)."""
        return self._program("tests", "dorv-shell-test")

    @property
    def page_test(self):
        """The application's page in a shell without a keychain."""
        return self._program("tests", "dorv-page-test")

    @property
    def wm_close(self):
        """Sends a window manager's close request to a window."""
        return self._program("tests", "wm_close")

    @property
    def x_time(self):
        return self._program("tests", "x_time")


@pytest.fixture(scope="session")
def programs(build_dir):
    return Programs(build_dir)


@pytest.fixture(scope="session")
def log_dir(build_dir):
    """Where the programs' logs and the screenshots go: build/tests."""
    folder = Path(build_dir) / "tests"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


class Launcher:
    def __init__(self, log_dir, xdg):
        self.log_dir, self.xdg, self.apps = log_dir, xdg, []

    def __call__(self, *argv, name, env=None):
        """Starts argv with its output in LOG_DIR/name.log."""
        from tests.support.whole_app import App
        app = App(argv, self.log_dir / (name + ".log"), env=env if env is not None else self.xdg.env)
        self.apps.append(app)
        return app

    def stop_all(self):
        for app in self.apps:
            app.stop()


@pytest.fixture
def xdg(private_session):
    from tests.support.whole_app import XdgFolders
    return XdgFolders()


@pytest.fixture(scope="module")
def xdg_for_module(private_session):
    from tests.support.whole_app import XdgFolders
    return XdgFolders()


@pytest.fixture
def launch(desktop_session, log_dir, xdg):
    launcher = Launcher(log_dir, xdg)
    yield launcher
    launcher.stop_all()


@pytest.fixture(scope="module")
def launch_for_module(desktop_session, log_dir, xdg_for_module):
    launcher = Launcher(log_dir, xdg_for_module)
    yield launcher
    launcher.stop_all()


@pytest.fixture(scope="module")
def window_manager(desktop_session):
    from tests.support.whole_app import WindowManager
    wm = WindowManager()
    yield wm
    wm.stop()


@pytest.fixture
def chart_server():
    """chart_server(chart, host="127.0.0.1") -> a ChartServer, shut down after the test."""
    from tests.support.chart_server import ChartServer
    servers = []

    def start(chart, **options):
        servers.append(ChartServer(chart, **options))
        return servers[-1]
    yield start
    for server in servers:
        server.close()
