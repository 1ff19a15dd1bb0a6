# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the end-to-end scripts: a private X server, the meter started on
# it, and ways to look at what the meter shows. Source it; set -euo pipefail
# is the caller's.

E2E_TMP=$(mktemp -d /tmp/plostera-e2e.XXXXXX)
# The record of readings of every program started here goes to this run's
# own data folder, never into the home of whoever runs the test.
export XDG_DATA_HOME="$E2E_TMP/data"
XVFB_PID=""
METER_PID=""

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cleanup() {
  if [[ -n $METER_PID ]] && kill -0 "$METER_PID" 2>/dev/null; then
    kill "$METER_PID" 2>/dev/null || true
    wait "$METER_PID" 2>/dev/null || true
  fi
  if [[ -n $XVFB_PID ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$E2E_TMP"
}
trap cleanup EXIT

# Two busy processes beside the meter (sh loops), started and ended by PID.
BUSY_PIDS=()
start_busy() {
  for _ in 1 2; do
    sh -c 'while :; do :; done' &
    BUSY_PIDS+=($!)
  done
}
stop_busy() {
  for pid in "${BUSY_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  BUSY_PIDS=()
}

# run_thrice WHAT: runs the caller's run_once ATTEMPT up to three times. An
# end that the machine delivered too late for the moment under test (run_once
# returns 3) is tried again; any other failure ends the script at once.
run_thrice() {
  local attempt result
  for attempt in 1 2 3; do
    result=0
    run_once "$attempt" || result=$?
    ((result == 0)) && return 0
  done
  fail "$1 in three runs"
}

# wait_for SECONDS COMMAND...: polls the command until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}

# Starts Xvfb on a display no one uses (it picks one and says which) and
# exports DISPLAY. -noreset: by default the server resets whenever its last
# client leaves (each xdotool poll), and a reset drops any client still in its
# connection setup, so the meter starting at that moment could not connect.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$E2E_TMP/display" 2>"$E2E_TMP/xvfb.log" &
  XVFB_PID=$!
  wait_for 20 grep -q '^[0-9]\+$' "$E2E_TMP/display" || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$E2E_TMP/display")"
  wait_for 10 xdpyinfo >/dev/null 2>&1 || fail "no X server answers on $DISPLAY: $(xvfb_state)"
}

xvfb_state() {
  if kill -0 "$XVFB_PID" 2>/dev/null; then echo "Xvfb $XVFB_PID runs"; else echo "Xvfb $XVFB_PID has ended"; fi
  ls -l /tmp/.X11-unix/ 2>&1 | tr '\n' ' '
  cat "$E2E_TMP/xvfb.log"
}

# start_meter PLOSTERA [VAR=value...]: the meter in the background, its output
# in $E2E_TMP/meter.out and .err. SIGINT and SIGQUIT at their default, as for a program
# started in a terminal: a background job of this shell would ignore it.
start_meter() {
  local program=$1
  shift
  env --default-signal=INT,QUIT "$@" "$program" >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" &
  METER_PID=$!
}

# wait_meter_end SECONDS: waits for the meter to end; its exit code goes to
# METER_CODE.
wait_meter_end() {
  wait_for "$1" bash -c "! kill -0 $METER_PID 2>/dev/null" || fail "the meter is still running after $1 s"
  METER_CODE=0
  wait "$METER_PID" || METER_CODE=$?
  METER_PID=""
}

# window_id NAME: the id of the mapped window with that exact title, if any.
window_id() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

has_window() {
  [[ -n $(window_id "$1") ]]
}

# window_origin ID: "X Y" of the window's client area on the screen.
window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}

# click_in WINDOW_ID X Y: a left click at window-relative pixels.
click_in() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

trace_last() {
  [[ -s $1 ]] && tail -n 1 "$1"
}

# trace_ends_with FILE LINE: the trace's last line is LINE.
trace_ends_with() {
  [[ $(trace_last "$1") == "$2" ]]
}

# read_screen X Y WIDTH HEIGHT: the text in that screen rectangle, by OCR.
read_screen() {
  import -window root -crop "${3}x${4}+${1}+${2}" +repage "$E2E_TMP/region.png"
  # Larger and in pure black and white, the way tesseract reads best.
  convert "$E2E_TMP/region.png" -resize 300% -colorspace Gray -threshold 50% "$E2E_TMP/region-bw.png"
  tesseract "$E2E_TMP/region-bw.png" stdout --psm 7 2>/dev/null | tr -s ' \n' ' '
}
