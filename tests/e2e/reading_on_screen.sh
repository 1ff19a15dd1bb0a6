#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The reading of a known frequency reaches the screen, taken either way the
# simulated library offers (PORT_SIM_COUNT):
#
# - sampled (off): COM2 carries 13 Hz, and once a gate is over, Label1's part
#   of the screen reads " 13 Hz", give or take the one rise a gate may gain or
#   lose where it starts and ends. The rate is low on purpose: this is about
#   the road to the screen. The kernel lets real-time threads run only 950 ms
#   of every second (kernel.sched_rt_runtime_us), so a gate that falls within
#   one such second stands still for its last 50 ms, which costs a fast
#   signal several rises.
# - counted (on): the port counts, so the reading is exact: 440 Hz reads
#   " 440 Hz", whatever the machine was doing.
#
# usage: reading_on_screen.sh PLOSTERA SIM_LIBRARY_DIR on|off
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 count=$3
trace=$E2E_TMP/trace
case $count in
  off) hz=13 slack=1 ;;
  on) hz=440 slack=0 ;;
  *) fail "PORT_SIM_COUNT must be on or off, not '$count'" ;;
esac

start_xvfb
start_meter "$plostera" LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_HZ_COM2="$hz" PORT_SIM_COUNT="$count"
wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err") $(xvfb_state)"
window=$(window_id "k.k. TRAMILOK")
read -r x y < <(window_origin "$window")

# Label1: 1440, 360, 2895 x 735 twips = 96, 24, 193 x 49 pixels.
label() { read_screen $((x + 96)) $((y + 24)) 193 49; }
# Until the first gate is over it reads "Hz" (once the window has painted).
reads_hz() {
  before=$(label)
  [[ $before =~ ^\ *Hz\ *$ ]]
}
wait_for 10 reads_hz || fail "before the first gate Label1 reads '$before', not 'Hz'"

# A sampling gate ends with REALTIME 0; a counting one leaves no line of its
# own, but the next gate's TIMEINIT comes after it.
first_gate_over() {
  if [[ $count == off ]]; then
    grep -q '^REALTIME 0' "$trace"
  else
    (($(grep -c '^TIMEINIT$' "$trace") >= 2))
  fi
}
wait_for 20 first_gate_over || fail "no gate ended: $(cat "$trace")"
if [[ $count == on ]] && grep -q '^REALTIME' "$trace"; then
  fail "a counting gate raised the scheduling: $(cat "$trace")"
fi
# The label is set right after the gate; the repaint follows.
read_reading() {
  reading=$(label)
  [[ $reading =~ ([0-9]+)\ *Hz ]]
}
wait_for 10 read_reading || fail "Label1 reads '$reading'"
shown=${BASH_REMATCH[1]}
((shown >= hz - slack && shown <= hz + slack)) || fail "Label1 reads '$reading' for $hz Hz (PORT_SIM_COUNT=$count)"
echo "ok: Label1 reads '$reading' for $hz Hz (PORT_SIM_COUNT=$count)"
