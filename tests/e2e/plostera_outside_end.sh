#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter on the simulated signal, ended from outside: by a signal (TERM,
# INT, HUP, QUIT, USR1 or ALRM: every signal whose default action ends a
# process) or by the loss of its X server. Between gates or inside one, the
# trace then ends with exactly one release, the one made on the way out, and
# the meter ends at once: by that signal, or with Qt's exit code 1 for a lost
# X connection.
#
# "gate" ends it as soon as the trace shows a gate begin; on a busy machine
# the meter may get to it only after that gate's second. Such a run is
# repeated (up to three runs): one run must end inside a gate. "idle" ends it
# right after a gate has ended, half a second before the next one.
# "after-close" first asks the window to close inside a gate (which releases
# the port) and ends it from outside while that gate runs out its second:
# still one release, and the end may then also be the window's own (code 0).
#
# Its ports sample (PORT_SIM_COUNT=off): the trace brackets a sampling gate
# (REALTIME -1 ... REALTIME 0), which tells inside a gate from between gates.
#
# usage: plostera_outside_end.sh PLOSTERA SIM_LIBRARY_DIR X11_CLOSE_REQUEST
#                                TERM|INT|HUP|QUIT|USR1|ALRM|lost-x idle|gate|after-close
set -euo pipefail
source "$(dirname "$0")/lib.sh"
# SIGQUIT's default action dumps core: none is wanted from a test.
ulimit -c 0
plostera=$1 sim_dir=$2 close_request=$3 how=$4 when=$5
case $how in
  TERM | INT | HUP | QUIT | USR1 | ALRM) expected_code=$((128 + $(kill -l "$how"))) ;;
  lost-x) expected_code=1 ;;
  *) fail "unknown way to end: $how" ;;
esac
case $when in
  idle) ready=trace_ends_with_gate_end before_release='REALTIME 0 cts=*' ;;
  gate | after-close) ready="trace_ends_with_line TIMEINIT" before_release=$'REALTIME -1\nTIMEINIT' ;;
  *) fail "unknown moment: $when" ;;
esac
release=$'DTR 0\nRTS 0\nTXD 0\nCLOSECOM'

trace_ends_with_gate_end() {
  [[ $(trace_last "$trace") == "REALTIME 0 cts="* ]]
}
trace_ends_with_line() {
  trace_ends_with "$trace" "$1"
}

end_from_outside() {
  if [[ $when == after-close ]]; then
    "$close_request" "$(window_id "k.k. TRAMILOK")"
    wait_for 5 grep -q '^CLOSECOM$' "$trace" || fail "the close did not release: $(cat "$trace")"
  fi
  case $how in
    lost-x)
      # SIGKILL: the kernel closes the server's connections at once, with no
      # need for the server to get the CPU first.
      kill -s KILL "$XVFB_PID"
      wait "$XVFB_PID" 2>/dev/null || true
      XVFB_PID=""
      ;;
    *) kill -s "$how" "$METER_PID" ;;
  esac
}

# One run; returns 0 when it ended at the moment asked for, 3 when the end
# came late but was otherwise right.
run_once() {
  trace=$E2E_TMP/trace.$1
  [[ -n $XVFB_PID ]] || start_xvfb
  start_meter "$plostera" LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_COUNT=off
  wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err") $(xvfb_state)"
  wait_for 20 $ready || fail "the trace never came to the moment: $(cat "$trace")"
  end_from_outside

  wait_meter_end 10
  [[ $METER_CODE == "$expected_code" || ($when == after-close && $METER_CODE == 0) ]] ||
    fail "exit code $METER_CODE, not $expected_code: $(cat "$E2E_TMP/meter.err")"
  # RTS 0 and TXD 0 are also working levels; DTR 0 and CLOSECOM come only with a release.
  [[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 ]] ||
    fail "not exactly one release: $(cat "$trace")"
  local traced=$trace
  if [[ $when == after-close ]]; then
    # The gate's own end may follow the close's release.
    traced=$E2E_TMP/trace-without-gate-end
    grep -v '^REALTIME 0 cts=' "$trace" >"$traced" || true
  fi
  [[ $(tail -n 4 "$traced") == "$release" ]] || fail "the trace does not end with the release: $(cat "$trace")"

  local before lines
  lines=$(wc -l <<<"$before_release")
  before=$(tail -n $((lines + 4)) "$traced" | head -n "$lines")
  # shellcheck disable=SC2053 # before_release may be a pattern
  if [[ $before == $before_release ]]; then
    echo "ok: $how $when, one release, exit code $METER_CODE"
    return 0
  fi
  echo "late: $how reached the meter after the moment; running again"
  return 3
}

run_thrice "$how never reached the meter $when"
