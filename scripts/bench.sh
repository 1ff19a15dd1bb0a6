#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The measured figures, side by side: pass cost and the pump's latency,
# accuracy sweep, accuracy under load, footprint. Runs after `make build` (build dir $BUILD, default
# build/) and takes about five minutes. Results land in $BENCH_OUT.
#
#   BENCH_GATES=10            gates per frequency
#   BENCH_FOOTPRINT_S=60      how long the program runs for the footprint
#   BENCH_RT_UNTHROTTLED=1    also measure under load with real-time
#                             throttling off (sched_rt_runtime_us=-1, restored
#                             afterwards; root only; a changed system setting,
#                             labelled as such)
#   BENCH_LATENCY_GATES=4     gates per pump for the latency
#
# Everything runs on the simulated Port library: every program started here
# gets LD_LIBRARY_PATH pointing at it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The simulated library is the one meant here; should the serial one load in
# its place, it finds no device to drive.
export PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2

BUILD=${BUILD:-build}
GATES=${BENCH_GATES:-10}
FOOTPRINT_S=${BENCH_FOOTPRINT_S:-60}
OUT=${BENCH_OUT:-$BUILD/bench-results}
BIN=$BUILD/bin
SIM=$(realpath "$BUILD/lib/plostera/sim")
FIGURES=bench/figures.py
PY=/usr/bin/python3
SWEEP_HZ=(1 50 440 1000 10000 100000 500000 1000000)
LOAD_HZ=(1000 100000)
TOP_HZ=(500000 1000000)
PRECISE_GATES=${PRECISE_GATES:-10}
PRECISE_COUNTED_HZ=(0.5 10.7 50.003 440.25 1000000.5)
PRECISE_SAMPLED_HZ=(50.3)

for f in "$BIN/plostera" "$BIN/plostera-bench" "$BIN/plostera-probe" "$BIN/plostera-pump-probe" \
  "$BIN/plostera-history-probe" "$BIN/plostera-precise-probe" "$BIN/refuse_io_uring" "$SIM/libport.so.1"; do
  [[ -e $f ]] || { echo "bench: $f missing; run make build first" >&2; exit 1; }
done
for tool in Xvfb xdotool strace; do
  command -v "$tool" >/dev/null || { echo "bench: $tool missing; run make setup" >&2; exit 1; }
done

mkdir -p "$OUT"
rm -f "$OUT"/*.txt "$OUT"/*.json "$OUT"/*.strace
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
# The readings of the measurements go to a record of their own, never into
# the user's record of readings.
export XDG_DATA_HOME
XDG_DATA_HOME=$(mktemp -d)
unset DISPLAY WAYLAND_DISPLAY

# Every process started here, stopped by its PID on the way out.
started=()
rt_runtime_saved=
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ -n $rt_runtime_saved ]]; then echo "$rt_runtime_saved" >/proc/sys/kernel/sched_rt_runtime_us; fi
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

start_xvfb() {
  local numberfile=$OUT/xvfb.display
  : >"$numberfile"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$numberfile" 2>/dev/null &
  started+=($!)
  for _ in $(seq 100); do [[ -s $numberfile ]] && break; sleep 0.1; done
  [[ -s $numberfile ]] || { echo "bench: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$numberfile")"
}

# sim|nort, platform, then the command; nort: the same simulated library
# with REALTIME reduced to its trace line (PORT_SIM_REALTIME=off), for the
# figures under load without real-time scheduling. These are the sampling
# gate's figures: the simulated ports do not count (PORT_SIM_COUNT=off);
# scripts/readings.sh measures both ways.
on_library() {
  local realtime=on
  [[ $1 == nort ]] && realtime=off
  local platform=$2
  shift 2
  LD_LIBRARY_PATH=$SIM PORT_SIM_REALTIME=$realtime PORT_SIM_COUNT=off QT_QPA_PLATFORM=$platform "$@"
}

busy_pids=()
start_busy() {
  for _ in 1 2; do
    bash -c 'while :; do :; done' &
    started+=($!)
    busy_pids+=($!)
  done
}
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}

start_xvfb
echo "bench: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), kernel $(uname -r)"
echo "bench: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The load average at the start of each figure, shown beside it: the
# machine may be shared.
load() { "$PY" "$FIGURES" load "$OUT" "$1"; }

echo "bench: 1. pass cost"
for platform in offscreen xcb; do
  load "pass-$platform"
  on_library sim "$platform" "$BIN/plostera-bench" --benchmark_out="$OUT/pass-$platform.json" \
    --benchmark_out_format=json | grep -v '^\*\*\*WARNING' | sed "s/^/  [$platform] /"
  on_library sim "$platform" strace -f -qq -o "$OUT/gates-$platform.strace" \
    "$BIN/plostera-probe" sweep 3 1000 >"$OUT/strace-probe-$platform.txt"
  "$PY" "$FIGURES" syscalls "$OUT/gates-$platform.strace" "$OUT/strace-probe-$platform.txt" \
    >"$OUT/syscalls-$platform.json"
  echo "  [$platform] system calls inside gates: $(cat "$OUT/syscalls-$platform.json")"
done

echo "bench: 1b. latency from X button events and socket wake-ups to their handlers during gates"
load latency
on_library sim xcb "$BIN/plostera-pump-probe" latency "${BENCH_LATENCY_GATES:-4}" >"$OUT/latency.txt"

echo "bench: 2. accuracy sweep (${#SWEEP_HZ[@]} frequencies x $GATES gates)"
load sweep
on_library sim xcb "$BIN/plostera-probe" sweep "$GATES" "${SWEEP_HZ[@]}" >"$OUT/sweep.txt"

# The pump before (GLib asked on every pass: what the program falls back to
# where the kernel refuses io_uring) and after, back to back.
echo "bench: 2b. top of the sweep, pump before and after"
load top-before
on_library sim xcb "$BIN/refuse_io_uring" 1 "$BIN/plostera-probe" sweep "$GATES" "${TOP_HZ[@]}" >"$OUT/top-before.txt"
load top-after
on_library sim xcb "$BIN/plostera-probe" sweep "$GATES" "${TOP_HZ[@]}" >"$OUT/top-after.txt"

echo "bench: 3. under load"
load quiet-rt
on_library sim xcb "$BIN/plostera-probe" sweep "$GATES" "${LOAD_HZ[@]}" >"$OUT/quiet-rt.txt"
start_busy
load load-rt
on_library sim xcb "$BIN/plostera-probe" sweep "$GATES" "${LOAD_HZ[@]}" >"$OUT/load-rt.txt"
load load-nort
on_library nort xcb "$BIN/plostera-probe" sweep "$GATES" "${LOAD_HZ[@]}" >"$OUT/load-nort.txt"
if [[ ${BENCH_RT_UNTHROTTLED:-0} == 1 ]]; then
  rt_runtime_saved=$(cat /proc/sys/kernel/sched_rt_runtime_us)
  echo -1 >/proc/sys/kernel/sched_rt_runtime_us
  load load-rt-unthrottled
  on_library sim xcb "$BIN/plostera-probe" sweep "$GATES" "${LOAD_HZ[@]}" >"$OUT/load-rt-unthrottled.txt"
  echo "$rt_runtime_saved" >/proc/sys/kernel/sched_rt_runtime_us
  rt_runtime_saved=
fi
stop_busy

echo "bench: 4. footprint (${FOOTPRINT_S} s of the program under Xvfb)"
# The watcher notes each gate's start and end from the trace; on a busy
# machine a normal-priority watcher wakes late and books gate time as idle
# time, so it runs above the gate's real-time priority when allowed (it
# sleeps 2 ms between looks).
watcher=()
if chrt -f 2 true 2>/dev/null; then watcher=(chrt -f 2); fi
PORT_SIM_TRACE=$OUT/footprint.trace on_library sim xcb \
  "${watcher[@]}" "$PY" "$FIGURES" footprint "$OUT/footprint.json" "$FOOTPRINT_S" -- "$BIN/plostera"

echo "bench: 4b. footprint with the history window open: an hour, a day and two days of readings, fed directly"
load history-footprint
for marked_every in 10 1; do
  on_library sim xcb "$BIN/plostera-history-probe" "$marked_every" >"$OUT/history-footprint-$marked_every.txt"
  sed "s/^/  [every ${marked_every}. reading marked] /" "$OUT/history-footprint-$marked_every.txt"
done

echo "bench: 4c. the precise frequency at the programs' cadence: counted (±0.001 Hz) and sampled (±0.01 Hz)"
load precise
on_library sim offscreen "$BIN/plostera-precise-probe" "$PRECISE_GATES" counted "${PRECISE_COUNTED_HZ[@]}" \
  | tee "$OUT/precise-counted.txt" | sed 's/^/  /'
on_library sim offscreen "$BIN/plostera-precise-probe" "$PRECISE_GATES" sampled "${PRECISE_SAMPLED_HZ[@]}" \
  | tee "$OUT/precise-sampled.txt" | sed 's/^/  /'

echo "bench: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
"$PY" "$FIGURES" summary "$OUT" | tee "$OUT/summary.txt"
