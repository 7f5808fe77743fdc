"""The update channel end to end through dorv-cmd: a release host on loopback
over HTTPS with a test certificate authority, manifests and archives made
here, signatures made by Debian's minisign with keys generated here, and a
temporary application folder holding a small test build.

Run: python3 -m pytest update_channel_test.py --build DIR (DIR: the CMake
build folder)."""

import base64
import http.server
import io
import json
import os
import pathlib
import random
import shutil
import signal
import ssl
import stat
import struct
import subprocess
import tarfile
import tempfile
import threading
import time

import pytest

VERSION = "0.4.1"  # the running version of the test build
IDENTIFIER = "app.dorv.desktop"
PLATFORM = "linux-" + os.uname().machine
MACHINES = {"x86_64": 62, "aarch64": 183}
MACHINE = MACHINES[os.uname().machine]
OTHER_MACHINE = 183 if MACHINE == 62 else 62


# --- the release host -------------------------------------------------------

class ReleaseHost:
    """An HTTPS server on 127.0.0.1 answering from a table of routes."""

    def __init__(self, workdir):
        self.routes = {}  # path -> (status, body bytes, content type)
        self.requests = []  # (path, headers)
        self.stall_after = {}  # path -> bytes sent before the host stops sending
        self.closing = threading.Event()
        self.ca, cert, key = make_certificates(workdir)
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                host.requests.append((self.path, dict(self.headers)))
                status, body, kind = host.routes.get(self.path, (404, b"not here", "text/plain"))
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.path in host.stall_after:
                    self.wfile.write(body[:host.stall_after[self.path]])
                    self.wfile.flush()
                    host.closing.wait(60)
                    return
                if status != 204:
                    self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.base = f"https://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def serve(self, path, body, status=200, kind="application/octet-stream"):
        if isinstance(body, (dict, list)):
            body, kind = json.dumps(body).encode(), "application/json"
        self.routes[path] = (status, body, kind)

    def close(self):
        self.closing.set()
        self.server.shutdown()


def make_certificates(workdir):
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=workdir, check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Dorv test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "host.key", "-out", "host.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(workdir, "host.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "host.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "host.pem", "-days", "2", "-extfile", "host.ext")
    return [os.path.join(workdir, n) for n in ("ca.pem", "host.pem", "host.key")]


# --- keys, archives, signatures ---------------------------------------------

class Signer:
    def __init__(self, workdir, name):
        self.pub = os.path.join(workdir, name + ".pub")
        self.key = os.path.join(workdir, name + ".key")
        subprocess.run(["minisign", "-G", "-W", "-p", self.pub, "-s", self.key],
                       check=True, capture_output=True)
        self.workdir = workdir

    def pubkey_base64(self):
        return base64.b64encode(open(self.pub, "rb").read()).decode()

    def sign(self, data, trusted_comment="timestamp:1765835400\tfile:dorv.tar.gz", legacy=False):
        path = os.path.join(self.workdir, "archive.bin")
        with open(path, "wb") as f:
            f.write(data)
        sig = path + ".minisig"
        if os.path.exists(sig):
            os.remove(sig)
        subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", self.key, "-m", path,
                        "-t", trusted_comment], check=True, capture_output=True)
        return base64.b64encode(open(sig, "rb").read()).decode()


def elf_program(machine=MACHINE, rest=b""):
    """The start of a 64-bit little-endian ELF executable: all the update looks at."""
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    return ident + struct.pack("<HHI", 3, machine, 1) + bytes(64 - 24) + rest


def marker(version, paths, platform=PLATFORM, identifier=IDENTIFIER):
    """dorv-app-folder of a release: the files and folders it installs."""
    return (f"{identifier}\nversion {version}\nplatform {platform}\n" +
            "".join(f"{kind} {path}\n" for kind, path in paths)).encode()


INSTALLED_MARKER = marker(VERSION, [("folder", "bin"), ("file", "bin/dorv"), ("file", "bin/dorv-cmd")])


def folder_archive(version, padding=0, marker_version=None, platform=PLATFORM, identifier=IDENTIFIER,
                   machine=MACHINE, unlisted=None):
    """A gzip tar whose single top-level folder is an application folder; its
    marker names marker_version (the version by default), platform and
    identifier, its bin/dorv is an ELF program for machine."""
    paths = [("folder", "bin"), ("file", "bin/dorv"), ("file", "bin/dorv-cmd"), ("file", "VERSION")]
    paths += [("file", f"share/part-{i}") for i in range(padding)]
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        def add(name, data, mode=0o644, kind=tarfile.REGTYPE):
            info = tarfile.TarInfo(name)
            info.mode, info.type = mode, kind
            if kind == tarfile.DIRTYPE:
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
        add("Dorv", b"", 0o755, tarfile.DIRTYPE)
        add("Dorv/bin", b"", 0o755, tarfile.DIRTYPE)
        add("Dorv/bin/dorv", elf_program(machine, f"dorv {version}".encode()), 0o755)
        add("Dorv/bin/dorv-cmd", f"#!/bin/sh\necho dorv-cmd {version}\n".encode(), 0o755)
        add("Dorv/dorv-app-folder", marker(marker_version or version, paths, platform, identifier))
        add("Dorv/VERSION", version.encode())
        for i in range(padding):
            add(f"Dorv/share/part-{i}", random.randbytes(64 * 1024))
        if unlisted:
            add("Dorv/" + unlisted, b"not in the marker")
    return out.getvalue()


def snapshot(root):
    """Every path under root with its content (or link target / folder mark)."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = "->" + os.readlink(path)
            elif os.path.isdir(path):
                out[rel] = "/"
            else:
                with open(path, "rb") as f:
                    out[rel] = f.read()
    return out


# --- fixtures ---------------------------------------------------------------

@pytest.fixture(scope="module")
def workdir():
    path = tempfile.mkdtemp(prefix="dorv-update-")
    os.chmod(path, 0o755)
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="module")
def host(workdir):
    h = ReleaseHost(workdir)
    os.chmod(h.ca, 0o644)
    yield h
    h.close()


@pytest.fixture(scope="module")
def signer(workdir):
    return Signer(workdir, "release")


@pytest.fixture(scope="module")
def other_signer(workdir):
    return Signer(workdir, "other")


class Installed:
    """A temporary application folder DIR/apps/Dorv holding the test build."""

    def __init__(self, root, program, host, signer):
        self.root = root
        self.place = os.path.join(root, "apps", "Dorv")
        os.makedirs(os.path.join(self.place, "bin"))
        os.chmod(root, 0o755)
        os.chmod(os.path.join(root, "apps"), 0o755)
        shutil.copy(program, os.path.join(self.place, "bin", "dorv-cmd"))
        with open(os.path.join(self.place, "bin", "dorv"), "w") as f:
            f.write("#!/bin/sh\necho dorv 0.4.1\n")
        os.chmod(os.path.join(self.place, "bin", "dorv"), 0o755)
        with open(os.path.join(self.place, "dorv-app-folder"), "wb") as f:
            f.write(INSTALLED_MARKER)
        self.env = dict(os.environ,
                        DORV_TEST_UPDATE_ENDPOINT=host.base + "/desktop/updates/latest.json",
                        DORV_TEST_UPDATE_PUBKEY=signer.pubkey_base64(),
                        DORV_TEST_UPDATE_CA_FILE=host.ca)
        self.before = snapshot(os.path.join(root, "apps"))

    def run(self, name, *args, program=None, prefix=(), env=None, **kw):
        program = program or os.path.join(self.place, "bin", "dorv-cmd")
        return subprocess.run([*prefix, program, name, *args], env=env or self.env, capture_output=True,
                              text=True, timeout=60, **kw)

    def apps(self):
        return snapshot(os.path.join(self.root, "apps"))

    def unchanged(self):
        return self.apps() == self.before


@pytest.fixture
def installed(build_dir, host, signer):
    host.routes.clear()
    host.requests.clear()
    # Not under pytest's own temporary folder, which only its owner may enter.
    root = tempfile.mkdtemp(prefix="dorv-update-place-")
    yield Installed(root, os.path.join(build_dir, "tests", "dorv-cmd-update-test"), host, signer)
    shutil.rmtree(root, ignore_errors=True)


def manifest(host, version="0.4.2", **extra):
    body = {"version": version, "notes": "Faster charts", "pub_date": "2026-12-15T21:50:00Z",
            "platforms": {"linux-x86_64": {"url": host.base + "/dorv.tar.gz", "signature": ""}}}
    body.update(extra)
    return body


def offer(host, signer, version="0.4.2", archive=None, **sign_options):
    archive = archive if archive is not None else folder_archive(version.lstrip("v"))
    body = manifest(host, version)
    body["platforms"]["linux-x86_64"]["signature"] = signer.sign(archive, **sign_options)
    host.serve("/desktop/updates/latest.json", body)
    host.serve("/dorv.tar.gz", archive)
    return body


# --- the check ----------------------------------------------------------------

def test_check_offers_a_newer_release_with_its_metadata(installed, host, signer):
    body = offer(host, signer, version="v0.4.2")
    result = installed.run("updater.check")
    assert result.returncode == 0, result.stderr
    metadata = json.loads(result.stdout)
    assert metadata["currentVersion"] == VERSION
    assert metadata["version"] == "0.4.2"
    assert metadata["date"] == "2026-12-15T21:50:00Z"
    assert metadata["body"] == "Faster charts"
    assert metadata["rawJson"] == body
    assert isinstance(metadata["rid"], int)
    path, headers = host.requests[-1]
    assert path == "/desktop/updates/latest.json"
    assert headers["Accept"] == "application/json"
    assert headers["User-Agent"] == "dorv-updater/" + VERSION
    assert installed.unchanged()


def entry(host):
    return {"url": host.base + "/dorv.tar.gz", "signature": "c2ln"}


@pytest.mark.parametrize("case, answer, expected", [
    ("no content", (204, b""), None),
    ("not found", (404, b"gone"), "status 404"),
    ("server error", (500, b"oops"), "status 500"),
    ("same version", {"version": "0.4.1", "platforms": {"linux-x86_64": "ENTRY"}}, None),
    ("older version", {"version": "0.4.0", "platforms": {"linux-x86_64": "ENTRY"}}, None),
    ("pre-release of the running version", {"version": "0.4.1-rc.1", "platforms": {"linux-x86_64": "ENTRY"}}, None),
    ("only another system, older", {"version": "0.1.0", "platforms": {"darwin-x86_64": "ENTRY"}},
     "no entry for linux-x86_64"),
    ("top-level entry", {"version": "0.4.2", "url": "URL", "signature": "c2ln"}, "0.4.2"),
    ("top-level entry without signature", {"version": "0.4.2", "url": "URL"}, "no `signature`"),
    ("unreadable date", {"version": "0.4.2", "pub_date": "15/12/2026", "platforms": {"linux-x86_64": "ENTRY"}},
     "RFC 3339"),
    ("name in place of version", {"name": "0.5.0", "platforms": {"linux-x86_64-app": "ENTRY"}}, "0.5.0"),
    ("not JSON", (200, b"<html>"), "not JSON"),
])
def test_check_cases(installed, host, case, answer, expected):
    if isinstance(answer, tuple):
        host.serve("/desktop/updates/latest.json", answer[1], status=answer[0], kind="application/json")
    else:
        body = json.loads(json.dumps(answer).replace('"ENTRY"', json.dumps(entry(host)))
                          .replace('"URL"', json.dumps(host.base + "/dorv.tar.gz")))
        host.serve("/desktop/updates/latest.json", body)
    result = installed.run("updater.check")
    if expected is None:
        assert (result.returncode, result.stdout.strip()) == (0, "null"), result.stderr
    elif expected[0].isdigit():
        assert result.returncode == 0, result.stderr
        assert json.loads(result.stdout)["version"] == expected
    else:
        assert result.returncode == 1, result.stdout
        assert expected in result.stderr


def test_outside_an_application_folder_the_check_answers_null(installed, host, signer, build_dir):
    offer(host, signer)
    os.remove(os.path.join(installed.place, "dorv-app-folder"))
    result = installed.run("updater.check")
    assert (result.returncode, result.stdout.strip()) == (0, "null"), result.stderr
    result = installed.run("updater.update", program=os.path.join(build_dir, "tests", "dorv-cmd-update-test"))
    assert (result.returncode, result.stdout.strip()) == (0, "null"), result.stderr
    assert host.requests == []


# --- download, verification, installation -------------------------------------

def test_update_replaces_the_folder(installed, host, signer):
    offer(host, signer)
    result = installed.run("updater.update")
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["version"] == "0.4.2"
    path, headers = host.requests[-1]
    assert path == "/dorv.tar.gz"
    assert headers["Accept"] == "application/octet-stream"
    assert headers["User-Agent"] == "dorv-updater/" + VERSION
    assert open(os.path.join(installed.place, "VERSION")).read() == "0.4.2"
    assert open(os.path.join(installed.place, "bin", "dorv"), "rb").read() == elf_program(rest=b"dorv 0.4.2")
    assert stat.S_IMODE(os.stat(installed.place).st_mode) == 0o755
    assert os.listdir(os.path.join(installed.root, "apps")) == ["Dorv"]


def test_without_its_archive_library_the_update_fails_plainly_and_changes_nothing(installed, host, signer,
                                                                                tmp_path):
    # The library is loaded only to unpack: one the loader cannot use stands in for a missing one.
    (tmp_path / "libarchive.so.13").write_bytes(b"")
    offer(host, signer)
    result = installed.run("updater.update", env=dict(installed.env, LD_LIBRARY_PATH=str(tmp_path)))
    assert result.returncode == 1
    assert result.stderr.startswith(
        "could not unpack the update: the archive library could not be loaded: "), result.stderr
    assert str(tmp_path / "libarchive.so.13") in result.stderr
    assert installed.unchanged()


@pytest.mark.parametrize("case, sign_with, options, accepted", [
    ("another key", "other", {}, False),
    ("signed for another version", "release", {"trusted_comment": "version:0.4.3"}, False),
    ("signed version with a leading v", "release", {"trusted_comment": "timestamp:1\tversion:v0.4.2"}, True),
    ("legacy signature", "release", {"legacy": True}, True),
])
def test_signatures(installed, host, signer, other_signer, case, sign_with, options, accepted):
    offer(host, signer if sign_with == "release" else other_signer, **options)
    result = installed.run("updater.update")
    if accepted:
        assert result.returncode == 0, result.stderr
        assert open(os.path.join(installed.place, "VERSION")).read() == "0.4.2"
    else:
        assert result.returncode == 1
        assert "signed" in result.stderr, result.stderr
        assert installed.unchanged()


def test_refused_downloads_change_nothing(installed, host, signer):
    offer(host, signer)
    host.serve("/dorv.tar.gz", b"missing", status=404)
    result = installed.run("updater.update")
    assert result.returncode == 1
    assert result.stderr.strip() == "Download request failed with status: 404"

    hostile = io.BytesIO()
    with tarfile.open(fileobj=hostile, mode="w:gz") as tar:
        info = tarfile.TarInfo("Dorv/../../escaped")
        info.size = 1
        tar.addfile(info, io.BytesIO(b"x"))
    offer(host, signer, archive=hostile.getvalue())
    result = installed.run("updater.update")
    assert result.returncode == 1
    assert "leads out of its folder" in result.stderr
    assert installed.unchanged()
    assert not os.path.exists(os.path.join(installed.root, "escaped"))


def test_killed_at_any_moment_the_place_holds_a_whole_folder(installed, host, signer):
    archive = folder_archive("0.4.2", padding=40)
    offer(host, signer, archive=archive)
    old = snapshot(installed.place)
    new_version_files = None
    rng = random.Random(13)
    outcomes = set()
    for _ in range(8):
        process = subprocess.Popen([os.path.join(installed.place, "bin", "dorv-cmd"), "updater.update"],
                                   env=installed.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.0, 0.4))
        process.send_signal(signal.SIGKILL)
        process.wait()
        now = snapshot(installed.place)
        if now == old:
            outcomes.add("old")
            continue
        assert open(os.path.join(installed.place, "VERSION")).read() == "0.4.2"
        if new_version_files is None:
            new_version_files = now
        assert now == new_version_files, "the place holds a mixture"
        outcomes.add("new")
        # Put the old folder back for the next round.
        shutil.rmtree(installed.place)
        os.makedirs(os.path.join(installed.place, "bin"))
        for rel, content in sorted(old.items()):
            path = os.path.join(installed.place, rel)
            if content == "/":
                os.makedirs(path, exist_ok=True)
            else:
                with open(path, "wb") as f:
                    f.write(content)
                os.chmod(path, 0o755)
    assert outcomes  # at least one round ran


def can_trace():
    return subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


@pytest.mark.skipif(shutil.which("strace") is None or not can_trace(), reason="no ptrace here")
def test_the_folder_is_only_ever_renamed_by_the_exchange(installed, host, signer, tmp_path):
    offer(host, signer)
    # LeakSanitizer cannot run under ptrace (sanitizer builds); this test is about renames only.
    installed.env["ASAN_OPTIONS"] = ":".join(
        filter(None, [installed.env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    trace = str(tmp_path / "trace")
    result = installed.run("updater.update", prefix=("strace", "-f", "-qq", "-o", trace, "-e",
                                                     "trace=rename,renameat,renameat2"))
    assert result.returncode == 0, result.stderr
    calls = [line for line in open(trace) if "rename" in line]
    touching = [c for c in calls if '/apps/Dorv"' in c]
    assert touching, calls
    for call in touching:
        assert "renameat2(" in call and "RENAME_EXCHANGE" in call, call


# --- what the update refuses --------------------------------------------------

def test_a_folder_holding_other_files_is_not_updated_and_keeps_them(installed, host, signer):
    offer(host, signer)
    stray = os.path.join(installed.place, "bin", "someone-elses-tool")
    with open(stray, "w") as f:
        f.write("keep me")
    installed.before = installed.apps()
    result = installed.run("updater.update")
    assert result.returncode == 1
    assert "holds bin/someone-elses-tool, which is not part of Dorv" in result.stderr, result.stderr
    assert installed.unchanged()
    assert open(stray).read() == "keep me"


@pytest.mark.parametrize("case, archive, why", [
    ("marker of another version", dict(marker_version="0.4.3"), "holds version 0.4.3"),
    ("another platform", dict(platform="linux-riscv64"), "is for linux-riscv64"),
    ("another application", dict(identifier="org.example.other"), "of org.example.other"),
    ("a program for another machine", dict(machine=OTHER_MACHINE), "another kind of computer"),
    ("a file its marker does not list", dict(unlisted="share/extra"), "does not list"),
])
def test_the_archive_must_prove_what_it_is(installed, host, signer, case, archive, why):
    offer(host, signer, archive=folder_archive("0.4.2", **archive))
    result = installed.run("updater.update")
    assert result.returncode == 1
    assert why in result.stderr, result.stderr
    assert installed.unchanged()


def test_a_stalled_download_fails_within_the_stall_limit(installed, host, signer):
    offer(host, signer)
    host.stall_after["/dorv.tar.gz"] = len(host.routes["/dorv.tar.gz"][1]) // 2
    try:
        started = time.monotonic()
        result = installed.run("updater.update", env=dict(installed.env, DORV_TEST_UPDATE_STALL_SECONDS="2"))
        assert result.returncode == 1
        assert result.stderr.strip() == "the download of the update stalled: nothing arrived for 2 seconds"
        assert time.monotonic() - started < 15
        assert installed.unchanged()
    finally:
        del host.stall_after["/dorv.tar.gz"]


def test_a_build_without_a_key_receives_no_updates(installed, host, signer):
    offer(host, signer)
    result = installed.run("updater.check", env=dict(installed.env, DORV_TEST_UPDATE_PUBKEY=""))
    assert (result.returncode, result.stderr.strip()) == (1, "this build receives no updates")
    assert host.requests == []


# --- the privileged route -----------------------------------------------------

@pytest.fixture
def privileged(installed, build_dir):
    """The application folder moved to a place only root may change (below
    the build folder, all of whose parents are root's), a stand-in pkexec on
    PATH that records its arguments, and the updater run as nobody."""
    if os.geteuid() != 0:
        pytest.skip("needs to hand files to another user")
    top = tempfile.mkdtemp(prefix="privileged-", dir=build_dir)
    os.chmod(top, 0o755)
    parent = os.path.join(top, "opt")
    os.mkdir(parent, 0o755)
    place = os.path.join(parent, "Dorv")
    shutil.copytree(installed.place, place, symlinks=True)
    for folder, dirs, files in os.walk(place):
        os.chmod(folder, 0o755)
    stand_in = tempfile.mkdtemp(prefix="dorv-pkexec-")
    os.chmod(stand_in, 0o777)
    record = os.path.join(stand_in, "called")
    runner = os.path.join(stand_in, "pkexec")
    with open(runner, "w") as f:
        f.write(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done > {record}\nexit 1\n')
    os.chmod(runner, 0o755)
    env = dict(installed.env, PATH=stand_in + ":" + os.environ["PATH"])

    def run():
        return installed.run("updater.update", program=os.path.join(place, "bin", "dorv-cmd"), env=env,
                             prefix=("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"))

    yield {"top": top, "parent": parent, "place": place, "record": record, "run": run}
    shutil.rmtree(top, ignore_errors=True)
    shutil.rmtree(stand_in, ignore_errors=True)


def test_a_root_owned_folder_runs_pkexec_with_fixed_arguments(privileged, host, signer):
    offer(host, signer)
    before = snapshot(privileged["parent"])
    result = privileged["run"]()
    assert result.returncode == 1, result.stdout
    assert result.stderr.strip() == "Failed to move the new app into place"
    args = open(privileged["record"]).read().splitlines()
    place = privileged["place"]
    assert args[0] == os.path.join(place, "bin", "dorv-cmd")
    assert args[1:3] == ["updater.install_as_administrator", place]
    assert len(args) == 6 and args[4] and args[5] == "0.4.2"
    assert snapshot(privileged["parent"]) == before
    assert not os.path.exists(args[3])  # the archive copy is gone


NOBODY = 65534


@pytest.mark.parametrize("case", ["folder of the user", "dorv-cmd of the user", "parent the user may change"])
def test_a_folder_others_can_change_never_asks_pkexec(privileged, host, signer, case):
    offer(host, signer)
    if case == "folder of the user":
        os.chown(privileged["place"], NOBODY, NOBODY)
    elif case == "dorv-cmd of the user":
        os.chown(os.path.join(privileged["place"], "bin", "dorv-cmd"), NOBODY, NOBODY)
    else:
        os.chmod(privileged["top"], 0o777)  # opt/ itself stays root's 0755
    before = snapshot(privileged["parent"])
    result = privileged["run"]()
    assert result.returncode == 1
    assert "can be changed by others than the administrator" in result.stderr, result.stderr
    assert not os.path.exists(privileged["record"]), "pkexec was asked"
    assert snapshot(privileged["parent"]) == before


def test_the_administrators_half_replaces_only_its_own_folder(installed, host, signer, tmp_path):
    archive = folder_archive("0.4.2")
    path = tmp_path / "archive"
    path.write_bytes(archive)
    signature = signer.sign(archive)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    result = installed.run("updater.install_as_administrator", str(elsewhere), str(path), signature, "0.4.2")
    assert (result.returncode, result.stderr.strip()) == (1, "Failed to move the new app into place")
    result = installed.run("updater.install_as_administrator", installed.place, str(path),
                           signer.sign(archive, trusted_comment="version:0.4.3"), "0.4.2")
    assert result.returncode == 1 and installed.unchanged()
    # An older release, validly signed: the running version is this program's own.
    older = tmp_path / "older"
    older.write_bytes(folder_archive("0.4.0"))
    result = installed.run("updater.install_as_administrator", installed.place, str(older),
                           signer.sign(older.read_bytes()), "0.4.0")
    assert result.returncode == 1 and "not newer than the running 0.4.1" in result.stderr, result.stderr
    assert installed.unchanged()
    result = installed.run("updater.install_as_administrator", installed.place, str(path), signature, "0.4.2")
    assert result.returncode == 0, result.stderr
    assert open(os.path.join(installed.place, "VERSION")).read() == "0.4.2"


def test_the_administrators_half_reads_only_a_plain_file(installed, signer, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    link = tmp_path / "link"
    link.write_bytes(folder_archive("0.4.2"))
    linked = tmp_path / "linked"
    linked.symlink_to(link)
    for source in ("/dev/zero", str(fifo), str(linked)):
        started = time.monotonic()
        result = installed.run("updater.install_as_administrator", installed.place, source,
                               signer.sign(link.read_bytes()), "0.4.2")
        assert result.returncode == 1, source
        assert result.stderr.strip() == "could not read the update archive " + source
        assert time.monotonic() - started < 10, source
    assert installed.unchanged()
