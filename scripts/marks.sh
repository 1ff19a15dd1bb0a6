#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whether the sampling gate's marks tell the truth: the meter's own window
# (plostera-probe, the simulated library set so that its ports do not count,
# the window's own timer at its 1.5 s cadence, under a private X server),
# with the mark of every reading read off Label1.
#
# 1. Stops: at 50 Hz and 1 kHz, the process stopped (SIGSTOP) for 0.95 s as
#    its second gate begins: that gate's reading must be marked.
# 2. Sweep: 1 Hz to 1 MHz, with no load of its own and beside two busy
#    processes, as root and as nobody with no right to raise its priority:
#    every reading more than 1 % off must be marked, and the share of good
#    readings (1 % off or less) that are marked is counted.
#
#   sudo scripts/marks.sh [BUILD_DIR]      (default: build; about 8 minutes)
#   STOPS=5 GATES=10 FREQUENCIES="1 10 100 1000 10000 100000 1000000"
#   USERS="root nobody" LOADS="idle busy" PARTS="stops sweep"
#
# Prints markdown tables; exits 1 when a reading more than 1 % off, or the
# reading of a stopped gate, was shown unmarked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
stops=${STOPS:-5}
gates=${GATES:-10}
frequencies=${FREQUENCIES:-1 10 100 1000 10000 100000 1000000}
users=${USERS:-root nobody}
loads=${LOADS:-idle busy}
parts=${PARTS:-stops sweep}

[[ $(id -u) -eq 0 ]] || {
  echo "marks: run as root (it starts the meter as nobody too, and stops it on time)" >&2
  exit 1
}
probe=$build/bin/plostera-probe
sim_dir=$build/lib/plostera/sim
[[ -x $probe && -e $sim_dir/libport.so.1 ]] || {
  echo "marks: no $probe or $sim_dir; build first" >&2
  exit 1
}

source "$here/tests/e2e/lib.sh"
chmod 755 "$E2E_TMP"
# Every process started here, ended by its PID on the way out.
STARTED=()
end_started() {
  for pid in "${STARTED[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  STARTED=()
}

# probe USER HZ GATES OUT: the window for GATES gates at HZ, in the background
# (PROBE_PID); its trace is /tmp/plostera-soak-PID.trace.
probe() {
  local as=() seconds=$((($3 * 3 + 1) / 2 + 1))
  [[ $1 == nobody ]] && as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  "${as[@]}" env LD_LIBRARY_PATH="$sim_dir" PORT_SIM_COUNT=off PORT_COM1=/nonexistent/plostera-com1 \
    PORT_COM2=/nonexistent/plostera-com2 DISPLAY="$DISPLAY" HOME=/tmp \
    "$probe" soak "$2" "$seconds" >"$4" 2>"$4.err" &
  PROBE_PID=$!
  STARTED+=("$PROBE_PID")
}

# wait_probe OUT GATES: until GATES readings are out, then ends the probe.
wait_probe() {
  wait_for $(($2 * 2 + 20)) bash -c "(( \$(grep -c '^reading ' '$1') >= $2 ))" ||
    fail "the probe gave $(grep -c '^reading ' "$1") of $2 readings: $(cat "$1.err")"
  end_started
}

# field OUT N NAME: NAME's value in the N-th reading line.
field() {
  grep '^reading ' "$1" | sed -n "${2}p" | tr ' ' '\n' | sed -n "s/^$3=//p"
}

# stop_gate TRACE PID: stops PID for 0.95 s as the second gate begins,
# watching at real-time priority, so that the stop falls at the gate's start.
# Until the first gate has ended there is time; then it looks every 0.5 ms.
stop_gate() {
  # shellcheck disable=SC2016 # the inner script's own variables
  chrt -f 50 bash -c '
    until [[ -s $1 ]] && grep -q "^REALTIME 0" "$1"; do sleep 0.05; done
    until (($(grep -c "^REALTIME -1" "$1") >= 2)); do sleep 0.0005; done
    kill -STOP "$2"
    sleep 0.95
    kill -CONT "$2"' stop "$1" "$2"
}

load_average() { cut -d' ' -f1 /proc/loadavg; }

# reading COUNT MARKED: "440", or "440*" when marked.
reading() {
  if (($2 == 1)); then echo "$1*"; else echo "$1"; fi
}

BAD_UNMARKED=0

stops_part() {
  echo "## The process stopped for 0.95 s as its second gate begins"
  echo
  echo "| f (Hz) | readings of the stopped gate (* marked) | marked | load average |"
  echo "|---|---|---|---|"
  local hz run out readings marked
  for hz in 50 1000; do
    readings="" marked=0
    local before
    before=$(load_average)
    for ((run = 1; run <= stops; run++)); do
      out=$E2E_TMP/stop-$hz-$run
      probe root "$hz" 3 "$out"
      wait_for 20 test -e "/tmp/plostera-soak-$PROBE_PID.trace" || fail "no trace from the probe"
      stop_gate "/tmp/plostera-soak-$PROBE_PID.trace" "$PROBE_PID"
      wait_probe "$out" 2
      rm -f "/tmp/plostera-soak-$PROBE_PID.trace"
      local count mark
      count=$(field "$out" 2 count)
      mark=$(field "$out" 2 marked)
      readings+="$(reading "$count" "$mark") "
      marked=$((marked + mark))
      ((mark == 1)) || BAD_UNMARKED=$((BAD_UNMARKED + 1))
    done
    echo "| $hz | ${readings% } | $marked of $stops | $before → $(load_average) |"
  done
  echo
}

# A row's readings: "count*" when marked; counts of those off by more than
# 1 % and shown unmarked, of good ones, and of good ones marked.
sweep_row() {
  local user=$1 load=$2 hz=$3 out=$E2E_TMP/sweep-$1-$2-$3 before
  before=$(load_average)
  probe "$user" "$hz" "$gates" "$out"
  wait_probe "$out" "$gates"
  rm -f "/tmp/plostera-soak-$PROBE_PID.trace"
  local readings="" bad=0 good=0 good_marked=0 gate count mark
  for ((gate = 1; gate <= gates; gate++)); do
    count=$(field "$out" "$gate" count)
    mark=$(field "$out" "$gate" marked)
    readings+="$(reading "$count" "$mark") "
    if ((100 * (count > hz ? count - hz : hz - count) > hz)); then
      ((mark == 1)) || bad=$((bad + 1))
    else
      good=$((good + 1))
      good_marked=$((good_marked + mark))
    fi
  done
  BAD_UNMARKED=$((BAD_UNMARKED + bad))
  ALL_GOOD=$((ALL_GOOD + good))
  ALL_GOOD_MARKED=$((ALL_GOOD_MARKED + good_marked))
  echo "| $user | $load | $hz | ${readings% } | $bad | $good_marked of $good | $before → $(load_average) |"
}

sweep_part() {
  echo "## Sampling, $gates gates a row"
  echo
  echo "| user | load | f (Hz) | readings (* marked) | > 1 % off, unmarked | good ones marked | load average |"
  echo "|---|---|---|---|---|---|---|"
  local user load hz
  for user in $users; do
    for load in $loads; do
      ALL_GOOD=0 ALL_GOOD_MARKED=0
      [[ $load == busy ]] && start_busy
      for hz in $frequencies; do
        sweep_row "$user" "$load" "$hz"
      done
      [[ $load == busy ]] && stop_busy
      echo "| $user | $load | all | | | $ALL_GOOD_MARKED of $ALL_GOOD ($((ALL_GOOD > 0 ? 100 * ALL_GOOD_MARKED / ALL_GOOD : 0)) %) | |"
    done
  done
  echo
}

trap 'stop_busy; end_started; cleanup' EXIT
start_xvfb
echo "# Marks of sampled readings"
echo
echo "$probe; kernel.sched_rt_runtime_us = $(cat /proc/sys/kernel/sched_rt_runtime_us);" \
  "$(nproc) CPUs; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
for part in $parts; do
  "${part}_part"
done
echo "Readings more than 1 % off, or of a stopped gate, shown unmarked: $BAD_UNMARKED"
((BAD_UNMARKED == 0))
