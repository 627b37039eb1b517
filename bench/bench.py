#!/usr/bin/env python3
"""Measures the loopback build of the client against the bare web-view floor.

Runs the floor and the client alternately, each with a fresh home, while this script serves the
hosted page on 127.0.0.1:27613 (where the loopback build's base URL points). The page reports its
load event and its page-call timings back here. Expects a private X server and session bus around
it (scripts/bench provides both).

    bench.py BUILD_DIR

Environment: BENCH_RUNS (runs of each program, default 5), BENCH_IDLE_SECONDS (default 20),
BENCH_WARMUP (untimed runs of each program first, default 1: the first start pays for a cold
file cache), BENCH_JSON (a file to write every run's figures to, mappings and threads included),
BENCH_COMPARE (the build folder of another version of the client, measured in the same
alternation as a third program, "other": a change compared with the code before it).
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

PORT = 27613
APP_PATH = "/company-platform"
SETTLE_SECONDS = 3.0
# The idle window opens no earlier than this after the start: the client's first update check
# runs 10 s after it, which is work, not idleness. Both programs wait alike.
IDLE_NOT_BEFORE_SECONDS = 12.0
CALLS = 1000
LOAD_DEADLINE = 60.0
CALLS_DEADLINE = 120.0
EXIT_DEADLINE = 10.0
LONG_POLL_SECONDS = 10.0

# The hosted page: reports its load event, then waits until the driver lets it run the page-call
# loop (a held request, so the idle window stays idle), and reports every call's duration.
# The client's page reaches the native side through vexaDesktop.updateReady(); the floor's page
# through the bare "echo" handler: with a number, then with a message of the invoke channel's
# shape as a JSON text (its answer parsed with JSON.parse), then as an object.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><p>bench</p>
<script>
"use strict";
const run = @RUN@;
const calls = @CALLS@;
const desktop = window.vexaDesktop;
const echo = window.webkit.messageHandlers.echo;
const call = desktop ? () => desktop.updateReady() : (x) => echo.postMessage(x);
const key = "0123456789abcdef".repeat(4);
const shapes = desktop ? {} : {
  text: () => echo.postMessage('{"key":"' + key + '","command":' + JSON.stringify("update_ready") +
                               ',"payload":' + JSON.stringify({}) + "}").then(JSON.parse),
  object: () => echo.postMessage({key: key, command: "update_ready", payload: {}}),
};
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
async function measure(call) {
  const samples = new Array(calls);
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    await call(i);
    samples[i] = performance.now() - start;
  }
  return samples;
}
async function measureAll() {
  const report = {kind: "calls", samples: await measure(call), shapes: {}};
  for (const name of Object.keys(shapes)) report.shapes[name] = await measure(shapes[name]);
  return report;
}
window.addEventListener("load", async () => {
  await send({kind: "load", bridge: !!desktop, isolated: !!window.crossOriginIsolated});
  await waitForGo();
  await send(await measureAll());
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


ROLES = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}


def role_of(pid, root):
    """The program's own process, its web and network processes, or another by its name."""
    if pid == root:
        return "program"
    comm = (read(f"/proc/{pid}/comm") or "?").strip()
    return ROLES.get(comm, comm)


def mapping_name(path):
    """What a mapping is called in the split: a file by its name, anonymous memory by kind."""
    if not path:
        return "[anon]"
    if path.startswith("["):
        return "[stack]" if path.startswith("[stack") else path
    path = path.removesuffix(" (deleted)")
    if path.startswith("/memfd:"):
        return "memfd:" + path[len("/memfd:"):]
    return os.path.basename(path)


def smaps_kib(pid):
    """RSS and anonymous memory of one process by mapping name, in KiB: {name: [rss, anon]}."""
    split, current = {}, None
    for line in (read(f"/proc/{pid}/smaps") or "").splitlines():
        head, _, rest = line.partition(" ")
        if "-" in head and not head.endswith(":"):
            fields = rest.split(None, 4)
            current = split.setdefault(mapping_name(fields[4] if len(fields) > 4 else ""), [0, 0])
        elif current is not None and head == "Rss:":
            current[0] += int(rest.split()[0])
        elif current is not None and head == "Anonymous:":
            current[1] += int(rest.split()[0])
    return split


def rollup_kib(pid):
    """RSS, Pss and anonymous Pss of one process, in KiB."""
    values = {}
    for line in (read(f"/proc/{pid}/smaps_rollup") or "").splitlines():
        name, _, rest = line.partition(":")
        if name in ("Rss", "Pss", "Pss_Anon"):
            values[name] = int(rest.split()[0])
    return values.get("Rss", 0), values.get("Pss", 0), values.get("Pss_Anon", 0)


def tree_memory(root):
    """By role: RSS, Pss and anonymous Pss in MiB, and the mapping split in KiB."""
    processes = {}
    for pid in process_tree(root):
        rss, pss, anon = rollup_kib(pid)
        role = role_of(pid, root)
        entry = processes.setdefault(role, {"rss": 0.0, "pss": 0.0, "pss_anon": 0.0,
                                            "mappings": {}})
        entry["rss"] += rss / 1024.0
        entry["pss"] += pss / 1024.0
        entry["pss_anon"] += anon / 1024.0
        for name, (m_rss, m_anon) in smaps_kib(pid).items():
            total = entry["mappings"].setdefault(name, [0, 0])
            total[0] += m_rss
            total[1] += m_anon
    return processes


def cpu_ticks(pid):
    fields = stat_fields(pid)
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return int(fields[11]) + int(fields[12]) if fields else 0


def thread_switches(pid):
    """Each thread's name and voluntary context switches (its sleeps, each ended by a wake-up)."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        name = (read(f"/proc/{pid}/task/{tid}/comm") or "?").strip()
        for line in (read(f"/proc/{pid}/task/{tid}/status") or "").splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                threads[int(tid)] = (name, int(line.split()[1]))
    return threads


def tree_counters(root):
    return {pid: (role_of(pid, root), cpu_ticks(pid), thread_switches(pid))
            for pid in process_tree(root)}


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
    """CPU share, wake-ups per second of the tree, and wake-ups per second by (role, thread)."""
    before, start = tree_counters(root), time.monotonic()
    time.sleep(seconds)
    after, elapsed = tree_counters(root), time.monotonic() - start
    ticks, by_thread = 0, {}
    for pid, (role, cpu, threads) in after.items():
        _, cpu0, threads0 = before.get(pid, (role, 0, {}))
        ticks += cpu - cpu0
        for tid, (name, switches) in threads.items():
            entry = by_thread.setdefault(f"{role}/{name}", [0, 0.0])
            entry[0] += 1
            entry[1] += (switches - threads0.get(tid, (name, 0))[1]) / elapsed
    wakeups = sum(rate for _, rate in by_thread.values())
    return 100.0 * ticks / CLOCK_TICKS / elapsed, wakeups, by_thread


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


PROCESSES = ("program", "web", "network")


def collect(reports, process, start, run, idle_seconds):
    loaded, load_report = reports.wait(run, "load", LOAD_DEADLINE)
    time.sleep(SETTLE_SECONDS)
    processes = tree_memory(process.pid)
    time.sleep(max(0.0, start + IDLE_NOT_BEFORE_SECONDS - time.monotonic()))
    cpu, wakeups, threads = idle_figures(process.pid, idle_seconds)
    reports.let_go(run)
    _, calls = reports.wait(run, "calls", CALLS_DEADLINE)
    samples = [float(s) * 1000.0 for s in calls["samples"]]
    shapes = {name: statistics.median(float(s) * 1000.0 for s in values)
              for name, values in calls.get("shapes", {}).items()}
    result = {
        "startup_ms": (loaded - start) * 1000.0,
        "rss_mib": sum(p["rss"] for p in processes.values()),
        "pss_anon_mib": sum(p["pss_anon"] for p in processes.values()),
        "pss_mib": sum(p["pss"] for p in processes.values()),
        "call_median_us": statistics.median(samples),
        "call_p99_us": percentile(samples, 0.99),
        "call_text_median_us": shapes.get("text", 0.0),
        "call_object_median_us": shapes.get("object", 0.0),
        "idle_cpu_pct": cpu,
        "wakeups_per_s": wakeups,
        "bridge": bool(load_report.get("bridge")),
        "mappings": {role: p["mappings"] for role, p in processes.items()},
        "threads": threads,
    }
    for role in PROCESSES:
        p = processes.get(role, {"rss": 0.0, "pss_anon": 0.0})
        result[f"rss_mib:{role}"] = p["rss"]
        result[f"pss_anon_mib:{role}"] = p["pss_anon"]
    return result


# --- summary ----------------------------------------------------------------------------------

FIGURES = [
    ("startup_ms", "start-up to load event", "ms"),
    ("rss_mib", "RSS of the tree", "MiB"),
] + [(f"rss_mib:{role}", f"  of it, {role}", "MiB") for role in PROCESSES] + [
    ("pss_anon_mib", "anonymous Pss of the tree", "MiB"),
] + [(f"pss_anon_mib:{role}", f"  of it, {role}", "MiB") for role in PROCESSES] + [
    ("pss_mib", "Pss of the tree", "MiB"),
    ("call_median_us", "page call, median", "us"),
    ("call_p99_us", "page call, p99", "us"),
    ("call_text_median_us", "  echo of a message text", "us"),
    ("call_object_median_us", "  echo of a message object", "us"),
    ("idle_cpu_pct", "idle CPU", "% of a core"),
    ("wakeups_per_s", "idle wake-ups", "/s"),
]

# (figure, description, test of vexa's median against the floor's)
TARGETS = [
    ("startup_ms", "start-up <= 1.05 x floor", lambda v, f: v <= 1.05 * f),
    ("rss_mib", "RSS <= floor + 5 MiB", lambda v, f: v <= f + 5.0),
    ("call_median_us", "page call median <= 1.3 x floor", lambda v, f: v <= 1.3 * f),
    ("wakeups_per_s", "idle wake-ups <= floor", lambda v, f: v <= f),
]

# Mappings whose RSS differs by less than this between the two programs are left out of the split.
MAPPING_THRESHOLD_KIB = 100
MAPPING_ROWS = 30


def spread(values):
    return f"{statistics.median(values):9.2f} ({min(values):.2f}-{max(values):.2f})"


def median_mappings(runs, role):
    """Median RSS and anonymous KiB of each mapping name over the runs (0 where absent)."""
    names = set()
    for r in runs:
        names |= r["mappings"].get(role, {}).keys()
    medians = {}
    for name in names:
        rss = [r["mappings"].get(role, {}).get(name, [0, 0])[0] for r in runs]
        anon = [r["mappings"].get(role, {}).get(name, [0, 0])[1] for r in runs]
        present = sum(1 for r in runs if name in r["mappings"].get(role, {}))
        medians[name] = (statistics.median(rss), statistics.median(anon), present * 2 > len(runs))
    return medians


def mapping_split(results):
    """Where the RSS differs, per process and mapping: the largest differences first."""
    print(f"\nRSS by process and mapping, median KiB; rows differing by {MAPPING_THRESHOLD_KIB} KiB "
          "or more, and every mapping only one program has")
    for role in PROCESSES:
        floor, vexa = median_mappings(results["floor"], role), median_mappings(results["vexa"], role)
        rows = []
        for name in floor.keys() | vexa.keys():
            f_rss, f_anon, f_has = floor.get(name, (0, 0, False))
            v_rss, v_anon, v_has = vexa.get(name, (0, 0, False))
            only = "vexa only" if v_has and not f_has else "floor only" if f_has and not v_has else ""
            if abs(v_rss - f_rss) >= MAPPING_THRESHOLD_KIB or (only and max(v_rss, f_rss) > 0):
                rows.append((v_rss - f_rss, name, f_rss, v_rss, f_anon, v_anon, only))
        rows.sort(key=lambda row: (-abs(row[0]), row[1]))
        total = sum(r[0] for r in rows)
        print(f"\n  {role} process: {len(rows)} rows, {total:+.0f} KiB between them")
        print(f"  {'mapping':40} {'floor':>8} {'vexa':>8} {'vexa-floor':>10} "
              f"{'anon floor':>10} {'anon vexa':>10}")
        for diff, name, f_rss, v_rss, f_anon, v_anon, only in rows[:MAPPING_ROWS]:
            print(f"  {name[:40]:40} {f_rss:8.0f} {v_rss:8.0f} {diff:+10.0f} {f_anon:10.0f} "
                  f"{v_anon:10.0f}  {only}")
        if len(rows) > MAPPING_ROWS:
            rest = sum(r[0] for r in rows[MAPPING_ROWS:])
            print(f"  ({len(rows) - MAPPING_ROWS} more rows, {rest:+.0f} KiB)")


def thread_split(results):
    """Idle wake-ups per second of every thread, by process and thread name."""
    print("\nIdle wake-ups by process and thread name, median /s (threads of that name)")
    keys = set()
    for runs in results.values():
        for r in runs:
            keys |= r["threads"].keys()
    print(f"  {'thread':32} {'floor':>14} {'vexa':>14}")
    for key in sorted(keys, key=lambda k: (PROCESSES.index(k.split("/")[0])
                                           if k.split("/")[0] in PROCESSES else 9, k)):
        cells = []
        for name in ("floor", "vexa"):
            rates = [r["threads"].get(key, [0, 0.0])[1] for r in results[name]]
            count = max(r["threads"].get(key, [0, 0.0])[0] for r in results[name])
            cells.append(f"{statistics.median(rates):6.2f} ({count})" if count else "-")
        print(f"  {key[:32]:32} {cells[0]:>14} {cells[1]:>14}")


def summary(results, runs, idle_seconds):
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"\n{runs} runs each, idle window {idle_seconds:g} s, {CALLS} calls per run, "
          f"{os.cpu_count()} CPUs, load average {load}; median (min-max)\n")
    other = "other" in results
    print(f"{'figure':28} {'unit':12} {'floor':>26} {'vexa':>26} {'vexa/floor':>10}"
          + (f" {'other':>26} {'other/floor':>11}" if other else ""))
    medians = {}

    def cells(values, floor_median, unit):
        if not any(values):
            return f"{'-':>26}", f"{'-':>10}"
        m = statistics.median(values)
        ratio = f"{m / floor_median:10.3f}" if floor_median > 0 else f"{'-':>10}"
        if unit == "MiB":
            ratio = f"{m - floor_median:+10.1f}"
        return f"{spread(values):>26}", ratio

    for key, label, unit in FIGURES:
        floor = [r[key] for r in results["floor"]]
        vexa = [r[key] for r in results["vexa"]]
        medians[key] = (statistics.median(vexa), statistics.median(floor))
        f = medians[key][1]
        line = f"{label:28} {unit:12} {spread(floor):>26} " + " ".join(cells(vexa, f, unit))
        if other:
            line += " " + " ".join(cells([r[key] for r in results["other"]], f, unit))
        print(line)
    mapping_split(results)
    thread_split(results)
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
    if os.environ.get("BENCH_COMPARE"):
        programs["other"] = [os.path.join(os.path.abspath(os.environ["BENCH_COMPARE"]),
                                          "vexa-loopback")]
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
            by_process = ", ".join(f"{role} {r[f'rss_mib:{role}']:.1f}/{r[f'pss_anon_mib:{role}']:.1f}"
                                   for role in PROCESSES)
            print(f"{run:8} start-up {r['startup_ms']:7.1f} ms  RSS/anon Pss {r['rss_mib']:6.1f}/"
                  f"{r['pss_anon_mib']:.1f} MiB ({by_process})  call {r['call_median_us']:6.1f} us "
                  f"p99 {r['call_p99_us']:7.1f} us  idle {r['idle_cpu_pct']:5.2f} % "
                  f"{r['wakeups_per_s']:6.1f} wake-ups/s"
                  + (f"  echo of a text {r['call_text_median_us']:6.1f} us, of an object "
                     f"{r['call_object_median_us']:6.1f} us" if r["call_text_median_us"] else ""),
                  flush=True)
            results[name].append(r)
    if not all(r["bridge"] for name in programs if name != "floor" for r in results[name]):
        sys.exit("the client's page had no vexaDesktop bridge; its calls were not measured")
    summary(results, runs, idle_seconds)
    server.shutdown()
    if os.environ.get("BENCH_JSON"):
        with open(os.environ["BENCH_JSON"], "w") as f:
            json.dump(results, f)


if __name__ == "__main__":
    main()
