"""Whole-process benchmark of the window shell, run by hand:

    tests/support/desktop-session.sh --display -- /usr/bin/python3 bench/shell_bench.py build [RUNS]

Measures, in one run and alternating with a bare GTK + WebKitGTK window that
shows a static page from a custom scheme (bench/baseline_webview.cpp):
  - the time from exec until the page's script first runs;
  - the idle memory: PSS summed over the UI process and its WebKit processes;
and, for the shell, the round trip of 1,000 sequential invokes of a trivial
command from the page. Reports medians and ratios against the baseline.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from procs import kill_tree, pss_kib, records

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
IDLE_SETTLE_S = 6
TIMEOUT_S = 60

shell_cmd = [os.path.join(build, "tests", "dorv-shell-test"), "--page", "/bench.html"]
baseline_cmd = [os.path.join(build, "bench", "baseline_webview")]


def one_run(cmd, wait_for_invokes):
    with tempfile.NamedTemporaryFile("w+", suffix=".log", delete=False) as log:
        path = log.name
    with open(path, "w") as log:
        env = dict(os.environ, XDG_DATA_HOME=tempfile.mkdtemp(), XDG_CACHE_HOME=tempfile.mkdtemp())
        started = time.time()
        proc = subprocess.Popen(["stdbuf", "-oL"] + cmd, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=env)
        try:
            deadline = time.monotonic() + TIMEOUT_S
            want = {"script", "invoke"} if wait_for_invokes else {"script"}
            while time.monotonic() < deadline:
                got = {r["case"]: r for r in records(path)}
                if want <= got.keys():
                    break
                time.sleep(0.02)
            else:
                raise SystemExit(f"{cmd[0]} did not report in {TIMEOUT_S} s")
            time.sleep(IDLE_SETTLE_S)
            memory = pss_kib(proc.pid)
        finally:
            kill_tree(proc)
    os.unlink(path)
    return (got["script"]["at"] - started * 1000.0, memory, got.get("invoke"))


shell, baseline = [], []
for i in range(runs):
    baseline.append(one_run(baseline_cmd, False))
    shell.append(one_run(shell_cmd, True))
    print(f"run {i + 1}: first script {shell[-1][0]:.0f} ms vs {baseline[-1][0]:.0f} ms, "
          f"PSS {shell[-1][1] / 1024:.1f} MiB vs {baseline[-1][1] / 1024:.1f} MiB, "
          f"invoke median {shell[-1][2]['median']:.3f} ms", flush=True)

med = lambda xs: statistics.median(xs)
s_time, b_time = med([r[0] for r in shell]), med([r[0] for r in baseline])
s_mem, b_mem = med([r[1] for r in shell]), med([r[1] for r in baseline])
inv = [r[2] for r in shell]
print()
print(f"exec to first page script: shell {s_time:.0f} ms, baseline {b_time:.0f} ms, ratio {s_time / b_time:.3f} (target <= 1.15)")
print(f"idle PSS (UI + WebKit processes): shell {s_mem / 1024:.1f} MiB, baseline {b_mem / 1024:.1f} MiB, ratio {s_mem / b_mem:.3f} (target <= 1.10)")
print(f"invoke round trip, 1,000 sequential calls: median {med([r['median'] for r in inv]):.3f} ms, "
      f"p90 {med([r['p90'] for r in inv]):.3f} ms (medians over batches of 20 calls), "
      f"mean {med([r['mean'] for r in inv]):.3f} ms (target median <= 0.5 ms)")
