"""The headless runner as a whole process: answers, failures, usage errors."""

import json
import os
import subprocess
import urllib.request

import pytest


@pytest.mark.parametrize("args, status, stderr", [
    (["List_Instances"], 1, "Command List_Instances not found"),
    (["nope", '{"a":1}'], 1, "Command nope not found"),
    ([], 2, None),
    (["demo_chart", "[1]"], 2, None),
    (["demo_chart", "{"], 2, None),
    (["demo_chart", "{}", "{}"], 2, None),
], ids=["unknown command", "unknown command with args", "no name", "args not an object",
        "args not JSON", "too many arguments"])
def test_failures_and_usage_errors(dorv_cmd, args, status, stderr):
    done = dorv_cmd.run(*args)
    assert done.returncode == status, done.stderr
    assert done.stdout == ""
    if stderr is not None:
        assert done.stderr.rstrip("\n") == stderr


@pytest.mark.parametrize("args", ["{}", '{"unused":true}'])
def test_demo_chart_answers_the_sample_with_extra_members_ignored(dorv_cmd, source_dir, args):
    pairs = lambda p: p  # keeps member order in the comparison
    want = json.loads((source_dir / "chart/tests/sample_chart.json").read_text(),
                      object_pairs_hook=pairs)
    done = dorv_cmd.run("demo_chart", args)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout, object_pairs_hook=pairs) == want


def test_starts_without_the_keychain_and_archive_libraries(dorv_cmd):
    # They are loaded when a command first needs them: a short run never maps them.
    loaded = subprocess.run(["ldd", dorv_cmd.program], capture_output=True, text=True, check=True).stdout
    for library in ("libsecret-1", "libglib-2.0", "libgio-2.0", "libarchive", "libxml2", "libicu"):
        assert library not in loaded, library


def test_a_chart_larger_than_a_pipe_is_printed_whole(dorv_cmd, loopback_servers, tmp_path):
    # Three megabytes: more than a pipe holds, so the writer waits for a reader
    # that takes a little at a time and reads the last part after the process
    # has ended; and the same answer into a file.
    url = "http://127.0.0.1:%d/bytes?size=3000000" % loopback_servers.ports["http"]
    served = urllib.request.build_opener(urllib.request.ProxyHandler({})).open(url).read()
    env = dict(os.environ, XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_DATA_HOME=str(tmp_path / "data"))
    command = [dorv_cmd.program, "fetch_chart", json.dumps({"url": url, "instanceId": "none"})]

    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    parts = []
    while proc.poll() is None and (part := os.read(proc.stdout.fileno(), 4096)):
        parts.append(part)
    assert proc.wait(timeout=30) == 0, proc.stderr.read()
    while part := os.read(proc.stdout.fileno(), 4096):
        parts.append(part)
    assert b"".join(parts) == served + b"\n"

    with open(tmp_path / "answer", "wb") as out:
        assert subprocess.run(command, stdout=out, env=env, timeout=30).returncode == 0
    assert (tmp_path / "answer").read_bytes() == served + b"\n"
