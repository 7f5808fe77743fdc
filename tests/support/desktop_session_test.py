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
