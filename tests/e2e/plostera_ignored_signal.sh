#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter started with a signal ignored, as its starter leaves it: SIGHUP
# under nohup (here `trap '' HUP`), SIGINT for a background job of a shell
# without job control (this script's own `&`). That signal stays ignored: sent
# inside a gate it ends nothing, the meter goes on measuring, and SIGTERM then
# ends it with exactly one release. The ports sample (PORT_SIM_COUNT=off), so
# that the trace marks every gate with its REALTIME lines.
#
# usage: plostera_ignored_signal.sh PLOSTERA SIM_LIBRARY_DIR HUP|INT
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 signal=$3
trace=$E2E_TMP/trace
release=$'DTR 0\nRTS 0\nTXD 0\nCLOSECOM'

gate_ends() {
  grep -c '^REALTIME 0 cts=' "$trace" || true
}

# Whether the process has the signal in its ignored set.
ignores() {
  local mask bit
  mask=$(awk '/^SigIgn:/ {print $2}' "/proc/$1/status")
  bit=$(($(kill -l "$signal") - 1))
  (((16#$mask >> bit) & 1))
}

start_xvfb
case $signal in
  HUP)
    (
      trap '' HUP
      exec env LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_COUNT=off "$plostera" \
        >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err"
    ) &
    ;;
  INT)
    env LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_COUNT=off "$plostera" \
      >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" &
    ;;
  *) fail "no case for $signal" ;;
esac
METER_PID=$!
wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"
ignores "$METER_PID" || fail "the meter took SIG$signal back from being ignored"

wait_for 20 trace_ends_with "$trace" TIMEINIT || fail "no gate began: $(cat "$trace")"
ends_before=$(gate_ends)
kill -s "$signal" "$METER_PID"
# That gate and the next one end: the meter lived through the signal.
wait_for 10 bash -c "(( \$(grep -c '^REALTIME 0 cts=' '$trace') >= $ends_before + 2 ))" ||
  fail "the meter stopped measuring after SIG$signal: $(cat "$trace") $(cat "$E2E_TMP/meter.err")"
kill -0 "$METER_PID" 2>/dev/null || fail "the meter ended on the ignored SIG$signal"
[[ $(grep -c '^DTR 0$' "$trace") == 0 ]] || fail "released on the ignored SIG$signal: $(cat "$trace")"

kill -s TERM "$METER_PID"
wait_meter_end 10
[[ $METER_CODE == $((128 + $(kill -l TERM))) ]] || fail "exit code $METER_CODE: $(cat "$E2E_TMP/meter.err")"
[[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 ]] ||
  fail "not exactly one release: $(cat "$trace")"
[[ $(tail -n 4 "$trace") == "$release" ]] || fail "the trace does not end with the release: $(cat "$trace")"
echo "ok: SIG$signal ignored from the start stayed ignored; SIGTERM ended the meter with one release"
