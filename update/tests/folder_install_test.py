"""`cmake --install` of the folder layout: the prefix becomes Dorv's
application folder, which an update replaces whole, so a prefix holding
anything but an earlier Dorv folder is refused and left as it was.

A folder-layout build of this source tree is configured here (without the
application, which this does not need) and given the test build's dorv-cmd
as its program, so nothing is compiled.

Run: python3 -m pytest folder_install_test.py --build DIR (DIR: the CMake
build folder)."""

import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def folder_build(build_dir):
    work = pathlib.Path(tempfile.mkdtemp(prefix="dorv-folder-install-"))
    build = work / "build"
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DDORV_LAYOUT=folder",
                    "-DDORV_BUILD_APP=OFF", "-DDORV_BUILD_BENCHMARKS=OFF", "-DDORV_VERSION=0.4.1"],
                   check=True, capture_output=True)
    (build / "bin").mkdir(exist_ok=True)
    shutil.copy(os.path.join(build_dir, "bin", "dorv-cmd"), build / "bin" / "dorv-cmd")
    yield work, build
    shutil.rmtree(work, ignore_errors=True)


def install(build, prefix):
    return subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                          capture_output=True, text=True)


def tree(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


def test_an_empty_prefix_becomes_an_application_folder_listing_its_files(folder_build):
    work, build = folder_build
    prefix = work / "fresh" / "Dorv"
    result = install(build, prefix)
    assert result.returncode == 0, result.stderr
    assert (prefix / "dorv-app-folder").read_text() == (
        "app.dorv.desktop\nversion 0.4.1\nplatform linux-" + os.uname().machine +
        "\nfolder bin\nfile bin/dorv-cmd\n")
    assert stat.S_IMODE((prefix / "bin").stat().st_mode) == 0o755
    # Installing again over an earlier Dorv folder is what an upgrade by hand is.
    result = install(build, prefix)
    assert result.returncode == 0, result.stderr
    policy = (build / "install-folder" / "app.dorv.desktop.update.policy").read_text()
    assert '<action id="app.dorv.desktop.update">' in policy
    assert f">{prefix}/bin/dorv-cmd</annotate>" in policy
    assert "<allow_active>auth_admin</allow_active>" in policy


@pytest.mark.parametrize("case", ["a shared prefix", "a Dorv folder that gained a file"])
def test_a_prefix_holding_other_files_is_refused_and_left_alone(folder_build, case):
    work, build = folder_build
    prefix = work / case.replace(" ", "-")
    if case == "a Dorv folder that gained a file":
        assert install(build, prefix).returncode == 0
        (prefix / "bin" / "other-program").write_text("someone else's")
    else:
        (prefix / "share" / "keyrings").mkdir(parents=True)
        (prefix / "share" / "keyrings" / "login.keyring").write_text("secret")
        (prefix / "bin").mkdir()
        (prefix / "bin" / "other-program").write_text("someone else's")
    before = tree(prefix)
    result = install(build, prefix)
    assert result.returncode != 0
    message = " ".join(result.stderr.split())
    assert "which is not part of Dorv" in message, result.stderr
    assert "choose an empty folder, such as ~/Applications/Dorv" in message, result.stderr
    assert tree(prefix) == before
    assert (prefix / "bin" / "other-program").read_text() == "someone else's"
