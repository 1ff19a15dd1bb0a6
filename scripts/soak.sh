#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The soak: the meter's window on the simulated library, its own timer
# driving a sampling gate (PORT_SIM_COUNT=off) every 1.5 s, for 30 minutes. Every reading is checked
# against the set frequency (within +-1 count) and the resident memory is
# sampled at each; it fails on any wrong reading. Not part of CI.
#
#   SOAK_MINUTES=30    how long (e.g. SOAK_MINUTES=5 for a quick one;
#                      SOAK_SECONDS, when set, wins)
#   SOAK_HZ=10000      the simulated frequency
#   SOAK_RSS_GROWTH_KB=1024   largest allowed growth, first tenth to last tenth
set -euo pipefail
cd "$(dirname "$0")/.."
# The simulated library is the one meant here; should the serial one load in
# its place, it finds no device to drive.
export PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2

BUILD=${BUILD:-build}
SECONDS_TOTAL=${SOAK_SECONDS:-$((${SOAK_MINUTES:-30} * 60))}
HZ=${SOAK_HZ:-10000}
GROWTH_KB=${SOAK_RSS_GROWTH_KB:-1024}
OUT=${BENCH_OUT:-$BUILD/bench-results}
PROBE=$BUILD/bin/plostera-probe
SIM=$(realpath "$BUILD/lib/plostera/sim")
[[ -x $PROBE && -e $SIM/libport.so.1 ]] || { echo "soak: run make build first" >&2; exit 1; }
mkdir -p "$OUT"

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
# The readings of the measurements go to a record of their own, never into
# the user's record of readings.
export XDG_DATA_HOME
XDG_DATA_HOME=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

platform=offscreen
if command -v Xvfb >/dev/null; then
  numberfile=$XDG_RUNTIME_DIR/display
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$numberfile" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $numberfile ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$numberfile")"
  platform=xcb
fi

echo "soak: $SECONDS_TOTAL s at $HZ Hz on $platform, $(date -u '+%Y-%m-%d %H:%M UTC')"
LD_LIBRARY_PATH=$SIM PORT_SIM_COUNT=off QT_QPA_PLATFORM=$platform \
  "$PROBE" soak "$HZ" "$SECONDS_TOTAL" | tee "$OUT/soak.txt" | awk 'NR % 40 == 0 { print "  " $0 }'
/usr/bin/python3 bench/figures.py soak "$OUT/soak.txt" "$HZ" | tee "$OUT/soak-summary.txt"
python_status=${PIPESTATUS[0]}
growth=$(sed -n 's/.*growth \([-+0-9]*\) kB.*/\1/p' "$OUT/soak-summary.txt")
if ((python_status != 0)); then exit 1; fi
if ((growth > GROWTH_KB)); then
  echo "soak: resident memory grew by $growth kB (allowed $GROWTH_KB kB)" >&2
  exit 1
fi
echo "soak: passed"
