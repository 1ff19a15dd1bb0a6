#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter started with a standard descriptor closed, or with its standard
# error a pipe whose reader has gone, while Qt writes to its standard error
# (its debug messages, no XDG_RUNTIME_DIR). A closed descriptor is /dev/null
# from the start, so that nothing the meter opens (the port, the X
# connection, its trace) takes its number and gets what is written there; no
# write may end the meter: it measures on, and SIGTERM then ends it with one
# release.
#
# usage: plostera_descriptors.sh PLOSTERA SIM_LIBRARY_DIR closed-0|closed-1|closed-2|stderr-without-reader
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 case=$3
trace=$E2E_TMP/trace
release=$'DTR 0\nRTS 0\nTXD 0\nCLOSECOM'
talkative=(env -u XDG_RUNTIME_DIR QT_DEBUG_PLUGINS=1 QT_LOGGING_RULES='*.debug=true' LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace"
  PORT_SIM_COUNT=off "$plostera")

start_xvfb
case $case in
  closed-0) "${talkative[@]}" <&- >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" & ;;
  closed-1) "${talkative[@]}" >&- 2>"$E2E_TMP/meter.err" & ;;
  closed-2) "${talkative[@]}" >"$E2E_TMP/meter.out" 2>&- & ;;
  stderr-without-reader)
    # A pipe with its writing end on descriptor 4 and no reader left.
    mkfifo "$E2E_TMP/pipe"
    exec 3<>"$E2E_TMP/pipe" 4>"$E2E_TMP/pipe" 3<&-
    "${talkative[@]}" >"$E2E_TMP/meter.out" 2>&4 &
    exec 4>&-
    ;;
  *) fail "unknown case $case" ;;
esac
METER_PID=$!
wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err" 2>/dev/null)"
wait_for 20 bash -c "(( \$(grep -c '^REALTIME 0 cts=' '$trace' 2>/dev/null) >= 2 ))" ||
  fail "the meter did not measure: $(cat "$trace" 2>/dev/null)"
kill -0 "$METER_PID" 2>/dev/null || fail "the meter has ended"
if [[ $case == closed-* ]]; then
  closed=${case#closed-}
  [[ $(readlink "/proc/$METER_PID/fd/$closed") == /dev/null ]] ||
    fail "descriptor $closed is $(readlink "/proc/$METER_PID/fd/$closed"), not /dev/null"
fi

kill -s TERM "$METER_PID"
wait_meter_end 10
[[ $METER_CODE == $((128 + $(kill -l TERM))) ]] || fail "exit code $METER_CODE"
! grep -v '^[A-Z]\+\( \|$\)' "$trace" || fail "$case: the trace got the lines above"
[[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 ]] ||
  fail "not exactly one release: $(cat "$trace")"
[[ $(tail -n 4 "$trace") == "$release" ]] || fail "the trace does not end with the release: $(cat "$trace")"
echo "ok: $case: the port got nothing of the meter's output, one release at the end"
