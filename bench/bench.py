#!/usr/bin/env python3
"""Measures the loopback build of the client against the bare web-view floor.

Runs the floor and the client alternately, each with a fresh home, while this script serves the
hosted page on 127.0.0.1:47613 (where the loopback build's base URL points). The page reports its
load event and its page-call timings back here. Expects a private X server and session bus around
it (scripts/bench provides both).

    bench.py BUILD_DIR

Environment: BENCH_RUNS (runs of each program, default 5), BENCH_IDLE_SECONDS (default 20),
BENCH_WARMUP (untimed runs of each program first, default 1: the first start pays for a cold
file cache).
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PORT = 47613
APP_PATH = "/company-platform"
SETTLE_SECONDS = 3.0
CALLS = 1000
LOAD_DEADLINE = 60.0
CALLS_DEADLINE = 120.0
EXIT_DEADLINE = 10.0
LONG_POLL_SECONDS = 10.0

# The hosted page: reports its load event, then waits until the driver lets it run the page-call
# loop (a held request, so the idle window stays idle), and reports every call's duration.
# The client's page reaches the native side through vexaDesktop.updateReady(); the floor's page
# through the bare "echo" handler.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><p>bench</p>
<script>
"use strict";
const run = @RUN@;
const calls = @CALLS@;
const desktop = window.vexaDesktop;
const call = desktop ? () => desktop.updateReady()
                     : (x) => window.webkit.messageHandlers.echo.postMessage(x);
function send(report) {
  return fetch("/bench/report", {
    method: "POST", headers: {"Content-Type": "application/json"},
    body: JSON.stringify(Object.assign({run: run}, report))});
}
function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
async function waitForGo() {
  for (;;) {
    try {
      const answer = await (await fetch("/bench/go?run=" + run)).text();
      if (answer === "go") return;
    } catch (e) {
      await pause(100);
    }
  }
}
async function measure() {
  const samples = new Array(calls);
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    await call(i);
    samples[i] = performance.now() - start;
  }
  return samples;
}
window.addEventListener("load", async () => {
  await send({kind: "load", bridge: !!desktop, isolated: !!window.crossOriginIsolated});
  await waitForGo();
  await send({kind: "calls", samples: await measure()});
});
</script></body></html>
"""


class Reports:
    """What pages sent, by run id, and the go signal each run's page waits for."""

    def __init__(self):
        self.lock = threading.Condition()
        self.run = ""
        self.go = set()
        self.received = {}  # (run, kind) -> (monotonic time, report)

    def begin(self, run):
        with self.lock:
            self.run = run

    def put(self, report):
        with self.lock:
            key = (str(report.get("run")), str(report.get("kind")))
            self.received[key] = (time.monotonic(), report)
            self.lock.notify_all()

    def wait(self, run, kind, deadline):
        end = time.monotonic() + deadline
        with self.lock:
            while (run, kind) not in self.received:
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {kind} report from run {run} in {deadline:.0f} s")
                self.lock.wait(left)
            return self.received[(run, kind)]

    def let_go(self, run):
        with self.lock:
            self.go.add(run)
            self.lock.notify_all()

    def wait_go(self, run, seconds):
        with self.lock:
            self.lock.wait_for(lambda: run in self.go, seconds)
            return run in self.go


def make_handler(reports):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, content_type, body):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            # Cross-origin isolation gives the page performance.now() at microsecond resolution
            # rather than whole milliseconds.
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urlsplit(self.path)
            if url.path == APP_PATH or url.path.startswith(APP_PATH + "/"):
                page = PAGE.replace("@RUN@", json.dumps(reports.run))
                self.reply(200, "text/html; charset=utf-8", page.replace("@CALLS@", str(CALLS)))
            elif url.path == "/bench/go":
                run = parse_qs(url.query).get("run", [""])[0]
                go = reports.wait_go(run, LONG_POLL_SECONDS)
                self.reply(200, "text/plain", "go" if go else "wait")
            else:
                self.reply(404, "text/plain", "not here")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if urlsplit(self.path).path != "/bench/report":
                self.reply(404, "text/plain", "not here")
                return
            try:
                reports.put(json.loads(body))
            except ValueError:
                self.reply(400, "text/plain", "not JSON")
                return
            self.reply(200, "text/plain", "ok")

    return Handler


# --- the process tree, from /proc -------------------------------------------------------------

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def stat_fields(pid):
    """Fields of /proc/PID/stat after the command name (which may hold spaces)."""
    text = read(f"/proc/{pid}/stat")
    return text[text.rindex(")") + 2:].split() if text else None


def process_tree(root):
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = stat_fields(int(name))
            if fields:
                parents[int(name)] = int(fields[1])
    tree, grew = {root}, True
    while grew:
        more = {pid for pid, parent in parents.items() if parent in tree} - tree
        tree |= more
        grew = bool(more)
    return sorted(pid for pid in tree if pid in parents)


def memory_kib(pid):
    """Pss and private (unshared) memory of one process, in KiB."""
    pss = private = 0
    for line in (read(f"/proc/{pid}/smaps_rollup") or "").splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
        elif line.startswith(("Private_Clean:", "Private_Dirty:")):
            private += int(line.split()[1])
    return pss, private


def tree_memory(root):
    """Pss and private memory of the tree in MiB, and Pss by process name."""
    pss = private = 0
    by_name = []
    for pid in process_tree(root):
        p, u = memory_kib(pid)
        pss, private = pss + p, private + u
        by_name.append(f"{(read(f'/proc/{pid}/comm') or '?').strip()} {p / 1024.0:.1f}")
    return pss / 1024.0, private / 1024.0, by_name


def cpu_ticks(pid):
    fields = stat_fields(pid)
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return int(fields[11]) + int(fields[12]) if fields else 0


def voluntary_switches(pid):
    """Summed over the process's threads: each thread's sleep and wake-up counts."""
    total = 0
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for tid in threads:
        for line in (read(f"/proc/{pid}/task/{tid}/status") or "").splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                total += int(line.split()[1])
    return total


def tree_counters(root):
    pids = process_tree(root)
    return {pid: (cpu_ticks(pid), voluntary_switches(pid)) for pid in pids}


# --- one run ----------------------------------------------------------------------------------

def fresh_env(home_root):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    folders = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
               "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state",
               "XDG_RUNTIME_DIR": "runtime"}
    for var, name in folders.items():
        path = os.path.join(home_root, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[var] = path
    return env


def stop_tree(process):
    pids = process_tree(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(EXIT_DEADLINE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    end = time.monotonic() + EXIT_DEADLINE
    left = [p for p in pids if p != process.pid]
    while left and time.monotonic() < end:
        left = [p for p in left if os.path.exists(f"/proc/{p}")]
        time.sleep(0.05)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def idle_figures(root, seconds):
    before, start = tree_counters(root), time.monotonic()
    time.sleep(seconds)
    after, elapsed = tree_counters(root), time.monotonic() - start
    ticks = switches = 0
    for pid, (cpu, vol) in after.items():
        cpu0, vol0 = before.get(pid, (0, 0))
        ticks += cpu - cpu0
        switches += vol - vol0
    return 100.0 * ticks / CLOCK_TICKS / elapsed, switches / elapsed


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def measure_once(reports, name, command, run, idle_seconds):
    home = tempfile.mkdtemp(prefix=f"vexa-bench-{name}-")
    log_path = os.path.join(home, "stderr.log")
    reports.begin(run)
    try:
        with open(log_path, "w") as log:
            start = time.monotonic()
            process = subprocess.Popen(command, env=fresh_env(home), stdout=log, stderr=log)
            try:
                return collect(reports, process, start, run, idle_seconds)
            except TimeoutError:
                sys.stderr.write(f"{name} run {run} failed; its output:\n{read(log_path)}\n")
                raise
            finally:
                reports.let_go(run)
                stop_tree(process)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def collect(reports, process, start, run, idle_seconds):
    loaded, load_report = reports.wait(run, "load", LOAD_DEADLINE)
    time.sleep(SETTLE_SECONDS)
    pss, private, by_name = tree_memory(process.pid)
    cpu, wakeups = idle_figures(process.pid, idle_seconds)
    reports.let_go(run)
    _, calls = reports.wait(run, "calls", CALLS_DEADLINE)
    samples = [float(s) * 1000.0 for s in calls["samples"]]
    return {
        "startup_ms": (loaded - start) * 1000.0,
        "pss_mib": pss,
        "private_mib": private,
        "pss_by_process": ", ".join(by_name),
        "call_median_us": statistics.median(samples),
        "call_p99_us": percentile(samples, 0.99),
        "idle_cpu_pct": cpu,
        "wakeups_per_s": wakeups,
        "bridge": bool(load_report.get("bridge")),
    }


# --- summary ----------------------------------------------------------------------------------

FIGURES = [
    ("startup_ms", "start-up to load event", "ms"),
    ("pss_mib", "memory (Pss of the tree)", "MiB"),
    ("private_mib", "memory (private of the tree)", "MiB"),
    ("call_median_us", "page call, median", "us"),
    ("call_p99_us", "page call, p99", "us"),
    ("idle_cpu_pct", "idle CPU", "% of a core"),
    ("wakeups_per_s", "idle wake-ups", "/s"),
]

# (figure, description, test of vexa's median against the floor's)
TARGETS = [
    ("startup_ms", "start-up <= 1.05 x floor", lambda v, f: v <= 1.05 * f),
    ("pss_mib", "memory <= floor + 5 MiB", lambda v, f: v <= f + 5.0),
    ("call_median_us", "page call median <= 1.3 x floor", lambda v, f: v <= 1.3 * f),
    ("idle_cpu_pct", "idle CPU <= floor + 1 %", lambda v, f: v <= f + 1.0),
]


def spread(values):
    return f"{statistics.median(values):9.2f} ({min(values):.2f}-{max(values):.2f})"


def summary(results, runs, idle_seconds):
    print(f"\n{runs} runs each, idle window {idle_seconds:g} s, {CALLS} calls per run, "
          f"{os.cpu_count()} CPUs; median (min-max)\n")
    print(f"{'figure':28} {'unit':12} {'floor':>26} {'vexa':>26} {'vexa/floor':>10}")
    medians = {}
    for key, label, unit in FIGURES:
        floor = [r[key] for r in results["floor"]]
        vexa = [r[key] for r in results["vexa"]]
        medians[key] = (statistics.median(vexa), statistics.median(floor))
        v, f = medians[key]
        ratio = f"{v / f:10.3f}" if f > 0 else f"{'-':>10}"
        print(f"{label:28} {unit:12} {spread(floor):>26} {spread(vexa):>26} {ratio}")
    print()
    met_all = True
    for key, text, test in TARGETS:
        met = test(*medians[key])
        met_all = met_all and met
        print(f"  {'met   ' if met else 'MISSED'}  {text}")
    return met_all


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench.py BUILD_DIR")
    build = os.path.abspath(sys.argv[1])
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    idle_seconds = float(os.environ.get("BENCH_IDLE_SECONDS", "20"))
    programs = {
        "floor": [os.path.join(build, "vexa-bench-floor"), f"http://127.0.0.1:{PORT}{APP_PATH}"],
        "vexa": [os.path.join(build, "vexa-loopback")],
    }
    reports = Reports()
    server = ThreadingHTTPServer(("127.0.0.1", PORT), make_handler(reports))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    warmup = int(os.environ.get("BENCH_WARMUP", "1"))
    for i in range(warmup):
        for name, command in programs.items():
            measure_once(reports, name, command, f"{name}-warmup-{i}", 0.0)
    results = {name: [] for name in programs}
    for i in range(runs):
        for name, command in programs.items():
            run = f"{name}-{i}"
            r = measure_once(reports, name, command, run, idle_seconds)
            print(f"{run:8} start-up {r['startup_ms']:7.1f} ms  Pss {r['pss_mib']:6.1f} MiB "
                  f"({r['pss_by_process']})  call {r['call_median_us']:6.1f} us "
                  f"p99 {r['call_p99_us']:7.1f} us  idle {r['idle_cpu_pct']:5.2f} % "
                  f"{r['wakeups_per_s']:6.1f} wake-ups/s", flush=True)
            results[name].append(r)
    if not all(r["bridge"] for r in results["vexa"]):
        sys.exit("the client's page had no vexaDesktop bridge; its calls were not measured")
    summary(results, runs, idle_seconds)
    server.shutdown()


if __name__ == "__main__":
    main()
