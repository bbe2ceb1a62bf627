#!/usr/bin/env python3
"""Start-up and memory of the program beside two browsers on the same work.

In the end-to-end sandbox (private user, mount and network namespaces, Xvfb,
the loopback HTTPS test service) it starts the program, `surf` (a minimal
browser on the same web engine) and `chromium --app` where installed, in turn
(interleaved, each round in an order of its own, each run once the last
one's processes are gone), each run with a fresh home folder and so a
fresh profile. The
browsers open a local page that does what the start page does: probe
/robots.txt, then replace itself with the dashboard, a small HTML page that
reports its load back to the service.

Per program it prints the medians of:
- the time from exec to the service's first request for /robots.txt,
- the time from exec to the first request for /dashboard,
- the PSS of the whole process tree (every process summed, from
  /proc/<pid>/smaps_rollup) a fixed time after the dashboard reported its load,
  and the CPU time the tree has used by then;
then the ratios to surf (and, for memory, to chromium).

Long use: the dashboard leads through 50 navigations between two service
pages; the tree's PSS after the first and after the last is reported.

    startup_bench.py --program build/bench/bin/tavro [--runs N] [--details]
                     [--peers surf,chromium] [--long-use-runs N] [--also NAME=PATH ...]
                     [--ipv4-only]

--details adds per-process PSS (anonymous, file-backed, shared memory) and the
moments of the start: window mapped, web process started, probe, dashboard.
"""

import argparse
import os
import pathlib
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
E2E = HERE.parent.parent / "e2e"
sys.path.insert(0, str(E2E))
from sandbox import add_inside_flag, main_in_namespaces  # noqa: E402

SETTLE = 5.0            # seconds between the dashboard's load and the memory reading
LONG_USE_STEPS = 50     # navigations between the two pages
LONG_USE_SETTLE = 3.0   # seconds each end of the long-use walk rests before the reading
RUN_TIMEOUT = 60
ROUND_ORDER_SEED = 15   # the rounds' orders, the same in every bench run


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", type=pathlib.Path, required=True, help="the program to measure")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the program to run beside it (e.g. one of the main branch)")
    parser.add_argument("--runs", type=int, default=7, help="runs of each program (at least 5)")
    parser.add_argument("--peers", default="surf,chromium", help="peers to run beside it, where installed")
    parser.add_argument("--long-use-runs", type=int, default=1, help="long-use walks of each program")
    parser.add_argument("--details", action="store_true", help="per-process memory and start-up moments")
    parser.add_argument("--ipv4-only", action="store_true",
                        help="no IPv6 in the sandbox, so that name lookups do not wait for an IPv6 answer")
    add_inside_flag(parser)
    arguments = parser.parse_args()
    if arguments.runs < 5:
        parser.error("--runs must be at least 5")
    return arguments


# Pages ------------------------------------------------------------------

def peer_start_page(host):
    """The browsers' start page: the start page's probe and navigation, no more."""
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="UTF-8"><title>Start</title></head>
<body><script>
const controller = new AbortController();
const timer = setTimeout(() => controller.abort(), 6000);
fetch("https://{host}/robots.txt", {{mode: "no-cors", cache: "no-store", signal: controller.signal}})
  .then(() => {{ clearTimeout(timer); location.replace("https://{host}/dashboard"); }},
        () => {{ clearTimeout(timer); document.title = "offline"; }});
</script></body></html>
"""


# A page tells the bench that it has loaded with a GET of this address. Not
# with a POST: the engine's HTTP library sends every POST on a connection of
# its own, so a report posted by each page of the walk would have the engine
# open (and keep) a new TLS connection at every step, in every contender.
LOADED = "/bench/loaded"
REPORT_ON_LOAD = f"""<script>
addEventListener("load", () => fetch("{LOADED}?" + new URLSearchParams(PAGE), {{cache: "no-store"}}));
</script>"""

DASHBOARD = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="UTF-8"><title>Dashboard</title></head>
<body><h1>Dashboard</h1><p>A small page of the service.</p>
<script>const PAGE = {{page: "dashboard"}};</script>{REPORT_ON_LOAD}
</body></html>
"""


def walk_page(name, other):
    """One of the two long-use pages: reports its load, then after a pause goes
    to the other page with the step counted up, until the last step. The
    first and the last step rest longer, for the memory readings."""
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="UTF-8"><title>Page {name}</title></head>
<body><h1>Page {name}</h1><p>Step <span id="n"></span> of the long-use walk.</p>
<script>
const n = Number(new URLSearchParams(location.search).get("n") || "1");
document.getElementById("n").textContent = n;
const PAGE = {{page: "walk", step: n}};
addEventListener("load", () => {{
  if (n >= {LONG_USE_STEPS}) return;
  setTimeout(() => {{ location.href = "/bench/{other}?n=" + (n + 1); }}, n === 1 ? {int(LONG_USE_SETTLE * 1000) + 1500} : 150);
}});
</script>{REPORT_ON_LOAD}
</body></html>
"""


# Processes and memory ---------------------------------------------------

def process_table():
    """pid -> (ppid, session id, command name) of every visible process."""
    table = {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            stat = pathlib.Path(entry.path, "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry.name)] = (int(fields[1]), int(fields[3]), name)
    return table


def process_tree(root):
    """The root, every descendant, and whatever else stayed in its session
    (helpers that detach from their parent keep the session)."""
    table = process_table()
    members = {pid for pid, (_, sid, _) in table.items() if sid == root}
    members.add(root)
    grew = True
    while grew:
        grew = False
        for pid, (ppid, _, _) in table.items():
            if ppid in members and pid not in members:
                members.add(pid)
                grew = True
    return {pid: table[pid][2] for pid in members if pid in table}


def rollup(pid):
    """Pss, Pss_Anon, Pss_File and Pss_Shmem of one process, in kB."""
    values = {}
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            key, _, rest = line.partition(":")
            if key in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                values[key] = int(rest.split()[0])
    except (OSError, ValueError):
        return None
    return values


def wait_gone(pids, timeout=15):
    deadline = time.monotonic() + timeout
    while any(pathlib.Path(f"/proc/{pid}").exists() for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)


def tree_memory(root):
    """[(pid, name, rollup)] of every process of the tree."""
    found = []
    for pid, name in sorted(process_tree(root).items()):
        values = rollup(pid)
        if values:
            found.append((pid, name, values))
    return found


def tree_cpu_seconds(root):
    """User and system time of the tree's processes so far: the work done,
    which a loaded machine stretches less than the wall-clock times."""
    ticks = 0
    for pid in process_tree(root):
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def total_pss_mb(memory, key="Pss"):
    return sum(values.get(key, 0) for _, _, values in memory) / 1024


# The programs -----------------------------------------------------------

WINDOW_SIZE = (1400, 900)  # the program's main window; the browsers get the same


class Contender:
    def __init__(self, name, command_of, resize=False):
        self.name = name
        self.command_of = command_of  # (home, start file) -> command
        self.resize = resize          # no size option: its window is resized once it shows


def contenders(arguments, certificates):
    found = [Contender("tavro", lambda home, start: [str(arguments.program.resolve())])]
    for other in arguments.also:
        name, _, path = other.partition("=")
        found.append(Contender(name, lambda home, start, path=str(pathlib.Path(path).resolve()): [path]))
    wanted = [p for p in arguments.peers.split(",") if p]
    if "surf" in wanted and shutil.which("surf"):
        found.append(Contender("surf", lambda home, start: ["surf", start.as_uri()], resize=True))
    if "chromium" in wanted and shutil.which("chromium"):
        found.append(Contender("chromium", lambda home, start: [
            "chromium", f"--app={start.as_uri()}", f"--user-data-dir={home.home / 'chromium'}",
            "--no-first-run", "--no-default-browser-check", "--password-store=basic",
            "--no-sandbox",  # as (namespace) root it will not start otherwise
            f"--ignore-certificate-errors-spki-list={certificates.server_spki_sha256}",
            f"--window-size={WINDOW_SIZE[0]},{WINDOW_SIZE[1]}"]))
    return found


def xdotool(display, *arguments):
    return subprocess.run(["xdotool", *arguments], env={"PATH": os.environ["PATH"], "DISPLAY": display},
                          capture_output=True, text=True).stdout


class Resizer(threading.Thread):
    """Gives a browser's first window the program's window size as soon as it
    is mapped, so that every contender paints the same area."""

    def __init__(self, pid, display):
        super().__init__(daemon=True)
        self.pid, self.display = pid, display
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            found = xdotool(self.display, "search", "--onlyvisible", "--pid", str(self.pid)).split()
            if found:
                xdotool(self.display, "windowsize", found[0], *map(str, WINDOW_SIZE))
                return
            self.stop.wait(0.1)


class Watcher(threading.Thread):
    """Notes, for --details, when a web process first shows in the tree and
    when the program's first window is mapped."""

    def __init__(self, pid, display, started):
        super().__init__(daemon=True)
        self.pid, self.display, self.started = pid, display, started
        self.first_seen = {}
        self.window_mapped = None
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            now = time.monotonic() - self.started
            for name in set(process_tree(self.pid).values()):
                self.first_seen.setdefault(name, now)
            if self.window_mapped is None:
                if xdotool(self.display, "search", "--onlyvisible", "--pid", str(self.pid)).strip():
                    self.window_mapped = time.monotonic() - self.started
            self.stop.wait(0.05)


class Bench:
    def __init__(self, arguments, sandbox, service):
        from program import SessionBus, stop_group
        self.arguments, self.sandbox, self.service = arguments, sandbox, service
        self.session_bus, self.stop_group = SessionBus, stop_group
        self.times = {}
        self.resizer = None

    def fresh_journal(self):
        from service import Journal

        times = self.times = {}

        class TimedJournal(Journal):
            def add_request(self, **fields):
                now = time.monotonic()
                times.setdefault(fields["path"], now)
                if fields["path"] == LOADED:
                    query = fields["query"]
                    times.setdefault(f"loaded:{query.get('page')}:{query.get('step', '')}", now)
                return super().add_request(**fields)

        self.service.reset()
        self.service.journal = TimedJournal()

    def start(self, contender, routes):
        self.fresh_journal()
        for path, body in routes.items():
            self.service.route(path, self.page(body))
        self.service.route(LOADED, self.page("", status=204))
        self.service.up()
        home = self.sandbox.new_home(contender.name)
        start = home.root / "start.html"
        start.write_text(peer_start_page(self.host))
        environment = home.environment(self.sandbox.display.name, "en_US.UTF-8")
        log = open(home.root / "output.log", "ab")
        bus = self.session_bus(environment, log).start()
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        started = time.monotonic()
        process = subprocess.Popen(contender.command_of(home, start), env=environment, cwd=home.home,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        if contender.resize:
            self.resizer = Resizer(process.pid, self.sandbox.display.name)
            self.resizer.start()
        return process, bus, log, started, home

    def finish(self, process, bus, log):
        if self.resizer:
            self.resizer.stop.set()
            self.resizer.join()
            self.resizer = None
        # The engine's processes leave the group, and end after the program:
        # the next run starts only when the whole tree is gone, so that it
        # does not share the machine with the last one's ending.
        tree = set(process_tree(process.pid))
        self.stop_group(process)
        wait_gone(tree)
        bus.stop()
        log.close()
        self.service.down()

    @property
    def host(self):
        from sandbox import SERVICE_HOST
        return SERVICE_HOST

    @staticmethod
    def page(body, status=200):
        from service import Response
        return Response(status=status, body=body.encode(), content_type="text/html; charset=utf-8")

    def wait_for(self, key, started, process, timeout=RUN_TIMEOUT):
        deadline = started + timeout
        while key not in self.times:
            if process.poll() is not None:
                raise RuntimeError(f"ended before {key} (exit {process.returncode})")
            if time.monotonic() > deadline:
                raise TimeoutError(f"no {key} within {timeout} s")
            time.sleep(0.01)
        return self.times[key]

    def start_up_run(self, contender):
        process, bus, log, started, home = self.start(contender, {"/dashboard": DASHBOARD})
        watcher = None
        if self.arguments.details:
            watcher = Watcher(process.pid, self.sandbox.display.name, started)
            watcher.start()
        try:
            loaded = self.wait_for("loaded:dashboard:", started, process)
            time.sleep(max(0.0, loaded + SETTLE - time.monotonic()))
            memory = tree_memory(process.pid)
            return {
                "cpu": tree_cpu_seconds(process.pid),
                "robots": (self.times["/robots.txt"] - started) * 1000,
                "dashboard": (self.times["/dashboard"] - started) * 1000,
                "loaded": (loaded - started) * 1000,
                "pss": total_pss_mb(memory),
                "anon": total_pss_mb(memory, "Pss_Anon"),
                "memory": memory,
                "moments": self.moments(watcher),
            }
        except (RuntimeError, TimeoutError) as error:
            print(f"  {contender.name}: {error}; output: {(home.root / 'output.log').read_text(errors='replace')[-1500:]}")
            return None
        finally:
            if watcher:
                watcher.stop.set()
                watcher.join()
            self.finish(process, bus, log)

    @staticmethod
    def moments(watcher):
        if watcher is None:
            return {}
        moments = {"window mapped": watcher.window_mapped}
        for name, at in watcher.first_seen.items():
            moments[f"{name} seen"] = at
        return {k: v * 1000 for k, v in moments.items() if v is not None}

    def long_use_run(self, contender):
        routes = {"/dashboard": walk_page("a", "b"), "/bench/a": walk_page("a", "b"),
                  "/bench/b": walk_page("b", "a")}
        process, bus, log, started, home = self.start(contender, routes)
        try:
            first = self.wait_for("loaded:walk:1", started, process)
            time.sleep(max(0.0, first + LONG_USE_SETTLE - time.monotonic()))
            after_first = tree_memory(process.pid)
            last = self.wait_for(f"loaded:walk:{LONG_USE_STEPS}", started, process, timeout=RUN_TIMEOUT + 60)
            time.sleep(max(0.0, last + LONG_USE_SETTLE - time.monotonic()))
            after_last = tree_memory(process.pid)
            return after_first, after_last
        except (RuntimeError, TimeoutError) as error:
            print(f"  {contender.name} long use: {error}")
            return None
        finally:
            self.finish(process, bus, log)


# Report -----------------------------------------------------------------

def median(values):
    return statistics.median(values) if values else float("nan")


def report(results, long_use, details):
    names = list(results)
    print()
    print(f"{'program':<10} {'runs':>4} {'robots.txt ms':>14} {'dashboard ms':>13} {'PSS MB':>8}"
          f" {'of it anon':>10} {'CPU s':>6}   (spread of PSS: min-max)")
    medians = {}
    for name in names:
        runs = [r for r in results[name] if r]
        if not runs:
            print(f"{name:<10} {0:>4}   no successful run")
            continue
        m = {key: median([r[key] for r in runs]) for key in ("robots", "dashboard", "pss", "anon", "cpu")}
        medians[name] = m
        spread = f"{min(r['pss'] for r in runs):.0f}-{max(r['pss'] for r in runs):.0f}"
        print(f"{name:<10} {len(runs):>4} {m['robots']:>14.0f} {m['dashboard']:>13.0f} {m['pss']:>8.1f}"
              f" {m['anon']:>10.1f} {m['cpu']:>6.2f}   ({spread})")
    for base in ("surf", "chromium"):
        if base not in medians:
            continue
        print(f"\nratios to {base}:")
        for name in medians:
            if name == base:
                continue
            m, b = medians[name], medians[base]
            print(f"  {name:<10} robots.txt {m['robots'] / b['robots']:.2f}x   dashboard "
                  f"{m['dashboard'] / b['dashboard']:.2f}x   PSS {m['pss'] / b['pss']:.2f}x"
                  f"   CPU {m['cpu'] / b['cpu']:.2f}x")
    if long_use:
        print(f"\nlong use: tree PSS after the first and after the last of {LONG_USE_STEPS} navigations")
        for name, walks in long_use.items():
            for walk in walks:
                if walk:
                    first, last = (total_pss_mb(m) for m in walk)
                    first_anon, last_anon = (total_pss_mb(m, "Pss_Anon") for m in walk)
                    print(f"  {name:<10} {first:8.1f} MB -> {last:8.1f} MB   {100 * (last / first - 1):+.1f}%"
                          f"   (of it anon {first_anon:.1f} -> {last_anon:.1f} MB"
                          f"   {100 * (last_anon / first_anon - 1):+.1f}%)")
    if details:
        print_details(results)
        print_long_use_details(long_use)


def print_details(results):
    for name, runs in results.items():
        runs = [r for r in runs if r]
        if not runs:
            continue
        print(f"\n{name}: moments after exec (median ms)")
        keys = sorted({k for r in runs for k in r["moments"]}, key=lambda k: median(
            [r["moments"][k] for r in runs if k in r["moments"]]))
        for key in keys + ["robots", "dashboard", "loaded"]:
            values = [r["moments"][key] for r in runs if key in r["moments"]] if key in keys else \
                [r[key] for r in runs]
            label = {"robots": "request /robots.txt", "dashboard": "request /dashboard",
                     "loaded": "dashboard load reported"}.get(key, key)
            print(f"  {median(values):8.0f}  {label}")
        typical = sorted(runs, key=lambda r: r["pss"])[len(runs) // 2]
        print(f"{name}: PSS per process of the median run (MB)")
        print(f"  {'process':<22} {'PSS':>7} {'anon':>7} {'file':>7} {'shmem':>7}")
        for _, process, values in typical["memory"]:
            print(f"  {process:<22} {values['Pss'] / 1024:7.1f} {values.get('Pss_Anon', 0) / 1024:7.1f}"
                  f" {values.get('Pss_File', 0) / 1024:7.1f} {values.get('Pss_Shmem', 0) / 1024:7.1f}")


def print_long_use_details(long_use):
    """Per process (by name, summed), where the long-use walk's growth went."""
    for name, walks in long_use.items():
        for walk in (w for w in walks if w):
            print(f"\n{name}: long use per process, after the first -> after the last (MB)")
            print(f"  {'process':<22} {'PSS':>15} {'anon':>15} {'file':>15}")
            first, last = ({} for _ in walk)
            for reading, memory in zip((first, last), walk):
                for _, process, values in memory:
                    totals = reading.setdefault(process, {})
                    for key, value in values.items():
                        totals[key] = totals.get(key, 0) + value
            for process in sorted(set(first) | set(last)):
                a, b = first.get(process, {}), last.get(process, {})
                columns = "".join(f" {a.get(key, 0) / 1024:6.1f} -> {b.get(key, 0) / 1024:5.1f}"
                                  for key in ("Pss", "Pss_Anon", "Pss_File"))
                print(f"  {process:<22}{columns}")


def switch_ipv6_off():
    """The sandbox's name server never answers, and its network has IPv6
    link-local addresses: GLib's resolver asks for IPv6 addresses as well and
    waits 50 ms for the answer before it connects over IPv4, at every first
    connection of every contender. A real network answers at once; without
    IPv6 in the namespace the question is not asked, as on a network with
    IPv4 only."""
    for setting in pathlib.Path("/proc/sys/net/ipv6/conf").glob("*/disable_ipv6"):
        setting.write_text("1\n")


def run(arguments):
    # a bench that is stopped still ends its programs and its display
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    from sandbox import Sandbox
    from service import Service

    root = pathlib.Path(tempfile.mkdtemp(prefix="tavro-bench-"))
    sandbox = Sandbox(root, root / "artifacts")
    service = None
    try:
        sandbox.enter()
        if arguments.ipv4_only:
            switch_ipv6_off()
        service = Service(sandbox.certificates, root / "service.log")
        bench = Bench(arguments, sandbox, service)
        programs = contenders(arguments, sandbox.certificates)
        print("programs:", ", ".join(p.name for p in programs), flush=True)
        results = {p.name: [] for p in programs}
        order = random.Random(ROUND_ORDER_SEED)
        for round_number in range(arguments.runs):
            # Each round in an order of its own: a run is slowed or sped by
            # the one before it (its ending, what it left warm), and turning
            # a fixed order round by round would keep every program after
            # the same other one.
            for contender in order.sample(programs, len(programs)):
                result = bench.start_up_run(contender)
                results[contender.name].append(result)
                if result:
                    print(f"  run {round_number + 1} {contender.name:<9} robots {result['robots']:6.0f} ms"
                          f"  dashboard {result['dashboard']:6.0f} ms  PSS {result['pss']:6.1f} MB"
                          f"  CPU {result['cpu']:5.2f} s", flush=True)
        long_use = {p.name: [] for p in programs}
        for _ in range(arguments.long_use_runs):
            for contender in programs:
                long_use[contender.name].append(bench.long_use_run(contender))
        report(results, long_use, arguments.details)
    finally:
        if service is not None:
            service.close()
        sandbox.close()
        shutil.rmtree(root, ignore_errors=True)
    return 0


def main():
    main_in_namespaces(__file__, parse_arguments(), run)


if __name__ == "__main__":
    main()
