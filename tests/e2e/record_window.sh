#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter's window and the record of readings on disk, on the simulated
# signal (COM2 at 440 Hz, counted; COM1 busy):
#
# - runs: a run of 10 s ended from outside leaves its readings in the record,
#   with their port, method and mark, where the sqlite3 shell finds them; a
#   second run adds to them.
# - kill: SIGKILL in the middle of a run leaves a whole database that holds
#   the readings taken before it.
#
# usage: record_window.sh PLOSTERA SIM_LIBRARY_DIR runs|kill
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 case=$3
db=$XDG_DATA_HOME/plostera/readings.sqlite

sql() {
  sqlite3 -batch -noheader "$db" "$1"
}

count_at_least() {
  [[ -s $db ]] && (($(sql "SELECT count(*) FROM reading" 2>/dev/null || echo 0) >= $1))
}

run_meter() {
  start_meter "$plostera" LD_LIBRARY_PATH="$sim_dir" PORT_SIM_HZ_COM2=440 PORT_SIM_BUSY=COM1 PORT_SIM_COUNT=on
  wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"
}

start_xvfb
case $case in
runs)
  run_meter
  sleep 10
  kill -TERM "$METER_PID"
  wait_meter_end 10
  rows=$(sql "SELECT port || ',' || hz || ',' || method || ',' || marked || ',' || program FROM reading_utc")
  first=$(wc -l <<<"$rows")
  ((first >= 5)) || fail "a run of 10 s left $first readings: $rows"
  [[ $(sort -u <<<"$rows") == "COM2,440,counted,0,plostera" ]] || fail "the readings: $rows"
  run_meter
  wait_for 15 count_at_least $((first + 2)) || fail "the second run added nothing"
  kill -TERM "$METER_PID"
  wait_meter_end 10
  [[ $(sql "PRAGMA integrity_check") == ok ]] || fail "integrity"
  ;;
kill)
  run_meter
  wait_for 20 count_at_least 4 || fail "no four readings in the record: $(cat "$E2E_TMP/meter.err")"
  kill -KILL "$METER_PID"
  wait "$METER_PID" 2>/dev/null || true
  METER_PID=""
  [[ $(sql "PRAGMA integrity_check") == ok ]] || fail "integrity: $(sql 'PRAGMA integrity_check')"
  (($(sql "SELECT count(*) FROM reading WHERE hz = 440 AND method = 'counted'") >= 4)) ||
    fail "readings lost: $(sql 'SELECT * FROM reading_utc')"
  ;;
*)
  fail "no case $case"
  ;;
esac
echo "record_window $case: ok"
