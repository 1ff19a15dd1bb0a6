#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How much of a core plostera-log takes while it measures each kind of port,
# from /proc/PID/stat (utime + stime) over a stretch of whole gates, beside a
# baseline taken in the same run: the logger on a counting port whose line
# stands still, which waits out its gates on its event loop (a port that
# cannot see CTS at all is refused by the logger, so it cannot serve). Runs after `make build` (build dir $BUILD,
# default build/) on the simulated Port library, at CPU_HZ (default 1000) on
# the measured port, CPU_SECONDS (default 30) per kind.
#
#   CPU_KINDS="baseline counting cached floor"   the kinds to measure; add
#                                   `spinning` for the contrast of a fresh port
#                                   that cannot count. `floor` is no logger: a
#                                   process that only sleeps 1 ms a thousand
#                                   times a second, what the machine takes for
#                                   the wake-ups a paced gate needs.
#
# Prints one line per kind: its name, the settings, the CPU share in % of one
# core, and the same less the baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
# The simulated library is the one meant here; should the serial one load in
# its place, it finds no device to drive.
export PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2

BUILD=${BUILD:-build}
HZ=${CPU_HZ:-1000}
SECONDS_PER_KIND=${CPU_SECONDS:-30}
KINDS=${CPU_KINDS:-baseline counting cached floor}
LOG=$BUILD/bin/plostera-log-demo
[[ -x $LOG ]] || { echo "cpu_share: $LOG missing; run make build first" >&2; exit 1; }
TICK=$(getconf CLK_TCK)

# The settings of each kind of simulated port.
settings_of() {
  case $1 in
  baseline) echo "PORT_SIM_COUNT=on PORT_SIM_VIEW=fresh PORT_SIM_HZ_COM2=low" ;;
  counting) echo "PORT_SIM_COUNT=on PORT_SIM_VIEW=fresh" ;;
  cached) echo "PORT_SIM_COUNT=off PORT_SIM_VIEW=cached:1ms" ;;
  spinning) echo "PORT_SIM_COUNT=off PORT_SIM_VIEW=fresh" ;;
  floor) echo "python3, sleeping to a 1 ms grid" ;;
  *) echo "cpu_share: unknown kind $1" >&2; exit 2 ;;
  esac
}

# Ticks of CPU time (user + system) the process has used so far.
ticks_of() {
  # The name in parentheses has no spaces here; fields 14 and 15 follow it.
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

share_of() {
  local kind=$1 pid t0 t1 s0 s1
  if [[ $kind == floor ]]; then
    python3 -c '
import time
tick = time.monotonic()
while True:
    tick += 0.001
    time.sleep(max(tick - time.monotonic(), 0))
' &
  else
    # shellcheck disable=SC2046 # the settings are words on purpose
    env PORT_SIM_HZ_COM2="$HZ" PORT_SIM_REALTIME=off $(settings_of "$kind") \
      "$LOG" --port COM2 --record off --quiet >/dev/null 2>&1 &
  fi
  pid=$!
  # Past the start and the first gate.
  sleep 3
  [[ -r /proc/$pid/stat ]] || { echo "cpu_share: plostera-log ended early ($kind)" >&2; exit 1; }
  t0=$(ticks_of "$pid")
  s0=$(date +%s.%N)
  sleep "$SECONDS_PER_KIND"
  t1=$(ticks_of "$pid")
  s1=$(date +%s.%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v t="$((t1 - t0))" -v tick="$TICK" -v s0="$s0" -v s1="$s1" \
    'BEGIN { printf "%.3f\n", 100 * t / tick / (s1 - s0) }'
}

echo "# plostera-log at $HZ Hz, $SECONDS_PER_KIND s per kind, $(date -u +%Y-%m-%dT%H:%MZ)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# kind settings cpu_percent above_baseline_percent"
baseline=""
for kind in $KINDS; do
  share=$(share_of "$kind")
  [[ $kind == baseline ]] && baseline=$share
  above=$(awk -v a="$share" -v b="${baseline:-0}" 'BEGIN { printf "%.3f", a - b }')
  echo "$kind \"$(settings_of "$kind")\" $share $above"
done
