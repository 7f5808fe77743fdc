"""Start at login as dorv-cmd and the page ask for it: the XDG autostart
entry written (its content, desktop-file-validate), read back by later
processes, removed; an entry turned off by other means reads as off; a
folder that cannot be written gives a failure sentence; and inside a
sandbox the Background portal is asked instead (a stand-in portal, and the
probe's own sandbox marker).

    DORV_AUTOSTART_PROBE=PROBE desktop-session.sh -- python3 -m pytest autostart_test.py --build BUILD
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from tests.support.fixtures import DorvCmd

ENTRY_NAME = "app.dorv.desktop.desktop"


@pytest.fixture
def config(private_session, tmp_path):
    """A configuration home of this test's own."""
    folder = tmp_path / "config"
    folder.mkdir()
    return folder


def run(cmd, config, name, args="{}"):
    return cmd.run(name, args, env=dict(os.environ, XDG_CONFIG_HOME=str(config)))


def answer(cmd, config, name, args="{}"):
    done = run(cmd, config, name, args)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def entry_fields(path):
    lines = path.read_text().splitlines()
    assert lines[0] == "[Desktop Entry]"
    return dict(line.split("=", 1) for line in lines[1:])


def validate(path):
    done = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0 and done.stdout == "", done.stdout + done.stderr


def test_the_switch_writes_the_entry_later_runs_read_it_and_off_removes_it(dorv_cmd, config, build_dir):
    entry = config / "autostart" / ENTRY_NAME
    assert answer(dorv_cmd, config, "autostart.get") is False
    assert answer(dorv_cmd, config, "autostart.set", '{"enabled":true}') is True
    fields = entry_fields(entry)
    program = Path(build_dir).resolve() / "bin" / "dorv"
    assert fields == {
        "Type": "Application", "Version": "1.4", "Name": "Dorv",
        "Comment": "See how your packages are being adopted, source by source.",
        "Exec": "%s --hidden" % program, "Icon": "app.dorv.desktop", "Terminal": "false",
        "X-GNOME-Autostart-enabled": "true",
    }
    validate(entry)
    # A new process (as after a restart) reads it from the entry.
    assert answer(dorv_cmd, config, "autostart.get") is True
    assert answer(dorv_cmd, config, "autostart.set", '{"enabled":true}') is True, "on again stays on"

    assert answer(dorv_cmd, config, "autostart.set", '{"enabled":false}') is False
    assert not entry.exists()
    assert answer(dorv_cmd, config, "autostart.get") is False
    assert answer(dorv_cmd, config, "autostart.set", '{"enabled":false}') is False, "off again stays off"


def test_a_program_in_a_folder_with_spaces_and_quotes_gets_a_quoted_exec(build_dir, config, tmp_path):
    folder = tmp_path / "Dorv's \"apps\" $HOME" / "bin"
    folder.mkdir(parents=True)
    shutil.copy2(Path(build_dir) / "bin" / "dorv-cmd", folder / "dorv-cmd")
    cmd = DorvCmd(folder / "dorv-cmd")
    assert answer(cmd, config, "autostart.set", '{"enabled":true}') is True
    entry = config / "autostart" / ENTRY_NAME
    validate(entry)
    exec_line = entry_fields(entry)["Exec"]
    # The entry's string escapes (\\ for \), then the Exec quoting (\" \$ \\ inside "…").
    assert exec_line == '"%s/dorv" --hidden' % str(folder).replace('"', '\\\\"').replace("$", "\\\\$")


@pytest.mark.parametrize("line", ["Hidden=true", "X-GNOME-Autostart-enabled=false"])
def test_an_entry_turned_off_elsewhere_reads_as_off(dorv_cmd, config, line):
    assert answer(dorv_cmd, config, "autostart.set", '{"enabled":true}') is True
    entry = config / "autostart" / ENTRY_NAME
    entry.write_text(entry.read_text().replace("X-GNOME-Autostart-enabled=true\n", "") + line + "\n")
    assert answer(dorv_cmd, config, "autostart.get") is False


@pytest.mark.parametrize("args, failure", [
    ("{}", "invalid args `enabled` for command `autostart.set`: "
           "command autostart.set missing required key enabled"),
    ('{"enabled":"yes"}', None),
])
def test_a_missing_or_wrong_argument_is_refused(dorv_cmd, config, args, failure):
    done = run(dorv_cmd, config, "autostart.set", args)
    assert done.returncode == 1
    assert done.stderr.startswith("invalid args `enabled` for command `autostart.set`: ")
    if failure:
        assert done.stderr.rstrip("\n") == failure
    assert not (config / "autostart").exists()


def test_a_folder_that_cannot_be_written_gives_a_sentence(dorv_cmd, config):
    (config / "autostart").write_text("a file where the folder belongs")
    done = run(dorv_cmd, config, "autostart.set", '{"enabled":true}')
    assert done.returncode == 1
    assert done.stderr.startswith("could not make the folder %s: " % (config / "autostart")), done.stderr
    assert answer(dorv_cmd, config, "autostart.get") is False


@pytest.fixture
def background_portal(private_session, source_dir):
    p = subprocess.Popen(["/usr/bin/python3", str(source_dir / "app" / "tests" / "fake_background_portal.py")],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "ready"
    yield p
    p.stdin.close()
    p.wait(timeout=10)


def test_in_a_sandbox_the_background_portal_is_asked(background_portal, tmp_path):
    marker, answer_file, entry = tmp_path / "flatpak-info", tmp_path / "answer", tmp_path / "entry.desktop"
    marker.write_text("[Application]\nname=app.dorv.desktop\n")
    probe = os.environ["DORV_AUTOSTART_PROBE"]

    on = subprocess.run([probe, marker, answer_file, entry, "on"], capture_output=True, text=True, timeout=60)
    assert on.returncode == 0 and on.stdout.split() == ["true", "true"], on.stdout + on.stderr
    asked = json.loads(background_portal.stdout.readline())
    assert asked["window"] == ""
    assert asked["options"]["autostart"] is True
    assert asked["options"]["commandline"] == ["dorv", "--hidden"]
    assert asked["options"]["reason"]
    assert not entry.exists(), "the sandbox writes no entry of its own"

    off = subprocess.run([probe, marker, answer_file, entry, "off"], capture_output=True, text=True, timeout=60)
    assert off.returncode == 0 and off.stdout.split() == ["false", "false"], off.stdout + off.stderr
    assert json.loads(background_portal.stdout.readline())["options"]["autostart"] is False


def test_without_a_portal_the_sandbox_says_so(private_session, tmp_path):
    marker = tmp_path / "flatpak-info"
    marker.write_text("")
    done = subprocess.run([os.environ["DORV_AUTOSTART_PROBE"], marker, tmp_path / "answer",
                           tmp_path / "entry.desktop", "on"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert done.stdout.splitlines()[0].startswith("the desktop portal did not take the request: "), done.stdout


def test_dorv_takes_only_the_hidden_option(build_dir):
    dorv = Path(build_dir) / "bin" / "dorv"
    if not dorv.exists():
        pytest.skip("a build without the application")
    done = subprocess.run([str(dorv), "--hide"], capture_output=True, text=True, timeout=30)
    assert (done.returncode, done.stderr) == (2, "usage: dorv [--hidden]\n")
