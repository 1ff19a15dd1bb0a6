#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers of scripts/bench.sh and scripts/soak.sh: watch the meter, read
strace output, and lay the figures out side by side. Standard library only.

  figures.py footprint OUT_JSON SECONDS -- COMMAND...   start, watch, stop the meter
  figures.py syscalls STRACE_FILE PROBE_OUTPUT           system calls inside gates
  figures.py summary RESULTS_DIR                         print every figure
  figures.py load RESULTS_DIR NAME                       note the load average beside a figure
  figures.py soak PROBE_OUTPUT HZ                        check a soak's readings
"""
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import time

TOLERANCE = 1  # counts either side of the set frequency
SWEEP_GOAL_HZ = 500_000
PASS_RATIO_GOAL = 0.7
# The pump's ways, as plostera-bench numbers them (ui::loop::EventPump::Watch).
WATCHES = {0: "ring", 1: "ask-glib", 2: "every-pass"}


def readings(path):
    """The probe's lines: reading hz=F count=N passes=P rss_kb=R marked=M."""
    rows = []
    with open(path) as lines:
        for line in lines:
            if line.startswith("reading "):
                rows.append({k: int(v) for k, v in (f.split("=") for f in line.split()[1:])})
    return rows


def within(row):
    return abs(row["count"] - row["hz"]) <= TOLERANCE


# ---------------------------------------------------------------- footprint

def task_cpu_ns(pid):
    """CPU time of all the process's threads, from schedstat (ns resolution)."""
    total = 0
    for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(stat) as f:
                total += int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            pass  # a thread that just ended
    return total


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def footprint(out_json, seconds, command):
    trace = os.environ["PORT_SIM_TRACE"]
    open(trace, "w").close()
    started = time.monotonic()
    meter = subprocess.Popen(command)
    try:
        shown = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(meter.pid)],
                               capture_output=True, timeout=30)
        to_window_ms = (time.monotonic() - started) * 1000 if shown.returncode == 0 else None
        gates, idle = watch_gates(meter.pid, trace, started + seconds)
        rss = rss_kb(meter.pid)
    finally:
        meter.terminate()
        try:
            meter.wait(timeout=10)
        except subprocess.TimeoutExpired:
            meter.kill()
            meter.wait()
    passes = []
    with open(trace) as lines:
        for line in lines:
            if line.startswith("REALTIME 0 cts="):
                passes.append(int(line.split("=")[1]))
    result = {
        "to_window_ms": to_window_ms,
        "rss_kb_after": rss,
        "seconds": seconds,
        "gates": gates,
        "between_gates_cpu_share": idle[0] / idle[1] if idle[1] > 0 else None,
        "between_gates_wall_s": idle[1] / 1e9,
        "passes_per_gate": passes,
    }
    with open(out_json, "w") as out:
        json.dump(result, out, indent=1)


def watch_gates(pid, trace, until):
    """Follows the trace; sums CPU and wall time from each gate's end to the next one's start."""
    idle_cpu = idle_wall = 0
    gates = 0
    last_end = None
    offset = 0
    while time.monotonic() < until:
        with open(trace) as f:
            f.seek(offset)
            chunk = f.read()
        whole = chunk[: chunk.rfind("\n") + 1]
        offset += len(whole.encode())
        for line in whole.splitlines():
            now_cpu, now_wall = task_cpu_ns(pid), time.monotonic_ns()
            if line == "REALTIME -1" and last_end is not None:
                idle_cpu += now_cpu - last_end[0]
                idle_wall += now_wall - last_end[1]
            elif line.startswith("REALTIME 0 "):
                gates += 1
                last_end = (now_cpu, now_wall)
        time.sleep(0.002)
    return gates, (idle_cpu, idle_wall)


# ----------------------------------------------------------------- syscalls

def syscalls(strace_file, probe_output):
    """System calls each thread made between a gate's REALTIME -1 and REALTIME 0 trace lines."""
    gate_thread = None
    in_gate = False
    gates = 0
    by_name = {}
    other_threads = 0
    call = re.compile(r"^(\d+)\s+(?:\d+:\d+:\d+\.\d+\s+)?(\w+)\(")
    with open(strace_file, errors="replace") as lines:
        for line in lines:
            m = call.match(line)
            if not m:
                continue
            tid, name = int(m.group(1)), m.group(2)
            if '"REALTIME -1\\n"' in line:
                gate_thread, in_gate = tid, True
                continue
            if '"REALTIME 0 cts=' in line and tid == gate_thread:
                in_gate = False
                gates += 1
                continue
            if not in_gate:
                continue
            if tid == gate_thread:
                by_name[name] = by_name.get(name, 0) + 1
            else:
                other_threads += 1
    # The library's own calls inside a gate: TIMEINIT's trace line and the
    # scheduling change of REALTIME 0. Anything else on that thread is the pump's.
    library = {"write", "sched_setscheduler", "sched_getscheduler", "sched_getparam", "sched_get_priority_min"}
    pump = {n: c for n, c in by_name.items() if n not in library}
    rows = readings(probe_output)
    print(json.dumps({
        "gates": gates,
        "passes_per_gate": statistics.mean(r["passes"] for r in rows) if rows else None,
        "gate_thread_calls": by_name,
        "pump_calls": sum(pump.values()),
        "pump_call_names": pump,
        "other_thread_calls": other_threads,
    }))


# ------------------------------------------------------------------ summary

def bench_json(path):
    with open(path) as f:
        data = json.load(f)
    # "bench::GateWithPump/1/iterations:5/manual_time" -> "GateWithPump/1"
    out = {}
    for b in data["benchmarks"]:
        parts = [p for p in b["name"].split("::")[-1].split("/") if ":" not in p and p != "manual_time"]
        out["/".join(parts)] = b
    return out


def load_of(results, name):
    path = f"{results}/loadavg-{name}.txt"
    return open(path).read().strip() if os.path.exists(path) else "?"


def note_load(results, name):
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    with open(f"{results}/loadavg-{name}.txt", "w") as out:
        out.write(load + "\n")


def print_table(title, header, rows):
    print(f"\n== {title}")
    cells = [header] + [[str(c) for c in row] for row in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(header))]
    for i, row in enumerate(cells):
        print("  " + "  ".join(c.rjust(w) for c, w in zip(row, widths)))
        if i == 0:
            print("  " + "  ".join("-" * w for w in widths))


def met(ok):
    return "met" if ok else "MISSED"


def summary(results):
    pass_cost(results)
    latency_table(results)
    top_sweep_table(results)
    sweep_table(f"2. Accuracy sweep (window's gate, simulated library, Xvfb; load {load_of(results, 'sweep')})",
                f"{results}/sweep.txt",
                goal_up_to=SWEEP_GOAL_HZ)
    load_tables(results)
    footprint_table(results)


def pass_cost(results):
    rows = []
    for platform in ("offscreen", "xcb"):
        path = f"{results}/pass-{platform}.json"
        if not os.path.exists(path):
            continue
        b = bench_json(path)
        bare, gate = b["BareLoop"]["passes/s"], b["GateInWindow"]["passes/s"]
        ask, every = b["GateWithPump/1"]["passes/s"], b["GateWithPump/2"]["passes/s"]
        idle = [b[f"IdlePump/{w}"]["cpu_time"] for w in WATCHES]  # wall time counts preemption too
        calls = json.load(open(f"{results}/syscalls-{platform}.json"))
        per_gate = calls["pump_calls"] / calls["gates"] if calls["gates"] else None
        rows.append([platform, load_of(results, f"pass-{platform}"), f"{bare / 1e6:.2f}", f"{gate / 1e6:.2f}",
                     b["IdlePump/0"].get("label", ""), f"{gate / bare:.3f}", met(gate / bare >= PASS_RATIO_GOAL),
                     f"{ask / bare:.3f}", f"{every / bare:.3f}", " / ".join(f"{ns:.1f}" for ns in idle),
                     f"{b['BareLoop'].get('longest_stall_ms', 0):.0f} @{b['BareLoop'].get('stall_end_ms', 0):.0f}",
                     f"{per_gate:.1f} {calls['pump_call_names']}" if per_gate is not None else "-"])
    print_table(f"1. Pass cost (M passes/s; goal (b)/(a) >= {PASS_RATIO_GOAL}; pump: no system call on idle passes)",
                ["platform", "load", "(a) bare", "(b) window's gate", "its pump", "(b)/(a)", "goal",
                 "asking GLib /(a)", "processEvents /(a)", "idle pump CPU ns ring / GLib / pE",
                 "stall ms @end", "pump syscalls per gate"], rows)
    fp = f"{results}/footprint.json"
    if os.path.exists(fp):
        passes = json.load(open(fp))["passes_per_gate"]
        if passes:
            print(f"  program under Xvfb, from its trace (cts= per gate, {len(passes)} gates): "
                  f"median {statistics.median(passes) / 1e6:.2f} M, min {min(passes) / 1e6:.2f} M, "
                  f"max {max(passes) / 1e6:.2f} M passes/s")


def percentile(sorted_values, share):
    return sorted_values[min(len(sorted_values) - 1, int(share * len(sorted_values)))]


def latency_table(results):
    path = f"{results}/latency.txt"
    if not os.path.exists(path):
        return
    samples = {}
    with open(path) as lines:
        for line in lines:
            if line.startswith("latency "):
                f = dict(x.split("=") for x in line.split()[1:])
                samples.setdefault((f["source"], f["pump"]), []).append(float(f["us"]))
    rows = []
    for (source, pump), all_us in sorted(samples.items()):
        us = sorted(u for u in all_us if u >= 0)
        stats = [f"{percentile(us, q):.0f}" for q in (0, 0.5, 0.9, 0.99)] + [f"{us[-1]:.0f}"] if us else ["-"] * 5
        rows.append([source, pump, f"{len(us)} of {len(all_us)}"] + stats)
    print_table("1b. Latency during a gate, microseconds from the send to the handler "
                f"(load {load_of(results, 'latency')}; handled: inside the gate it was sent in)",
                ["source", "pump", "handled", "min", "median", "p90", "p99", "max"], rows)


def top_sweep_table(results):
    rows = []
    for name, label in (("top-before", "asks GLib (io_uring refused)"), ("top-after", "ring")):
        path = f"{results}/{name}.txt"
        if not os.path.exists(path):
            continue
        for hz, readings_, share, passes in sweep_rows(path):
            rows.append([label, load_of(results, name), hz, f"{passes / hz:.1f}", f"{share * 100:.0f} %",
                         " ".join(str(r["count"]) for r in readings_)])
    if rows:
        print_table("2b. Top of the sweep, pump before and after (samples per period)",
                    ["pump", "load", "f Hz", "samples/period", "within +-1", "readings"], rows)


def sweep_rows(path):
    by_hz = {}
    for row in readings(path):
        by_hz.setdefault(row["hz"], []).append(row)
    table = []
    for hz, rows in by_hz.items():
        share = sum(within(r) for r in rows) / len(rows)
        passes = statistics.mean(r["passes"] for r in rows)
        table.append((hz, rows, share, passes))
    return table


def sweep_table(title, path, goal_up_to=None):
    if not os.path.exists(path):
        return
    out = []
    for hz, rows, share, passes in sweep_rows(path):
        goal = met(share == 1.0) if goal_up_to and hz <= goal_up_to else "-"
        out.append([hz, " ".join(str(r["count"]) for r in rows), f"{share * 100:.0f} %",
                    f"{passes / hz:.1f}" if hz else "-", goal])
    print_table(title, ["f Hz", "readings", "within +-1", "samples/period", "goal"], out)


def load_tables(results):
    for name, label in (("load-rt", "two busy processes: REALTIME on (sim)"),
                        ("load-nort", "two busy processes: REALTIME a no-op (PORT_SIM_REALTIME=off)"),
                        ("load-rt-unthrottled",
                         "two busy processes: REALTIME on, sched_rt_runtime_us=-1 (SETTING CHANGED)"),
                        ("quiet-rt", "none: REALTIME on, no busy processes of ours (for comparison)")):
        sweep_table(f"3. Load {label} (load average {load_of(results, name)})", f"{results}/{name}.txt",
                    goal_up_to=SWEEP_GOAL_HZ if name == "load-rt" else None)


def footprint_table(results):
    path = f"{results}/footprint.json"
    if not os.path.exists(path):
        return
    fp = json.load(open(path))
    share = fp["between_gates_cpu_share"]
    rows = [["start to window shown", f"{fp['to_window_ms']:.0f} ms" if fp["to_window_ms"] else "not seen"],
            [f"resident memory after {fp['seconds']} s", f"{fp['rss_kb_after'] / 1024:.1f} MiB"],
            ["CPU between gates", f"{share * 100:.2f} % of one core" if share is not None else "-"],
            ["gates seen", fp["gates"]]]
    print_table("4. Footprint (the program, simulated library, Xvfb)", ["figure", "value"], rows)


# --------------------------------------------------------------------- soak

def soak(probe_output, hz):
    rows = readings(probe_output)
    wrong = [r for r in rows if not within(r)]
    rss = [r["rss_kb"] for r in rows]
    tenth = max(1, len(rss) // 10)
    early, late = int(statistics.median(rss[:tenth])), int(statistics.median(rss[-tenth:]))
    print(f"soak: {len(rows)} readings at {hz} Hz, {len(wrong)} outside +-{TOLERANCE}; "
          f"RSS first tenth {early} kB, last tenth {late} kB, max {max(rss)} kB, growth {late - early:+d} kB")
    for r in wrong[:20]:
        print(f"  wrong: count {r['count']} passes {r['passes']}")
    return 0 if rows and not wrong else 1


def main(argv):
    if len(argv) >= 5 and argv[1] == "footprint" and argv[4] == "--":
        return footprint(argv[2], int(argv[3]), argv[5:])
    if len(argv) == 4 and argv[1] == "syscalls":
        return syscalls(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "load":
        return note_load(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "summary":
        return summary(argv[2])
    if len(argv) == 4 and argv[1] == "soak":
        return soak(argv[2], int(argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
