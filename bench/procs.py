"""Process helpers shared by the whole-process benchmarks."""

import json
import os


def descendants(pid):
    """`pid` and every process below it."""
    found, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if ppid == parent:
                found.append(int(entry))
                frontier.append(int(entry))
    return found


def pss_kib(pid):
    """Proportional set size of `pid` and its descendants, in KiB."""
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def kill_tree(proc):
    for p in reversed(descendants(proc.pid)):
        try:
            os.kill(p, 9)
        except OSError:
            pass
    proc.wait()


def records(path, marker="DORV-BENCH "):
    """The JSON records a page printed on the console into the log at `path`."""
    out = []
    with open(path) as f:
        for line in f:
            i = line.find(marker)
            if i >= 0:
                try:
                    out.append(json.loads(line[i + len(marker):]))
                except ValueError:
                    pass  # a line still being written
    return out
