#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter as a user without any right to raise its priority, whose system
# bus does not answer: a private dbus-daemon, with the priority broker on it,
# stopped (SIGSTOP) before the meter starts. The meter samples (its library
# counts nothing itself) and asks for real-time at every gate, the broker
# first of all. It must go on measuring, a gate every 1.5 s, and end at once
# by SIGTERM or by "Konec měření" inside a gate, with exactly one release.
#
# usage: plostera_frozen_bus.sh PLOSTERA SIM_LIBRARY_DIR FAKE_REALTIMEKIT TERM|end-button
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 fake_broker=$3 how=$4
case $how in
  TERM) expected_code=$((128 + $(kill -l TERM))) ;;
  end-button) expected_code=0 ;;
  *) fail "unknown way to end: $how" ;;
esac
[[ $(id -u) == 0 ]] || { echo "skipped: taking the rights away needs root"; exit 0; }
release=$'DTR 0\nRTS 0\nTXD 0\nCLOSECOM'
DAEMON_PID="" BROKER_PID=""

stop_bus() {
  if [[ -n $DAEMON_PID ]]; then
    kill -s CONT "$DAEMON_PID" 2>/dev/null || true
    kill "$DAEMON_PID" 2>/dev/null || true
    wait "$DAEMON_PID" 2>/dev/null || true
  fi
  if [[ -n $BROKER_PID ]]; then
    kill "$BROKER_PID" 2>/dev/null || true
    wait "$BROKER_PID" 2>/dev/null || true
  fi
}
trap 'stop_bus; cleanup' EXIT

# Microseconds on the wall clock, for the figures printed.
now_us() {
  local now=${EPOCHREALTIME//[.,]/}
  echo $((10#$now))
}
seconds_since() {
  local us=$(($(now_us) - $1))
  printf '%d.%03d' $((us / 1000000)) $((us % 1000000 / 1000))
}

gate_ends() {
  grep -c '^REALTIME 0 cts=' "$trace" 2>/dev/null || true
}
gate_ends_reach() {
  (($(gate_ends) >= $1))
}

# A folder the unprivileged meter may write its trace into.
shared=$E2E_TMP/shared
mkdir -m 0777 "$shared"
chmod 0755 "$E2E_TMP"
trace=$shared/trace
bus=$shared/bus
cat >"$E2E_TMP/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
CONF
dbus-daemon --nofork --nopidfile --config-file="$E2E_TMP/bus.conf" 2>"$E2E_TMP/daemon.err" &
DAEMON_PID=$!
wait_for 10 test -S "$bus" || fail "the private bus did not start: $(cat "$E2E_TMP/daemon.err")"
"$fake_broker" "unix:path=$bus" "$E2E_TMP/broker.log" -15 &
BROKER_PID=$!
wait_for 10 grep -qs ready "$E2E_TMP/broker.log" || fail "the fake broker did not start"
kill -s STOP "$DAEMON_PID"

start_xvfb
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env --default-signal=INT DBUS_SYSTEM_BUS_ADDRESS="unix:path=$bus" LD_LIBRARY_PATH="$sim_dir" \
  PORT_SIM_TRACE="$trace" PORT_SIM_COUNT=off "$plostera" >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" &
METER_PID=$!
wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"

# The first gate starts about 1.5 s after the window, then one every 1.5 s:
# four gates have ended within 7.5 s of it. A meter held by the bus has none.
wait_for 10 gate_ends_reach 1 || fail "no gate ended with the bus stopped: $(cat "$trace")"
first=$(now_us)
wait_for 10 gate_ends_reach 4 || fail "the meter stopped measuring: $(cat "$trace")"
echo "three more gates ended $(seconds_since "$first") s after the first"
[[ $(grep -c '^REALTIME -1$' "$trace") -le $(($(gate_ends) + 1)) ]] || fail "gates nest: $(cat "$trace")"

# Ended inside a gate.
ends=$(gate_ends)
wait_for 10 trace_ends_with "$trace" TIMEINIT || fail "no further gate began: $(cat "$trace")"
asked=$(now_us)
case $how in
  TERM) kill -s TERM "$METER_PID" ;;
  end-button)
    window=$(window_id "k.k. TRAMILOK")
    xdotool mousemove --window "$window" 188 136 click 1
    ;;
esac
wait_meter_end 10
echo "ended $(seconds_since "$asked") s after the $how"
[[ $METER_CODE == "$expected_code" ]] || fail "exit code $METER_CODE, not $expected_code: $(cat "$E2E_TMP/meter.err")"
[[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 ]] ||
  fail "not exactly one release: $(cat "$trace")"
[[ $(tail -n 4 "$trace") == "$release" ]] || fail "the trace does not end with the release: $(cat "$trace")"
[[ $(gate_ends) == "$ends" ]] || echo "note: the $how reached the meter after that gate's end"
echo "ok: frozen bus, the meter measured and ended by $how with one release"
