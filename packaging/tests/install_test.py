"""The system layout as `cmake --install` lays it out, and the .deb built from
it by CPack: validated by Debian's own tools, installed into a throwaway
root, run from there and removed again.

Run by CTest with DORV_BINARY_DIR set to a finished build."""

import json
import os
import pathlib
import shutil
import struct
import subprocess
from xml.etree import ElementTree

import pytest

BUILD = pathlib.Path(os.environ["DORV_BINARY_DIR"])
IDENTIFIER = os.environ.get("DORV_IDENTIFIER", "app.dorv.desktop")

EXPECTED_FILES = {
    "bin/dorv",
    "bin/dorv-cmd",
    f"share/applications/{IDENTIFIER}.desktop",
    f"share/metainfo/{IDENTIFIER}.metainfo.xml",
    f"share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/256x256/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg",
    "share/man/man1/dorv.1.gz",
    "share/man/man1/dorv-cmd.1.gz",
    "share/doc/dorv/copyright",
    "share/doc/dorv/changelog.gz",
    f"share/polkit-1/actions/{IDENTIFIER}.update.policy",
}


def run(*args, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", 240)
    return subprocess.run([str(a) for a in args], **kwargs)


def files_under(root):
    return {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file() or p.is_symlink()}


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    entry = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def demo_chart_runs(dorv_cmd, tmp_path):
    home = tmp_path / "home"
    home.mkdir(exist_ok=True)
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config")}
    done = run(dorv_cmd, "demo_chart", env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["contract"] == 2


@pytest.fixture(scope="module")
def system_prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("system") / "usr"
    done = run("cmake", "--install", BUILD, "--prefix", prefix)
    assert done.returncode == 0, done.stdout + done.stderr
    return prefix


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    out = tmp_path_factory.mktemp("deb")
    done = run("cpack", "-G", "DEB", "-B", out, "--config", BUILD / "CPackConfig.cmake", cwd=BUILD)
    assert done.returncode == 0, done.stdout + done.stderr
    (package,) = out.glob("dorv_*.deb")
    return package


def test_system_layout_has_the_programs_and_what_desktops_read(system_prefix, tmp_path):
    assert files_under(system_prefix) == EXPECTED_FILES

    for size in (32, 128, 256):
        icon = system_prefix / f"share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png"
        assert png_size(icon) == (size, size)

    # A desktop matches the window to this entry by its WM_CLASS.
    entry_path = system_prefix / f"share/applications/{IDENTIFIER}.desktop"
    entry = desktop_entry(entry_path)
    assert entry["Exec"] == "dorv"
    assert entry["Icon"] == IDENTIFIER
    assert entry["StartupWMClass"] == IDENTIFIER
    assert entry["StartupNotify"] == "true"

    validated = run("desktop-file-validate", entry_path)
    assert validated.returncode == 0 and validated.stdout == "", validated.stdout + validated.stderr
    validated = run("appstreamcli", "validate", "--no-net", "--pedantic",
                    system_prefix / f"share/metainfo/{IDENTIFIER}.metainfo.xml")
    assert validated.returncode == 0, validated.stdout + validated.stderr

    demo_chart_runs(system_prefix / "bin/dorv-cmd", tmp_path)


def test_deb_has_computed_dependencies_and_passes_lintian(deb):
    fields = {
        name: run("dpkg-deb", "--field", deb, name).stdout.strip()
        for name in ("Package", "Depends")
    }
    assert fields["Package"] == "dorv"
    # Read from the programs by dpkg-shlibdeps, not written by hand.
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libayatana-appindicator3-1",
                    "libcurl4", "libc6"):
        assert library in fields["Depends"], fields["Depends"]
    # Named by hand: started, or loaded only when first used.
    for package in ("xdg-utils", "libsecret-1-0", "libarchive13"):
        assert package in fields["Depends"], fields["Depends"]

    # The update's polkit action names the program where the .deb puts it,
    # and the licence is MIT in the copyright file and the AppStream data.
    unpacked = deb.parent / "unpacked"
    run("dpkg-deb", "--extract", deb, unpacked, check=True)
    policy = (unpacked / f"usr/share/polkit-1/actions/{IDENTIFIER}.update.policy").read_text()
    assert f'<action id="{IDENTIFIER}.update">' in policy
    assert ">/usr/bin/dorv-cmd</annotate>" in policy
    assert "<allow_active>auth_admin</allow_active>" in policy
    ElementTree.fromstring(policy.encode())  # well-formed
    copyright_text = (unpacked / "usr/share/doc/dorv/copyright").read_text()
    assert "Files: *\nCopyright: 2026 the Dorv authors\nLicense: MIT\n" in copyright_text
    assert "<project_license>MIT</project_license>" in (
        unpacked / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml").read_text()

    listing = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    paths = {line.split()[-1].removeprefix("./usr/") for line in listing if not line.endswith("/")}
    assert paths == EXPECTED_FILES
    assert all(line.split()[1] == "root/root" for line in listing), listing

    checked = run("lintian", "--fail-on", "error", deb)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert not [line for line in checked.stdout.splitlines() if line.startswith("E:")], checked.stdout


def test_deb_installs_runs_and_removes_cleanly_in_a_throwaway_root(deb, tmp_path):
    # dpkg with its own database (a copy of this system's, so dependencies are
    # checked against what is installed here) and its own root folder.
    admin = tmp_path / "admin"
    root = tmp_path / "root"
    (admin / "updates").mkdir(parents=True)
    (admin / "info").mkdir()
    root.mkdir()
    shutil.copy("/var/lib/dpkg/status", admin / "status")
    (admin / "available").touch()
    dpkg = ["dpkg", f"--admindir={admin}", f"--instdir={root}", "--force-script-chrootless",
            "--no-triggers", "--force-not-root"]

    installed = run(*dpkg, "--install", deb)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    status = run("dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", "dorv").stdout
    assert status == "install ok installed"
    assert files_under(root / "usr") == EXPECTED_FILES
    demo_chart_runs(root / "usr/bin/dorv-cmd", tmp_path)

    removed = run(*dpkg, "--purge", "dorv")
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert files_under(root) == set()
    assert run("dpkg-query", f"--admindir={admin}", "-W", "dorv").returncode != 0

    # apt, too, finds every dependency among this system's packages.
    simulated = run("apt-get", "install", "--simulate", "--no-install-recommends", deb)
    assert simulated.returncode == 0, simulated.stdout + simulated.stderr
    assert "Inst dorv" in simulated.stdout or "already the newest" in simulated.stdout

