#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The readings a user sees: the real program (BUILD/bin/plostera) on the
# simulated library, under a private X server, at its own 1.5 s cadence. For
# each way the simulated ports work (PORT_SIM_COUNT on: they count, off: the
# meter samples them), each user (root; an unprivileged user, nobody; the same
# user holding the right to raise its priority, CAP_SYS_NICE), each load
# (idle; two busy processes) and each frequency it starts the meter, takes
# Label1 off the screen after each of GATES gates, and prints a markdown
# table: the readings (marked ones with a *), the share within ±1, the share
# marked, how many readings more than 1 % off were drawn like good ones, and
# the program's CPU time over those gates (between and during them, all its
# threads, from /proc/PID/stat) as a share of one core.
#
#   scripts/readings.sh [BUILD_DIR]        (default: build; run as root)
#   GATES=10 FREQUENCIES="1 440 1000 10000 100000 1000000" USERS="root user user+right"
#   LOADS="idle busy" COUNTS="on off"
#
# The kernel's real-time limit is left as it is and printed. Everything the
# meter runs under is printed with the table: load average before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
gates=${GATES:-10}
frequencies=${FREQUENCIES:-1 440 1000 10000 100000 1000000}
users=${USERS:-root user user+right}
loads=${LOADS:-idle busy}
counts=${COUNTS:-on off}

[[ $(id -u) -eq 0 ]] || {
  echo "readings: run as root (it starts the meter as another user too)" >&2
  exit 1
}
plostera=$build/bin/plostera
sim_dir=$build/lib/plostera/sim
[[ -x $plostera && -d $sim_dir ]] || {
  echo "readings: no $plostera or $sim_dir; build first" >&2
  exit 1
}

source "$here/tests/e2e/lib.sh"
# The unprivileged meter writes its trace here.
chmod 755 "$E2E_TMP"
trap 'stop_busy; cleanup' EXIT

as_user() {
  case $1 in
  root) ;;
  user) echo setpriv --reuid=nobody --regid=nogroup --clear-groups ;;
  user+right)
    echo setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps +sys_nice --ambient-caps +sys_nice
    ;;
  esac
}

# count_of TRACE LINE_PATTERN: how many lines of the trace match.
count_of() {
  grep -c "$2" "$1" 2>/dev/null || true
}

# gates_begun TRACE N: at least N gates have begun (each begins with TIMEINIT).
gates_begun() {
  (($(count_of "$1" '^TIMEINIT$') >= $2))
}

# gates_ended TRACE N: at least N sampling gates are over.
gates_ended() {
  (($(count_of "$1" '^REALTIME 0') >= $2))
}

# gate_over COUNT TRACE N: gate N is over and its reading shown. A counting
# gate writes no line at its end: the next gate's TIMEINIT comes a second
# after it, while the reading stands. A sampling gate ends with REALTIME 0;
# the label is painted at once, and the next gate starts 0.5 s later.
gate_over() {
  if [[ $1 == on ]]; then
    wait_for 10 gates_begun "$2" $(($3 + 1))
  else
    wait_for 10 gates_ended "$2" "$3" && sleep 0.25
  fi
}

# cpu_ticks PID: user and system CPU time of all the process's threads, in clock ticks.
cpu_ticks() {
  awk '{print $14 + $15}' "/proc/$1/stat"
}

now_s() {
  date +%s.%N
}

# run_meter COUNT USER HZ OUT_DIR: the meter for GATES gates; Label1 captured
# after each. Sets CPU_SHARE: the program's CPU time from the first gate's
# start to the start of the gate after the last, in % of one core.
run_meter() {
  local count=$1 user=$2 hz=$3 out=$4 trace=$E2E_TMP/trace
  : >"$trace"
  chmod 666 "$trace"
  # shellcheck disable=SC2046 # as_user's words are meant to split
  env $(as_user "$user") env LD_LIBRARY_PATH="$sim_dir" PORT_SIM_HZ_COM2="$hz" PORT_SIM_TRACE="$trace" \
    PORT_SIM_COUNT="$count" PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2 \
    DISPLAY="$DISPLAY" HOME=/tmp "$plostera" >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" &
  METER_PID=$!
  wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"
  local window x y ticks0 time0 ticks1 time1
  window=$(window_id "k.k. TRAMILOK")
  read -r x y < <(window_origin "$window")
  wait_for 10 gates_begun "$trace" 1 || fail "no gate began"
  ticks0=$(cpu_ticks "$METER_PID") time0=$(now_s)
  for ((gate = 1; gate <= gates; gate++)); do
    gate_over "$count" "$trace" "$gate" || fail "gate $gate did not end"
    # Label1: 1440, 360, 2895 x 735 twips = 96, 24, 193 x 49 pixels.
    import -window root -crop "193x49+$((x + 96))+$((y + 24))" +repage "$out/gate$gate.png"
  done
  wait_for 10 gates_begun "$trace" $((gates + 1)) || fail "gate $((gates + 1)) did not begin"
  ticks1=$(cpu_ticks "$METER_PID") time1=$(now_s)
  CPU_SHARE=$(awk -v t="$((ticks1 - ticks0))" -v hz="$(getconf CLK_TCK)" -v a="$time0" -v b="$time1" \
    'BEGIN { printf "%.1f", 100 * t / hz / (b - a) }')
  kill "$METER_PID"
  wait "$METER_PID" 2>/dev/null || true
  METER_PID=""
}

# reading_of PNG: "COUNT MARKED" read off a captured label.
reading_of() {
  local png=$1 count marked
  convert "$png" -resize 300% -colorspace Gray -threshold 50% "$png.bw.png"
  count=$(tesseract "$png.bw.png" stdout --psm 7 2>/dev/null | tr -dc '0-9')
  # Anything near the warning red (160, 0, 0) left after the rest is whitened.
  marked=$(convert "$png" -fuzz 20% -fill white +opaque 'rgb(160,0,0)' -format '%[fx:mean < 0.999 ? 1 : 0]' info:)
  echo "${count:-?} $marked"
}

start_xvfb
echo "# Readings at the meter's own cadence"
echo
echo "program: $plostera; kernel.sched_rt_runtime_us = $(cat /proc/sys/kernel/sched_rt_runtime_us)" \
  "of $(cat /proc/sys/kernel/sched_rt_period_us); $(nproc) CPUs; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| PORT_SIM_COUNT | user | load | f (Hz) | readings (* marked) | within ±1 | marked | > 1 % off, unmarked | CPU (% of a core) | load average |"
echo "|---|---|---|---|---|---|---|---|---|---|"
# row COUNTING USER LOAD HZ: one run of the meter and its line of the table.
row() {
  local counting=$1 user=$2 load=$3 hz=$4
  local out=$E2E_TMP/$counting-$user-$load-$hz before after readings="" within=0 marked=0 bad=0 count mark star
  mkdir -p "$out"
  before=$(cut -d' ' -f1 /proc/loadavg)
  run_meter "$counting" "$user" "$hz" "$out"
  after=$(cut -d' ' -f1 /proc/loadavg)
  for ((gate = 1; gate <= gates; gate++)); do
    read -r count mark < <(reading_of "$out/gate$gate.png")
    star=""
    [[ $mark == 1 ]] && star='*'
    readings+="$count$star "
    if [[ $count =~ ^[0-9]+$ ]]; then
      ((count >= hz - 1 && count <= hz + 1)) && within=$((within + 1))
      ((mark == 1)) && marked=$((marked + 1))
      # more than 1 % off and drawn like a good reading
      ((100 * (count > hz ? count - hz : hz - count) > hz && mark == 0)) && bad=$((bad + 1))
    fi
  done
  echo "| $counting | $user | $load | $hz | ${readings% } | $((100 * within / gates)) % |" \
    "$((100 * marked / gates)) % | $bad | $CPU_SHARE | $before → $after |"
}

for counting in $counts; do
  for user in $users; do
    for load in $loads; do
      [[ $load == busy ]] && start_busy
      for hz in $frequencies; do
        row "$counting" "$user" "$load" "$hz"
      done
      [[ $load == busy ]] && stop_busy
    done
  done
done
