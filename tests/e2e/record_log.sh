#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# plostera-log and the record of readings on disk, on the simulated signal:
# what a run leaves there, what a SIGKILL leaves, and the gates' cadence when
# the disk takes seconds to sync.
#
# usage: record_log.sh PLOSTERA_LOG_DEMO CASE [SLOW_SYNC_LIBRARY]
#   CASE: runs | kill | slow-disk | locked
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logger=$1 case=$2 slow_sync=${3:-}
out=$E2E_TMP/out
err=$E2E_TMP/err
db=$XDG_DATA_HOME/plostera/readings.sqlite
unset DISPLAY WAYLAND_DISPLAY

sql() {
  sqlite3 -batch -noheader "$1" "$2"
}

# csv_rows: the readings of standard output as the record's view writes them.
csv_rows() {
  tail -n +2 "$out" | cut -d, -f1-4 | tr -d '\r'
}

case $case in
runs)
  "$logger" --count 2 --quiet >"$out" 2>"$err" || fail "first run: $(cat "$err")"
  "$logger" --count 2 --quiet >>"$out" 2>>"$err" || fail "second run: $(cat "$err")"
  [[ $(stat -c %a "$(dirname "$db")") == 700 ]] || fail "the record's folder is not private"
  got=$(sql "$db" "SELECT time || ',' || port || ',' || hz || ',' || method FROM reading_utc ORDER BY time")
  want=$(grep -v '^time,' "$out" | cut -d, -f1-4)
  [[ $got == "$want" ]] || fail "the record holds
$got
where the runs wrote
$want"
  [[ $(sql "$db" "SELECT DISTINCT program || ',' || marked FROM reading") == "plostera-log,0" ]] ||
    fail "program or mark: $(sql "$db" 'SELECT * FROM reading')"
  other=$E2E_TMP/bench/other.sqlite
  "$logger" --count 1 --quiet --record "$other" >"$out" 2>"$err" || fail "--record FILE: $(cat "$err")"
  [[ $(sql "$other" "SELECT count(*) FROM reading") == 1 ]] || fail "nothing in $other"
  [[ $(sql "$db" "SELECT count(*) FROM reading") == 4 ]] || fail "--record FILE wrote to the default record too"
  rm -rf "$XDG_DATA_HOME"
  "$logger" --count 1 --quiet --record off >"$out" 2>"$err" || fail "--record off: $(cat "$err")"
  [[ ! -e $XDG_DATA_HOME ]] || fail "--record off made $(find "$XDG_DATA_HOME")"
  ;;
kill)
  env --default-signal=INT,TERM,HUP "$logger" --quiet >"$out" 2>"$err" &
  METER_PID=$!
  wait_for 30 bash -c "(( \$(wc -l <'$out') >= 6 ))" || fail "no five readings: $(cat "$err")"
  kill -KILL "$METER_PID"
  wait "$METER_PID" 2>/dev/null || true
  METER_PID=""
  [[ $(sql "$db" "PRAGMA integrity_check") == ok ]] || fail "integrity: $(sql "$db" 'PRAGMA integrity_check')"
  recorded=$(sql "$db" "SELECT time || ',' || port || ',' || hz || ',' || method FROM reading_utc ORDER BY time")
  # Every reading but the last one on standard output is in the record.
  while IFS= read -r row; do
    grep -qxF "$row" <<<"$recorded" || fail "reading $row is missing from the record:
$recorded"
  done < <(csv_rows | head -n -1)
  ;;
slow-disk)
  # Each commit syncs: with a second a sync, a writer on the gates' thread
  # would stretch every gate's cycle to 2.5 s or more.
  env LD_PRELOAD="$slow_sync" PLOSTERA_SLOW_SYNC_MS=1000 ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    "$logger" --count 6 --quiet >"$out" 2>"$err" || fail "the run: $(cat "$err")"
  python3 - "$out" <<'PYTHON' || fail "cadence: $(cat "$out")"
import csv, datetime, sys
with open(sys.argv[1], newline="") as f:
    times = [datetime.datetime.fromisoformat(row["time"].replace("Z", "+00:00")) for row in csv.DictReader(f)]
steps = [(b - a).total_seconds() for a, b in zip(times, times[1:])]
print("gate to gate:", " ".join(f"{s:.3f}" for s in steps))
sys.exit(0 if len(steps) == 5 and all(1.25 < s < 1.75 for s in steps) else 1)
PYTHON
  # The writer is behind, not broken: what it wrote is whole, and an end that
  # could not wait for the rest says so.
  [[ $(sql "$db" "PRAGMA integrity_check") == ok ]] || fail "integrity"
  kept=$(sql "$db" "SELECT count(*) FROM reading")
  echo "kept $kept of 6 readings"
  ((kept >= 1)) || fail "the slow disk kept no reading"
  if ((kept < 6)); then
    grep -q "record of readings\|záznam měření" "$err" || fail "readings left unwritten without a word: $(cat "$err")"
  fi
  ;;
locked)
  # The sqlite3 shell holds the record longer than the writer waits, twice:
  # each spell is told, and the end counts every reading lost to them.
  "$logger" --count 1 --quiet >"$out" 2>"$err" || fail "first run: $(cat "$err")"
  hold() {
    (echo "BEGIN EXCLUSIVE; SELECT count(*) FROM reading;"; sleep 7; echo "COMMIT;") | sqlite3 "$db" >/dev/null
  }
  "$logger" --count 12 --quiet >"$out" 2>"$err" &
  METER_PID=$!
  sleep 1; hold; sleep 2; hold
  wait "$METER_PID" || fail "the run: $(cat "$err")"
  METER_PID=""
  cat "$err"
  kept=$(sql "$db" "SELECT count(*) FROM reading")
  lost=$((1 + 12 - kept))
  ((lost >= 2)) || fail "the locks cost no reading (kept $kept)"
  [[ $(grep -c "locked" "$err") -ge 2 ]] || fail "the second lock was not told: $(cat "$err")"
  grep -q "not kept in this run: $lost readings\|za běhu se nezapsalo: $lost údaj" "$err" ||
    fail "the end does not say that $lost readings were lost: $(cat "$err")"
  ;;
*)
  fail "no case $case"
  ;;
esac
echo "record_log $case: ok"
