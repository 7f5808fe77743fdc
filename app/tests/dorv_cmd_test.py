"""The headless runner as a whole process: answers, failures, usage errors."""

import json
import subprocess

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
