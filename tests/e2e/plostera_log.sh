#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# plostera-log end to end on the simulated signal, through its demo launcher
# and with no display: the lines it writes and their values, its exit codes,
# and one release of the port however it ends.
#
# usage: plostera_log.sh PLOSTERA_LOG_DEMO CASE
#   CASE: values | command-line | port-fails | nohup | pipe | descriptors
#         | signal:INT|TERM|HUP:idle|gate
set -euo pipefail
source "$(dirname "$0")/lib.sh"
# SIGQUIT's default action dumps core: none is wanted from a test.
ulimit -c 0
logger=$1 case=$2
trace=$E2E_TMP/trace
out=$E2E_TMP/out
err=$E2E_TMP/err
release=$'DTR 0\nRTS 0\nTXD 0\nCLOSECOM'
unset DISPLAY WAYLAND_DISPLAY
# The ports sample, so that the trace marks every gate with its REALTIME lines
# and a signal can land inside a gate; the installed logger's test reads a
# counting port.
export PORT_SIM_COUNT=off

# log [VAR=value...] -- ARGS...: runs the logger to its end; its status in CODE.
log() {
  local vars=()
  while [[ $1 != -- ]]; do vars+=("$1"); shift; done
  shift
  rm -f "$trace"
  CODE=0
  env "${vars[@]}" PORT_SIM_TRACE="$trace" "$logger" "$@" >"$out" 2>"$err" || CODE=$?
}

# start_log [VAR=value...] -- ARGS...: in the background, with the end signals
# at their default even where the shell ignores them for background jobs, or
# as env's options in SIGNAL_HANDLING set them.
start_log() {
  local vars=()
  while [[ $1 != -- ]]; do vars+=("$1"); shift; done
  shift
  rm -f "$trace"
  # shellcheck disable=SC2086 # the options are words of their own
  env ${SIGNAL_HANDLING:---default-signal=INT,QUIT,TERM,HUP} "${vars[@]}" PORT_SIM_TRACE="$trace" \
    "$logger" "$@" >"$out" 2>"$err" &
  METER_PID=$!
}

expect_one_release() {
  [[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 ]] ||
    fail "not exactly one release: $(cat "$trace")"
  [[ $(tail -n 4 "$trace") == "$release" ]] || fail "the trace does not end with the release: $(cat "$trace")"
}

# check_csv PORT HZ ROWS: standard output through Python's csv reader: the
# header, ROWS readings (any number when empty) of PORT, none above HZ + 1,
# every good one within 1 % of HZ or one count, and a precise value only beside
# a good one, within 0.01 Hz of HZ or its stated uncertainty.
check_csv() {
  python3 - "$out" "$1" "$2" "$3" <<'PYTHON' || fail "standard output: $(cat "$out")"
import csv, sys
path, port, hz, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
with open(path, newline="") as f:
    text = f.read()
assert text.endswith("\n") and "\r" not in text, "lines end in LF only"
lines = list(csv.reader(text.splitlines(keepends=True), strict=True))
assert lines[0] == ["time", "port", "hz", "method", "marked", "note", "frequency_hz", "uncertainty_hz"], lines[0]
readings = lines[1:]
assert rows == "" or len(readings) == int(rows), f"{len(readings)} readings, not {rows}"
for time, got_port, got_hz, method, marked, note, precise, within in readings:
    assert len(time) == 24 and time[10] == "T" and time.endswith("Z"), time
    assert got_port == port and method == "sampled", (got_port, method)
    assert marked in ("0", "1") and (marked == "1") == (note != ""), (marked, note)
    # Drawn in black, a sampled reading is within 1 % of the signal, or one count.
    assert int(got_hz) <= hz + 1 and (marked == "1" or abs(int(got_hz) - hz) <= max(1, hz / 100)), got_hz
    # A precise value only beside a good reading, and then near the signal.
    assert (precise == "") == (within == ""), (precise, within)
    assert precise == "" or (marked == "0" and abs(float(precise) - hz) <= max(0.01, float(within))), (precise, within)
PYTHON
}

gates_in_trace() {
  grep -c '^REALTIME 0 cts=' "$trace" 2>/dev/null || true
}

case_values() {
  log PORT_SIM_HZ_COM2=440 -- --count 3 --quiet
  [[ $CODE == 0 ]] || fail "--count 3: exit $CODE: $(cat "$err")"
  [[ ! -s $err ]] || fail "--quiet, yet on stderr: $(cat "$err")"
  check_csv COM2 440 3
  [[ $(head -n 1 "$trace") == "OPENCOM COM2,9600,N,8,1 -> 1" && $(gates_in_trace) == 3 ]] ||
    fail "not three gates on COM2: $(cat "$trace")"
  expect_one_release

  log PORT_SIM_HZ_COM1=50 -- --port=COM1 --count 2
  [[ $CODE == 0 ]] || fail "--port=COM1: exit $CODE: $(cat "$err")"
  check_csv COM1 50 2
  grep -q 'měří na COM1' "$err" && grep -q '^plostera-log: údaje: 2, platné: ' "$err" ||
    fail "no start line or summary: $(cat "$err")"
  expect_one_release
  log LC_ALL=en_US.UTF-8 PORT_SIM_HZ_COM1=50 -- --port=COM1 --count 2
  grep -q 'measuring on COM1' "$err" && grep -q '^plostera-log: 2 readings: ' "$err" ||
    fail "no English start line or summary: $(cat "$err")"
  check_csv COM1 50 2

  # COM2 busy: the window's start-up falls back to COM1, silently.
  log PORT_SIM_BUSY=COM2 PORT_SIM_HZ_COM1=50 -- --count 1 --quiet
  [[ $CODE == 0 && ! -s $err ]] || fail "fallback: exit $CODE: $(cat "$err")"
  check_csv COM1 50 1
  [[ $(head -n 1 "$trace") == "OPENCOM COM2,9600,N,8,1 -> 0" ]] || fail "COM2 not tried first: $(cat "$trace")"
  expect_one_release
  echo "ok: readings of COM2, COM1 and the fallback, one release each"
}

case_command_line() {
  log -- --version
  [[ $CODE == 0 && $(cat "$out") == "plostera-log (PLOSTERA) 1.00" ]] || fail "--version: $CODE $(cat "$out")"
  log -- --help
  [[ $CODE == 0 ]] && head -n 1 "$out" | grep -q '^Použití: plostera-log ' || fail "--help: $CODE $(cat "$out")"
  log LANG=en_US.UTF-8 -- --help
  [[ $CODE == 0 ]] && head -n 1 "$out" | grep -q '^Usage: plostera-log ' || fail "English --help: $CODE $(cat "$out")"
  local wrong
  for wrong in --bogus -h extra --port=COM3 --count=0 --count=-1 --count=2x --count= --quiet=1 \
               --port --count --Port=COM1; do
    log -- "$wrong"
    [[ $CODE == 2 && ! -s $out ]] || fail "$wrong: exit $CODE, stdout '$(cat "$out")'"
    head -n 1 "$err" | grep -qF -- "${wrong%%=*}" || fail "$wrong is not named: $(head -n 1 "$err")"
  done
  # An answer that cannot be written is no answer.
  local answer
  for answer in --help --version; do
    CODE=0
    env PORT_SIM_TRACE="$trace" "$logger" "$answer" >/dev/full 2>"$err" || CODE=$?
    [[ $CODE == 1 ]] && grep -q '^plostera-log: standardní výstup: No space left on device$' "$err" ||
      fail "$answer to a full device: exit $CODE: $(cat "$err")"
  done
  log -- --count 1 --help --bogus
  [[ $CODE == 2 ]] || fail "a wrong argument beside --help: exit $CODE"
  [[ ! -e $trace ]] || fail "the Port library was called: $(cat "$trace")"
  echo "ok: --help, --version and each wrong argument, no port touched"
}

case_port_fails() {
  log PORT_SIM_BUSY=COM1,COM2 --
  [[ $CODE == 1 && ! -s $out ]] || fail "no port: exit $CODE, stdout '$(cat "$out")'"
  grep -q '^plostera-log: COM NENALEZEN$' "$err" && grep -q 'PORT_SIM_BUSY' "$err" ||
    fail "no reason on stderr: $(cat "$err")"
  expect_one_release
  log PORT_SIM_BUSY=COM2 -- --port COM2 --quiet
  [[ $CODE == 1 ]] && grep -q '^plostera-log: COM2 OBSAZEN$' "$err" || fail "busy COM2: $CODE $(cat "$err")"
  log LANG=en_US.UTF-8 PORT_SIM_BUSY=COM2 -- --port COM2 --quiet
  [[ $CODE == 1 ]] && grep -q '^plostera-log: COM2 BUSY$' "$err" || fail "busy COM2 in English: $CODE $(cat "$err")"
  ! grep -q 'OPENCOM COM1' "$trace" || fail "--port COM2 fell back to COM1: $(cat "$trace")"
  expect_one_release
  echo "ok: a port that does not open is explained, exit 1, one release"
}

# One run ending by $signal at the moment $when; 0 when the signal came at
# that moment, 3 when it came late (run_thrice tries again).
run_once() {
  start_log PORT_SIM_HZ_COM2=440 -- --quiet
  if [[ $when == idle ]]; then
    wait_for 20 bash -c "[[ \$(tail -n 1 '$trace' 2>/dev/null) == 'REALTIME 0 cts='* ]]" ||
      fail "no gate ended: $(cat "$trace")"
  else
    wait_for 20 bash -c "[[ \$(tail -n 1 '$trace' 2>/dev/null) == TIMEINIT ]]" || fail "no gate began: $(cat "$trace")"
  fi
  kill -s "$signal" "$METER_PID"
  wait_meter_end 10
  [[ $METER_CODE == $((128 + $(kill -l "$signal"))) ]] || fail "exit $METER_CODE after SIG$signal: $(cat "$err")"
  expect_one_release
  check_csv COM2 440 ""
  local before
  before=$(tail -n 5 "$trace" | head -n 1)
  if [[ $when == idle && $before == 'REALTIME 0 cts='* || $when == gate && $before == TIMEINIT ]]; then
    echo "ok: SIG$signal $when, one release, exit $METER_CODE"
    return 0
  fi
  echo "late: SIG$signal reached the logger after the moment; running again"
  return 3
}

case_signal() {
  run_thrice "SIG$signal never reached the logger $when"
}

case_nohup() {
  SIGNAL_HANDLING="--default-signal=INT,TERM --ignore-signal=HUP" start_log PORT_SIM_HZ_COM2=440 -- --quiet
  wait_for 20 bash -c "[[ \$(tail -n 1 '$trace' 2>/dev/null) == 'REALTIME 0 cts='* ]]" || fail "no gate ended"
  kill -s HUP "$METER_PID"
  local gates
  gates=$(gates_in_trace)
  wait_for 10 bash -c "(( \$(grep -c '^REALTIME 0 cts=' '$trace') > $gates ))" ||
    fail "no gate after an ignored SIGHUP: $(cat "$trace")"
  kill -s TERM "$METER_PID"
  wait_meter_end 10
  [[ $METER_CODE == 143 ]] || fail "exit $METER_CODE after SIGTERM"
  expect_one_release
  echo "ok: SIGHUP ignored from the start stays ignored; SIGTERM then ends it"
}

case_pipe() {
  rm -f "$trace"
  local codes=(0 0)
  env PORT_SIM_TRACE="$trace" "$logger" --quiet 2>"$err" | head -n 2 >"$out" || codes=("${PIPESTATUS[@]}")
  [[ ${codes[0]} == 141 ]] || fail "exit ${codes[0]} when the reader went away: $(cat "$err")"
  [[ $(wc -l <"$out") == 2 ]] || fail "head did not get two lines: $(cat "$out")"
  expect_one_release
  echo "ok: the reader went away: one release, ended by SIGPIPE"
}

# With a standard descriptor closed, the port (here its trace) must not take
# its number: nothing the logger writes may reach it. A closed standard output
# cannot take the readings: exit 1 with the reason, one release.
case_descriptors() {
  local closed
  for closed in 0 1 2; do
    rm -f "$trace" "$out" "$err"
    CODE=0
    case $closed in
      0) env PORT_SIM_HZ_COM2=440 PORT_SIM_TRACE="$trace" "$logger" --port COM2 --count 1 <&- >"$out" 2>"$err" || CODE=$? ;;
      1) env PORT_SIM_HZ_COM2=440 PORT_SIM_TRACE="$trace" "$logger" --port COM2 --count 1 >&- 2>"$err" || CODE=$? ;;
      2) env PORT_SIM_HZ_COM2=440 PORT_SIM_TRACE="$trace" "$logger" --port COM2 --count 1 >"$out" 2>&- || CODE=$? ;;
    esac
    ! grep -v '^[A-Z]\+\( \|$\)' "$trace" || fail "descriptor $closed closed: the trace got the above"
    expect_one_release
    case $closed in
      1)
        [[ $CODE == 1 ]] || fail "standard output closed: exit $CODE"
        grep -q '^plostera-log: standardní výstup: Bad file descriptor$' "$err" ||
          fail "standard output closed: no reason: $(cat "$err")"
        ;;
      *)
        [[ $CODE == 0 ]] || fail "descriptor $closed closed: exit $CODE"
        check_csv COM2 440 1
        ;;
    esac
  done
  echo "ok: closed standard descriptors stay off the port; no standard output, exit 1"
}

case $case in
  values) case_values ;;
  descriptors) case_descriptors ;;
  command-line) case_command_line ;;
  port-fails) case_port_fails ;;
  nohup) case_nohup ;;
  pipe) case_pipe ;;
  signal:*:*)
    IFS=: read -r _ signal when <<<"$case"
    case_signal
    ;;
  *) fail "unknown case $case" ;;
esac
