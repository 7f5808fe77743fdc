"""Every benchmark against its baseline in one session, run by hand (CI does
not run it):

    tests/support/desktop-session.sh --display -- /usr/bin/python3 bench/run.py [BUILD] [--only NAME,…]

BUILD defaults to build/. The parts (names for --only): start, memory (one
set of runs gives both), idle, render, fetch, store, size. Prints each figure with
its goal and exits 1 when one falls short. Speeds are ratios against a
baseline measured in the same session, alternating with it, so the machine's
load hits both alike; the render's figures are the page's own timings in
WebKitGTK.

- start: exec of dorv until the Demo readings are in its status item's menu
  (read over D-Bus as a panel does, with a stand-in panel on the private
  bus), against exec of a bare GTK + WebKitGTK window until its page's script
  runs (bench/baseline_webview.cpp);
- memory: PSS of all of each program's processes 10 s later;
- idle: CPU time (user + system, all of a program's processes) over a minute
  of nothing happening, 10 s after start: the bare window against Dorv on the
  Demo chart with its window shown, then Dorv again after a window manager's
  close request hid its window;
- render: the built page with a stand-in bridge in a WebKitGTK window
  (bench/render_webview.cpp, bench/render_probe.js), charts of 1,000 readings,
  against a chart of one reading drawn the same way;
- fetch: build/bench/fetch_bench in process (a read against a plain libcurl
  GET followed by simdjson's document parse with a warm parser), then whole
  processes:
  `dorv-cmd fetch_chart` printing its answer (read from a pipe into a reused
  buffer, and compared with the chart) against `curl -s -o /dev/null` of the
  same chart from a loopback server;
- store: build/bench/store_bench; then whole processes: `dorv-cmd
  list_instances` on 1,000 instances against the same on an empty store;
- size: the stripped dorv.
"""

import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from procs import descendants, kill_tree, pss_kib, records  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
from sized_charts import chart_of_readings  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
args = [a for a in sys.argv[1:]]
only = None
if "--only" in args:
    i = args.index("--only")
    only = set(args[i + 1].split(","))
    del args[i:i + 2]
BUILD = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
START_RUNS = int(os.environ.get("START_RUNS", "5"))
IDLE_S = 10
TIMEOUT_S = 90

results = []  # (name, figure text, met)


def goal(name, value, limit, text):
    met = value <= limit
    results.append((name, text, met))
    print(("ok    " if met else "SHORT ") + f"{name}: {text}", flush=True)


def wanted(part):
    return only is None or part in only


def fresh_env():
    top = tempfile.mkdtemp(prefix="dorv-bench.")
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(top, name.lower())
        os.makedirs(env[name])
    return top, env


# --- start and idle memory ---------------------------------------------------

MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"


class MenuWatch:
    """The senders of status item menus' LayoutUpdated signals, the way a panel
    learns that a menu changed; subscribed once, before any program starts."""

    def __init__(self, bus):
        from gi.repository import Gio
        self.bus = bus
        self.changed = []
        self.subscription = bus.signal_subscribe(
            None, "com.canonical.dbusmenu", "LayoutUpdated", MENU_PATH, None, Gio.DBusSignalFlags.NONE,
            lambda _bus, sender, *_: self.changed.append(sender))

    def close(self):
        self.bus.signal_unsubscribe(self.subscription)


def demo_in_menu_ms(watch, pid, started, log_path):
    """Reads the menu of `pid`'s status item, as a panel does, each time its layout
    changes (and every 50 ms besides) until its title is Demo's."""
    from gi.repository import Gio, GLib
    bus = watch.bus

    def call(name, path, interface, method, args, reply):
        return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 2000, None).unpack()

    def pid_of(name):
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]

    context = GLib.MainContext.default()
    tick = GLib.timeout_add(50, lambda: True)  # wakes the wait below at least this often
    deadline = time.monotonic() + TIMEOUT_S
    owner = None
    try:
        while time.monotonic() < deadline:
            context.iteration(True)
            try:
                senders, watch.changed[:] = set(watch.changed), []
                if owner is None:
                    for name in senders:
                        if pid_of(name) == pid:
                            owner = name
                if owner is None:
                    names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "ListNames", None, "(as)")[0]
                    owner = next((n for n in names if n.startswith(":") and pid_of(n) == pid), None)
                if owner is not None:
                    _, (_, _, children) = call(owner, MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
                    labels = [props.get("label", "") for _, props, _ in children]
                    if labels and labels[0].startswith("Demo"):
                        return (time.time() - started) * 1000.0
            except GLib.Error:
                pass
    finally:
        GLib.source_remove(tick)
    with open(log_path) as log:
        raise SystemExit("dorv never showed the Demo readings in its menu; its output:\n" + log.read()[-2000:])


def one_start(kind, watch):
    top, env = fresh_env()
    log_path = os.path.join(top, "log")
    cmd = [os.path.join(BUILD, "bin", "dorv")] if kind == "dorv" else \
        [os.path.join(BUILD, "bench", "baseline_webview")]
    with open(log_path, "w") as log:
        watch.changed.clear()
        started = time.time()
        proc = subprocess.Popen(["stdbuf", "-oL"] + cmd, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=env)
        try:
            if kind == "dorv":
                ms = demo_in_menu_ms(watch, proc.pid, started, log_path)
            else:
                deadline = time.monotonic() + TIMEOUT_S
                while not records(log_path):
                    if time.monotonic() > deadline:
                        raise SystemExit("the baseline window never ran its script")
                    time.sleep(0.005)
                ms = records(log_path)[0]["at"] - started * 1000.0
            time.sleep(IDLE_S)
            memory = pss_kib(proc.pid)
        finally:
            kill_tree(proc)
    shutil.rmtree(top, ignore_errors=True)
    return ms, memory


def start_and_memory():
    from gi.repository import Gio
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tray", "tests", "fake_watcher.py")],
                               stdout=subprocess.PIPE, text=True)
    watcher.stdout.readline()  # "watching"
    watch = MenuWatch(Gio.bus_get_sync(Gio.BusType.SESSION, None))
    dorv, bare = [], []
    try:
        for i in range(START_RUNS):
            bare.append(one_start("baseline", watch))
            dorv.append(one_start("dorv", watch))
            print(f"  start run {i + 1}: dorv {dorv[-1][0]:.0f} ms, bare {bare[-1][0]:.0f} ms; "
                  f"PSS dorv {dorv[-1][1] / 1024:.1f} MiB, bare {bare[-1][1] / 1024:.1f} MiB", flush=True)
    finally:
        watch.close()
        watcher.kill()
        watcher.wait()
    med = statistics.median
    d_ms, b_ms = med([r[0] for r in dorv]), med([r[0] for r in bare])
    d_kib, b_kib = med([r[1] for r in dorv]), med([r[1] for r in bare])
    goal("start", d_ms / b_ms, 0.90,
         f"exec to the Demo readings in the menu {d_ms:.0f} ms, bare window exec to its script "
         f"{b_ms:.0f} ms: {d_ms / b_ms:.2f}x (goal <= 0.90x; medians of {START_RUNS})")
    goal("memory", d_kib / b_kib, 0.80,
         f"idle PSS {d_kib / 1024:.1f} MiB, bare window {b_kib / 1024:.1f} MiB: "
         f"{d_kib / b_kib:.2f}x (goal <= 0.80x)")


# --- idle CPU --------------------------------------------------------------------

IDLE_SETTLE_S = 10
IDLE_MEASURE_S = int(os.environ.get("IDLE_SECONDS", "60"))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_and_switches(pid):
    """{process: CPU seconds} and {thread: context switches} for `pid` and its
    descendants."""
    cpu, switches = {}, {}
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu[p] = (int(fields[11]) + int(fields[12])) / TICKS
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/status") as f:
                    switches[task] = sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
        except (OSError, ValueError):
            continue
    return cpu, switches


def idle_share(pid, seconds):
    """The share of one core that `pid` and its descendants use over `seconds`,
    and their context switches per second."""
    (cpu_before, switches_before), t0 = cpu_and_switches(pid), time.monotonic()
    time.sleep(seconds)
    (cpu_after, switches_after), elapsed = cpu_and_switches(pid), time.monotonic() - t0
    cpu = sum(c - cpu_before.get(p, 0) for p, c in cpu_after.items())
    # Switches of the threads that lived through the whole span.
    switches = sum(s - switches_before[t] for t, s in switches_after.items() if t in switches_before)
    return 100.0 * cpu / elapsed, switches / elapsed


def window_of(pid):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    raise SystemExit(f"no window of process {pid} was shown")


def idle_run(kind):
    """Starts one program, lets it settle and reads its idle share; for Dorv
    also with its window closed to the status item."""
    top, env = fresh_env()
    cmd = [os.path.join(BUILD, "bin", "dorv")] if kind == "dorv" else \
        [os.path.join(BUILD, "bench", "baseline_webview")]
    with open(os.path.join(top, "log"), "w") as log:
        proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
    try:
        window = window_of(proc.pid)
        time.sleep(IDLE_SETTLE_S)
        shown = idle_share(proc.pid, IDLE_MEASURE_S)
        hidden = None
        if kind == "dorv":
            subprocess.run([os.path.join(BUILD, "tests", "wm_close"), window], check=True, timeout=30)
            time.sleep(1)
            if subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)],
                              capture_output=True).stdout.strip():
                raise SystemExit("dorv's window is still shown after a close request")
            if proc.poll() is not None:
                raise SystemExit("dorv ended on a close request instead of hiding its window")
            hidden = idle_share(proc.pid, IDLE_MEASURE_S)
    finally:
        kill_tree(proc)
        shutil.rmtree(top, ignore_errors=True)
    return shown, hidden


def idle():
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tray", "tests", "fake_watcher.py")],
                               stdout=subprocess.PIPE, text=True)
    watcher.stdout.readline()  # "watching"
    try:
        (bare, bare_switches), _ = idle_run("baseline")
        (shown, shown_switches), (hidden, hidden_switches) = idle_run("dorv")
    finally:
        watcher.kill()
        watcher.wait()
    over = f"{shown / bare:.1f}x" if bare > 0 else "the bare window used none"
    goal("idle, window shown", shown, 1.0,
         f"Dorv on the Demo chart with its window shown {shown:.2f} % of one core "
         f"({shown_switches:.0f} context switches/s) over {IDLE_MEASURE_S} s (goal <= 1.0 %); "
         f"bare window {bare:.2f} % ({bare_switches:.0f}/s)")
    goal("idle, window shown over the bare window", shown / bare if bare > 0 else 0, 5,
         f"{over} (goal <= 5x)")
    goal("idle, window closed", hidden, 0.5,
         f"Dorv with its window closed to the status item {hidden:.2f} % of one core "
         f"({hidden_switches:.0f} context switches/s) over {IDLE_MEASURE_S} s (goal <= 0.5 %)")


# --- render in WebKitGTK -------------------------------------------------------

def render():
    renders = os.environ.get("RENDERS", "10000")
    top = tempfile.mkdtemp(prefix="dorv-bench.")
    probe = os.path.join(top, "probe.js")
    with open(os.path.join(ROOT, "ui", "bench", "generated-chart.mjs")) as src:
        generator = src.read().replace("export function", "function")
    with open(os.path.join(HERE, "render_probe.js")) as src, open(probe, "w") as out:
        out.write(src.read().replace("__RENDERS__", renders)
                  .replace("  // __GENERATED_CHART__", generator, 1))
    log_path = os.path.join(top, "log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen(["stdbuf", "-oL", os.path.join(BUILD, "bench", "render_webview"),
                                 os.path.join(BUILD, "ui", "dist"), probe,
                                 os.path.join(BUILD, "bench", "render-extension")],
                                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            proc.wait(timeout=1800)
        finally:
            kill_tree(proc)
    found = [r for r in records(log_path) if r.get("case") == "render"]
    shutil.rmtree(top, ignore_errors=True)
    if not found or "error" in found[0]:
        raise SystemExit(f"the render probe failed: {found}")
    r = found[0]
    t = r["trivial"]
    goal("render script", r["new"]["script"], 8,
         f"new chart of {r['rows']} readings, bridge answer to end of render {r['new']['script']:.1f} ms "
         f"(goal <= 8 ms); a chart of one reading {t['script']:.1f} ms")
    goal("render painted", r["new"]["painted"], 33,
         f"new chart, bridge answer to the second frame after it {r['new']['painted']:.1f} ms (goal <= 33 ms); "
         f"a chart of one reading {t['painted']:.1f} ms: {r['new']['painted'] / t['painted']:.2f}x; "
         f"every row written {r['new']['whole']:.0f} ms after the answer")
    goal("re-render", r["same"]["script"], 4,
         f"same chart drawn again {r['same']['script']:.1f} ms (goal <= 4 ms)")
    # The web process's private dirty pages are its own; its PSS also moves
    # with the pages it shares with every other WebKit process on the machine.
    # The goal is read right after a full garbage collection in the web
    # process that also hands the allocators' free pages back to the system
    # (bench/render_collect_extension.cpp): without it a reading moves by
    # tens of MiB with when WebKit's allocator last returned free pages.
    memory = r["memory"]
    first, last = memory[0], memory[-1]
    mib = lambda kib: kib / 1024
    if not first.get("collected"):
        raise SystemExit("the render window's web extension did not collect (is it built?)")
    grown = mib(last["collected"]["privateDirty"] - first["collected"]["privateDirty"])
    collected_steps = ", ".join(f"{m['renders']}: {mib(m['collected']['privateDirty']):.1f}" for m in memory)
    heap_steps = ", ".join(f"{m['collected']['heap']['heapBefore'] / 1048576:.1f} -> "
                           f"{m['collected']['heap']['heapAfter'] / 1048576:.1f}" for m in memory)
    steps = ", ".join(f"{mib(m['privateDirty']):.1f}" for m in memory)
    goal("render memory", grown, 2,
         f"web process private dirty right after a full garbage collection and a release of free pages, "
         f"after {last['renders']} renders "
         f"{mib(last['collected']['privateDirty']):.1f} MiB, after {first['renders']} "
         f"{mib(first['collected']['privateDirty']):.1f} MiB: {grown:+.1f} MiB (goal <= +2 MiB; "
         f"PSS {mib(last['collected']['pss'] - first['collected']['pss']):+.1f} MiB); by renders, MiB: "
         f"{collected_steps}; JavaScript heap before -> after the collection, MiB: {heap_steps}; "
         f"elements {first['elements']} -> {last['elements']}")
    print(f"      without a forced collection (the least of five readings 1.5 s apart): "
          f"{mib(last['privateDirty'] - first['privateDirty']):+.1f} MiB; by renders, MiB: {steps}", flush=True)
    for m in (first, last):
        s = m["collected"]["steps"]
        print(f"      the first forced collection after {m['renders']} renders, private dirty MiB: at its start "
              f"{mib(s['dirtyAtStart']):.1f}, after the collection {mib(s['dirtyAfterCollection']):.1f}, after "
              f"WebKit's allocator released its free pages {mib(s['dirtyAfterRelease']):.1f}, after malloc_trim "
              f"{mib(s['dirtyAfterTrim']):.1f}", flush=True)


# --- fetch ---------------------------------------------------------------------

def fetch():
    out = subprocess.run([os.path.join(BUILD, "bench", "fetch_bench"), "--ratios-only"],
                         capture_output=True, text=True, timeout=900,
                         env=dict(os.environ, DORV_SOURCE_DIR=ROOT)).stdout
    for size, label in ((1 << 20, "1 MB"), (10 << 20, "10 MB")):
        m = re.search(rf"^{size}\s+readings\s+(\S+)\s+(\S+)\s+(\S+)$", out, re.M)
        one = re.search(rf"^{size}\s+one-string\s+\S+\s+\S+\s+(\S+)$", out, re.M)
        if not m or not one:
            raise SystemExit("fetch_bench printed no figure for " + label + ":\n" + out)
        goal(f"fetch {label}", float(m.group(3)), 1.1,
             f"chart of readings read and checked in process {float(m.group(1)):.1f} ms, plain libcurl GET "
             f"and simdjson document parse (warm parser) {float(m.group(2)):.1f} ms: "
             f"{float(m.group(3)):.2f}x (goal <= 1.1x); "
             f"a chart of one long string: {float(one.group(1)):.2f}x")

    top, env = fresh_env()
    # The same one-thread server of prebuilt answers as fetch_bench's: both
    # sides wait on it alike, and little.
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "chart_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = json.loads(server.stdout.readline())["http"]
    try:
        for mb, limit in ((1, 1.3), (10, 1.5)):
            url = f"http://127.0.0.1:{port}/readings?size={mb << 20}"
            cmd_args = json.dumps({"url": url, "instanceId": "bench"})
            dorv_cmd = [os.path.join(BUILD, "bin", "dorv-cmd"), "fetch_chart", cmd_args]
            curl = ["curl", "-s", "-o", "/dev/null", url]
            answer = chart_of_readings(mb << 20) + b"\n"

            def timed(cmd):
                t0 = time.perf_counter()
                done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                if done.returncode != 0:
                    raise SystemExit(f"{cmd[0]} failed: {done.stderr.decode()[:300]}")
                return (time.perf_counter() - t0) * 1000.0

            sink = bytearray(len(answer) + (1 << 20))

            def printed(cmd):
                """The answer read from a pipe as a consumer of it reads it:
                into a buffer it reuses, so that the figure holds dorv-cmd's
                costs and not the harness's (subprocess.run reads 32 KiB per
                round of select and read into fresh memory, which for 10 MB
                costs more than the program; that figure is printed too)."""
                t0 = time.perf_counter()
                proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
                got = 0
                with memoryview(sink) as free:
                    while part := proc.stdout.readinto(free[got:]):
                        got += part
                proc.stdout.close()
                status = proc.wait()
                ms = (time.perf_counter() - t0) * 1000.0
                if status != 0 or got != len(answer) or sink[:got] != answer:
                    raise SystemExit(f"{cmd[0]} did not print the chart (status {status})")
                return ms

            printed(dorv_cmd), timed(dorv_cmd), timed(curl)
            mine, read_in_small_parts, theirs = [], [], []
            for _ in range(31):  # as many as in process: the median of few runs moves with the load
                mine.append(printed(dorv_cmd))
                theirs.append(timed(curl))
                read_in_small_parts.append(timed(dorv_cmd))
            m, c = statistics.median(mine), statistics.median(theirs)
            s = statistics.median(read_in_small_parts)
            goal(f"dorv-cmd fetch_chart {mb} MB", m / c, limit,
                 f"{m:.0f} ms with the answer printed, curl -s -o /dev/null {c:.0f} ms: {m / c:.2f}x (goal <= {limit}x)"
                 f"; read by subprocess.run: {s:.0f} ms, {s / c:.2f}x")
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(top, ignore_errors=True)


# --- store and size ------------------------------------------------------------

def store():
    out = subprocess.run([os.path.join(BUILD, "bench", "store_bench"), "--benchmark_color=false"],
                         capture_output=True, text=True, timeout=900).stdout
    m = re.search(r"save_instance over the synced file replacement alone, alternating: (\S+) ms against (\S+) ms, "
                  r"medians: (\S+)x", out)
    goal("store save", float(m.group(3)), 2,
         f"save_instance into 1,000 instances: {float(m.group(3)):.2f}x the synced file replacement alone "
         f"({float(m.group(1)):.2f} vs {float(m.group(2)):.2f} ms, alternating; goal <= 2x)")
    m = re.search(r"over an empty store: (\S+) ms", out)
    goal("store list", float(m.group(1)), 1,
         f"list_instances of 1,000 instances: {float(m.group(1)):.2f} ms of CPU over an empty store (goal <= 1 ms)")
    store_whole_process()


STORE_PROCESS_PAIRS = 30


def store_whole_process():
    """`dorv-cmd list_instances` on 1,000 instances against an empty store, as
    whole processes alternating, answer printed to a pipe."""
    dorv_cmd = os.path.join(BUILD, "bin", "dorv-cmd")
    with tempfile.TemporaryDirectory() as top:
        envs = {}
        for kind in ("full", "empty"):
            envs[kind] = dict(os.environ, XDG_CONFIG_HOME=os.path.join(top, kind))
            # The first listing makes the configuration folder, wherever it is.
            subprocess.run([dorv_cmd, "list_instances"], env=envs[kind], stdout=subprocess.DEVNULL, check=True)
        folder = [d for d, subdirs, _ in os.walk(os.path.join(top, "full")) if not subdirs][0]
        instances = [{"id": f"00000000-0000-4000-8000-{n:012d}", "name": f"Box {n}",
                      "url": f"https://box-{n}.example/dorv.json", "kind": "selfHosted", "hasToken": n % 2 == 0}
                     for n in range(1000)]
        with open(os.path.join(folder, "instances.json"), "w") as f:
            json.dump({"instances": instances, "selectedId": None}, f, indent=2, ensure_ascii=False)

        def timed(kind):
            t0 = time.perf_counter()
            done = subprocess.run([dorv_cmd, "list_instances"], env=envs[kind], stdout=subprocess.PIPE, check=True)
            ms = (time.perf_counter() - t0) * 1000.0
            if kind == "full" and len(json.loads(done.stdout)["instances"]) != 1000:
                raise SystemExit("dorv-cmd list_instances did not list the 1,000 instances")
            return ms

        full, empty = [], []
        for _ in range(STORE_PROCESS_PAIRS):
            full.append(timed("full"))
            empty.append(timed("empty"))
        more = statistics.median(f - e for f, e in zip(full, empty))
        goal("store list, whole process", more, 1,
             f"dorv-cmd list_instances of 1,000 instances: {statistics.median(full):.1f} ms, empty store "
             f"{statistics.median(empty):.1f} ms, median of pairs {more:+.1f} ms (goal <= 1 ms)")


def size():
    with tempfile.TemporaryDirectory() as top:
        stripped = os.path.join(top, "dorv")
        subprocess.run(["strip", "-o", stripped, os.path.join(BUILD, "bin", "dorv")], check=True)
        mb = os.path.getsize(stripped) / 1e6
    goal("size", mb, 2.0, f"stripped dorv {mb:.2f} MB (goal <= 2 MB)")


print(f"load average at start: {open('/proc/loadavg').read().split()[:3]}, {os.cpu_count()} cores", flush=True)
for part, run in (("size", size), ("store", store), ("fetch", fetch), ("render", render),
                  ("start", start_and_memory), ("idle", idle)):
    if wanted(part) or (part == "start" and wanted("memory")):
        run()
print(f"load average at end: {open('/proc/loadavg').read().split()[:3]}")
short = [name for name, _, met in results if not met]
print("\nall goals met" if not short else "\nshort of the goal: " + ", ".join(short))
sys.exit(1 if short else 0)
