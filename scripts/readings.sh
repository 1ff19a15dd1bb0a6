#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The readings a user sees: the real program (BUILD/bin/plostera) on the
# simulated library, under a private X server, at its own 1.5 s cadence. For
# each user (root; an unprivileged user; the same user holding the right to
# raise its priority, CAP_SYS_NICE), each load (idle; two busy processes) and
# each frequency it starts the meter, takes Label1 off the screen after each
# of GATES gates, and prints a markdown table: the readings (marked ones with
# a *), the share within ±1, the share marked, and how many readings more
# than 1 % off were drawn like good ones.
#
#   scripts/readings.sh [BUILD_DIR]        (default: build; run as root)
#   GATES=10 FREQUENCIES="440 1000 10000" USERS="root user user+right" LOADS="idle busy"
#
# The kernel's real-time limit is left as it is and printed. Everything the
# meter runs under is printed with the table: load average before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
gates=${GATES:-10}
frequencies=${FREQUENCIES:-440 1000 10000}
users=${USERS:-root user user+right}
loads=${LOADS:-idle busy}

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

# gates_ended TRACE N: at least N gates are over.
gates_ended() {
  (($(grep -c '^REALTIME 0' "$1" 2>/dev/null || true) >= $2))
}

# run_meter USER HZ OUT_DIR: the meter for GATES gates; Label1 captured after each.
run_meter() {
  local user=$1 hz=$2 out=$3 trace=$E2E_TMP/trace
  : >"$trace"
  chmod 666 "$trace"
  # shellcheck disable=SC2046 # as_user's words are meant to split
  env $(as_user "$user") env LD_LIBRARY_PATH="$sim_dir" PORT_SIM_HZ_COM2="$hz" PORT_SIM_TRACE="$trace" \
    PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2 DISPLAY="$DISPLAY" \
    HOME=/tmp "$plostera" >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" &
  METER_PID=$!
  wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"
  local window x y
  window=$(window_id "k.k. TRAMILOK")
  read -r x y < <(window_origin "$window")
  for ((gate = 1; gate <= gates; gate++)); do
    wait_for 10 gates_ended "$trace" "$gate" || fail "gate $gate did not end"
    # The label is set right after the gate and painted at once; the next
    # gate starts 0.5 s later.
    sleep 0.25
    # Label1: 1440, 360, 2895 x 735 twips = 96, 24, 193 x 49 pixels.
    import -window root -crop "193x49+$((x + 96))+$((y + 24))" +repage "$out/gate$gate.png"
  done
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
echo "| user | load | f (Hz) | readings (* marked) | within ±1 | marked | > 1 % off, unmarked | load average |"
echo "|---|---|---|---|---|---|---|---|"
for user in $users; do
  for load in $loads; do
    [[ $load == busy ]] && start_busy
    for hz in $frequencies; do
      out=$E2E_TMP/$user-$load-$hz
      mkdir -p "$out"
      before=$(cut -d' ' -f1 /proc/loadavg)
      run_meter "$user" "$hz" "$out"
      after=$(cut -d' ' -f1 /proc/loadavg)
      readings="" within=0 marked=0 bad=0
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
      echo "| $user | $load | $hz | ${readings% } | $((100 * within / gates)) % | $((100 * marked / gates)) % | $bad | $before → $after |"
    done
    [[ $load == busy ]] && stop_busy
  done
done
