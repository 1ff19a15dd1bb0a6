#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The history window open through what once froze the meter (the plot's
# frequency axis laid out some 10^5 ticks on the gate's thread), on the
# simulated signal, counted: COM2 at 50 Hz (440 Hz for "whole"), COM1 at
# 100 kHz.
#
# - switch: the history open while the choice moves from COM2 to COM1.
# - whole:  COM2, then COM1; the plot zoomed (dragged) into the 440 Hz stretch,
#           then "Celý graf" (Alt+C).
# - day:    an earlier run of 100 kHz in the record (plostera-log), this run
#           at 440 Hz, the span "posledních 24 hodin" chosen (Alt+Z, Down).
#
# Afterwards the gates go on at their 1.5 s (the record's times: no gap above
# 3 s, at least 5 readings in 9 s), the meter's memory stays below 150 MB, and
# SIGTERM still ends it with one release.
#
# usage: history_freezes.sh PLOSTERA PLOSTERA_LOG SIM_LIBRARY_DIR switch|whole|day
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 logger=$2 sim_dir=$3 case=$4
db=$XDG_DATA_HOME/plostera/readings.sqlite
trace=$E2E_TMP/trace

sql() {
  sqlite3 -batch -noheader "$db" "$1"
}

readings_since() {
  sql "SELECT count(*) FROM reading WHERE time_ms >= $1 AND program = 'plostera'"
}

now_ms() {
  date +%s%3N
}

open_history() {
  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers shift+F10
  sleep 0.3
  xdotool key Down Return
  wait_for 10 has_window "Historie měření" || fail "the history window did not open"
  history=$(window_id "Historie měření")
}

choose_com1() {
  # Option1 sits at 24, 192 (73 x 17) in the main window.
  click_in "$window" 34 200
}

start_xvfb
com2=50
if [[ $case == day ]]; then
  # An earlier run at 100 kHz, in the record the window reads.
  env LD_LIBRARY_PATH="$sim_dir" PORT_SIM_HZ_COM1=100000 PORT_COM1=/nonexistent/a PORT_COM2=/nonexistent/b \
    "$logger" --port COM1 --count 3 >"$E2E_TMP/log.csv" 2>"$E2E_TMP/log.err" ||
    fail "plostera-log: $(cat "$E2E_TMP/log.err")"
fi
[[ $case == switch ]] || com2=440
start_meter "$plostera" LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_HZ_COM2=$com2 \
  PORT_SIM_HZ_COM1=100000 PORT_SIM_COUNT=on
wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"
window=$(window_id "k.k. TRAMILOK")

case $case in
switch)
  sleep 4
  open_history
  choose_com1
  ;;
whole)
  sleep 6
  choose_com1
  sleep 6
  open_history
  read -r hx hy < <(window_origin "$history")
  # The first third of the plot's width holds the 440 Hz readings.
  xdotool mousemove $((hx + 90)) $((hy + 150)) mousedown 1 mousemove $((hx + 120)) $((hy + 150)) \
    mousemove $((hx + 150)) $((hy + 150)) mouseup 1
  sleep 0.5
  xdotool windowfocus --sync "$history" key --clearmodifiers alt+c
  ;;
day)
  sleep 4
  open_history
  xdotool windowfocus --sync "$history" key --clearmodifiers alt+z
  sleep 0.2
  xdotool key Down
  ;;
esac
echo "ok: $case done in the history window"

from=$(now_ms)
sleep 9
kill -0 "$METER_PID" || fail "the meter ended: $(cat "$E2E_TMP/meter.err")"
rss=$(ps -o rss= -p "$METER_PID" | tr -d ' ')
((rss < 150 * 1024)) || fail "the meter holds $((rss / 1024)) MB"
count=$(readings_since "$from")
((count >= 5)) || fail "$count readings in 9 s after the $case"
gap=$(sql "SELECT max(gap) FROM (SELECT time_ms - lag(time_ms) OVER (ORDER BY time_ms) AS gap
           FROM reading WHERE program = 'plostera' AND time_ms >= $from - 3000)")
((gap <= 3000)) || fail "a gap of $gap ms between two readings"
echo "ok: $count readings in 9 s, none more than $gap ms apart, $((rss / 1024)) MB"

kill -TERM "$METER_PID"
wait_meter_end 5
[[ $METER_CODE == $((128 + 15)) ]] || fail "SIGTERM ended it with $METER_CODE"
[[ $(grep -c '^CLOSECOM$' "$trace") == 1 ]] || fail "not one release: $(tail "$trace")"
echo "ok: SIGTERM released the port once"
