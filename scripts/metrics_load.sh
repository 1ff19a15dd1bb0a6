#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What scraping costs plostera-log: the logger on the simulated 440 Hz wave,
# once with no scraper and once with ten scrapes a second, each for the same
# time; for each, its CPU share, its memory, the gates' cadence and readings
# (from its own CSV), and a scrape's latency.
#
#   scripts/metrics_load.sh [BUILD_DIR]     (default: build)
#   MINUTES=10 METHOD=counted|sampled      (defaults: 10, counted; RUN_SECONDS
#                                          overrides MINUTES)
#
# Prints a markdown table. Run it on an otherwise idle machine, with no build
# beside it: the sampling gate spins a core for a second of every 1.5 s.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
minutes=${MINUTES:-10}
method=${METHOD:-counted}
clients=$here/tests/logger/metrics_clients.py
work=$(mktemp -d)
pid=""
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# Never a real port: the simulated library, and COM1/COM2 mapped nowhere.
export PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2
export no_proxy='*'
count=$([[ $method == sampled ]] && echo off || echo on)
run_seconds=${RUN_SECONDS:-$((minutes * 60))}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# run RATE: one run; RATE scrapes a second, 0 for no scraper.
run() {
  local rate=$1 label=scraped-$1 seconds=$run_seconds
  PORT_SIM_HZ_COM2=440 PORT_SIM_COUNT=$count "$build/bin/plostera-log-demo" --port COM2 --listen 127.0.0.1:0 \
    >"$work/$label.csv" 2>"$work/$label.err" &
  pid=$!
  for _ in $(seq 50); do grep -q http "$work/$label.err" && break; sleep 0.1; done
  local url
  url=$(grep -o 'http://[^ ]*' "$work/$label.err")
  sleep 3 # past the start and the first gate
  local start_ticks start_time
  start_ticks=$(ticks "$pid")
  start_time=$(date +%s.%N)
  if ((rate > 0)); then
    python3 "$clients" scrape "$url" "$rate" "$seconds" >"$work/$label.scrapes"
  else
    echo "scrapes 0" >"$work/$label.scrapes"
    sleep "$seconds"
  fi
  local end_ticks end_time rss hwm
  end_ticks=$(ticks "$pid")
  end_time=$(date +%s.%N)
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  kill -s TERM "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  python3 - "$work/$label.csv" "$label" "$start_ticks" "$end_ticks" "$start_time" "$end_time" "$rss" "$hwm" \
    "$(getconf CLK_TCK)" "$(cat "$work/$label.scrapes")" <<'PYTHON'
import csv, datetime, statistics, sys
path, label, t0, t1, w0, w1, rss, hwm, hz_tick, scrapes = sys.argv[1:]
cpu = (int(t1) - int(t0)) / int(hz_tick) / (float(w1) - float(w0)) * 100
rows = list(csv.DictReader(open(path, newline="")))
times = [datetime.datetime.fromisoformat(r["time"].replace("Z", "+00:00")) for r in rows]
gaps = [(b - a).total_seconds() * 1000 for a, b in zip(times, times[1:])]
within = sum(abs(int(r["hz"]) - 440) <= 1 for r in rows)
marked = sum(r["marked"] == "1" for r in rows)
words = scrapes.split()
fields = dict(zip(words[0::2], words[1::2]))
latency = (f'{fields["median_ms"]} / {fields["p99_ms"]} / {fields["max_ms"]}' if "median_ms" in fields else "–")
print(f"| {label.removeprefix('scraped-')}/s | {cpu:.1f} % | {rss} / {hwm} kB | {statistics.mean(gaps):.1f} ms, "
      f"{min(gaps):.0f} to {max(gaps):.0f} ms | {within} of {len(rows)} within ±1, {marked} marked "
      f"| {fields.get('scrapes', '0')}, {fields.get('failures', '0')} failed | {latency} |")
PYTHON
}

echo "plostera-log, $method gate, 440 Hz, $run_seconds s per run, $(date -u +%Y-%m-%dT%H:%MZ), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Scrapers | CPU | RSS / peak | Gate cadence (mean, range) | Readings | Scrapes | Latency median / p99 / max (ms) |"
echo "|---|---|---|---|---|---|---|"
run 0
run 10
