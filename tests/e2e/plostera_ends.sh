#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter on the simulated signal, ended inside a running gate by its end
# button or by a close request from outside (as a window manager sends it).
# After start-up the trace shows the start-up sequence; at the end it shows
# exactly one release, made inside the gate, and the exit code is 0.
#
# The request goes out as soon as the trace shows a gate begin; on a busy
# machine it may still reach the meter only after that gate's second. Such a
# run is repeated (up to three runs): one run must end inside a gate.
#
# Its ports sample (PORT_SIM_COUNT=off): the trace brackets a sampling gate
# (REALTIME -1 ... REALTIME 0), which tells inside a gate from between gates.
#
# usage: plostera_ends.sh PLOSTERA SIM_LIBRARY_DIR X11_CLOSE_REQUEST end-button|close
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 close_request=$3 how=$4
case $how in end-button | close) ;; *) fail "unknown way to end: $how" ;; esac

start_up=$'OPENCOM COM2,9600,N,8,1 -> 1\nTXD 0\nRTS 0\nDTR 1'
release=$'DTR 0\nRTS 0\nTXD 0\nCLOSECOM'
case $how in
  # Ends at once: the gate never reaches REALTIME 0, no unload releases again.
  end-button) inside_gate=$'REALTIME -1\nTIMEINIT\n'"$release" ;;
  # Released inside the gate, which then runs out its second; nothing after.
  close) inside_gate=$'REALTIME -1\nTIMEINIT\n'"$release"$'\nREALTIME 0 cts=' ;;
esac
after_gate=$'REALTIME 0 cts=*\n'"$release"

# One run; returns 0 when it ended inside a gate, 3 when the request came
# late but the end was otherwise right.
run_once() {
  local trace=$E2E_TMP/trace.$1
  start_meter "$plostera" LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_COUNT=off
  wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err") $(xvfb_state)"
  local window
  window=$(window_id "k.k. TRAMILOK")
  [[ $(head -n 4 "$trace") == "$start_up" ]] || fail "start-up sequence: $(cat "$trace")"
  xdotool mousemove --window "$window" 188 136 # over the middle of Command1

  # A gate has begun when TIMEINIT is the newest line; it lasts a second.
  wait_for 20 trace_ends_with "$trace" TIMEINIT || fail "no gate began: $(cat "$trace")"
  case $how in
    end-button) xdotool click 1 ;;
    close) "$close_request" "$window" ;;
  esac

  wait_meter_end 10
  [[ $METER_CODE == 0 ]] || fail "exit code $METER_CODE: $(cat "$E2E_TMP/meter.err")"
  [[ $(grep -c '^CLOSECOM$' "$trace") == 1 && $(grep -c '^DTR 0$' "$trace") == 1 ]] ||
    fail "not exactly one release: $(cat "$trace")"

  local lines tail_now
  lines=$(wc -l <<<"$inside_gate")
  tail_now=$(tail -n "$lines" "$trace")
  if [[ $tail_now == "$inside_gate"* ]]; then
    echo "ok: $how inside a gate, one release, exit 0"
    return 0
  fi
  # shellcheck disable=SC2053 # after_gate is a pattern
  if [[ $(tail -n 5 "$trace") == $after_gate ]]; then
    echo "late: $how reached the meter after the gate; running again"
    return 3
  fi
  fail "trace ends:"$'\n'"$tail_now"$'\n'"expected:"$'\n'"$inside_gate"
}

start_xvfb
run_thrice "$how never reached the meter inside a gate"
