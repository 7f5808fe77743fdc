"""desktop-session.sh leaves nothing behind: the keyring it starts, a
process that detached from the test, and its folders end with the session,
and the command's status is the session's."""

import os
import subprocess
import time

SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop-session.sh")


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_the_keyring_and_detached_processes_end_with_the_session(tmp_path):
    pids = tmp_path / "pids"
    script = ('pgrep -P "$PPID" -x gnome-keyring-d > "$1";'
              'setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! >> "$1";'
              'echo "$HOME" >> "$1"; exit 7')
    done = subprocess.run([SESSION, "--keyring", "--", "bash", "-c", script, "bash", str(pids)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 7, done.stderr
    keyring, detached, home = pids.read_text().split()
    time.sleep(0.5)
    assert not alive(int(keyring)), "the keyring outlived the session"
    assert not alive(int(detached)), "a detached process outlived the session"
    assert not os.path.exists(home)


def test_wayland_gives_a_compositor_and_no_x_server_and_ends_it(tmp_path):
    found = tmp_path / "found"
    script = ('[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && [ -z "${DISPLAY:-}" ] || exit 3;'
              'echo "$GDK_BACKEND $DORV_DISPLAY_SERVER" > "$1";'
              'for p in /proc/[0-9]*; do [ "$(cat $p/comm 2>/dev/null)" = weston ] &&'
              ' tr "\\0" "\\n" < $p/environ | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" &&'
              ' echo ${p#/proc/} >> "$1"; done; exit 0')
    done = subprocess.run([SESSION, "--wayland", "--", "bash", "-c", script, "bash", str(found)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    backend, server, *pids = found.read_text().split()
    assert (backend, server) == ("wayland", "wayland")
    assert len(pids) == 1, "one weston of the session's own"
    time.sleep(0.5)
    assert not alive(int(pids[0])), "weston outlived the session"
