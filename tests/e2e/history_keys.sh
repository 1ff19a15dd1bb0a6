#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The reading's context menu and Ctrl+C in the real program on a real X
# server, from the keyboard alone: Ctrl+C puts the reading on the X
# clipboard as plain text; the menu key and Shift+F10 each open one menu and
# nothing else (the X11 platform turns the menu key into a context menu
# request of its own as well), Escape closes it, Down and Return open the
# history window, and Escape closes that; a right click on the reading opens
# the menu too. Last, the main window closed while the history is open ends
# the program, with one release.
#
# usage: history_keys.sh PLOSTERA SIM_LIBRARY_DIR X11_CLIPBOARD X11_CLOSE_REQUEST
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2 clipboard=$3 close_request=$4
trace=$E2E_TMP/trace

start_xvfb
# A steady line reads 0 in every gate and is never marked, however busy the
# machine: one known reading, and one that differs from the "Hz" shown before
# the first gate.
# The port samples, so that the trace marks each gate with its REALTIME lines.
start_meter "$plostera" LD_LIBRARY_PATH="$sim_dir" PORT_SIM_TRACE="$trace" PORT_SIM_HZ_COM2=high PORT_SIM_COUNT=off
wait_for 20 has_window "k.k. TRAMILOK" || fail "the window did not appear: $(cat "$E2E_TMP/meter.err")"
window=$(window_id "k.k. TRAMILOK")
xdotool windowfocus --sync "$window"
wait_for 20 grep -q '^REALTIME 0' "$trace" || fail "no gate ended: $(cat "$trace")"

# The meter's visible windows: its main window, and whatever it has opened.
shown_windows() {
  xdotool search --onlyvisible --pid "$METER_PID" 2>/dev/null | wc -l
}
windows_shown_are() {
  [[ $(shown_windows) == "$1" ]]
}

copied=
copies_the_reading() {
  xdotool key --clearmodifiers ctrl+c
  sleep 0.1
  copied=$("$clipboard" 2>/dev/null) || return 1
  [[ $copied == "0 Hz" ]]
}
wait_for 10 copies_the_reading || fail "Ctrl+C left '$copied' on the clipboard, not '0 Hz'"
echo "ok: Ctrl+C copied '$copied'"

alone=$(shown_windows)
for key in Menu shift+F10; do
  xdotool key --clearmodifiers "$key"
  wait_for 5 windows_shown_are $((alone + 1)) || fail "$key: $(shown_windows) windows shown, not $((alone + 1))"
  # Another popup from the platform's own request would show by now.
  sleep 0.5
  windows_shown_are $((alone + 1)) || fail "$key opened $(($(shown_windows) - alone)) menus"
  xdotool key Escape
  wait_for 5 windows_shown_are "$alone" || fail "Escape did not close the menu opened by $key"
  echo "ok: $key opens one menu, Escape closes it"
done

xdotool key --clearmodifiers shift+F10
wait_for 5 windows_shown_are $((alone + 1)) || fail "no menu for Shift+F10"
xdotool key Down Return
wait_for 10 has_window "Historie měření" || fail "Down and Return did not open the history window"
echo "ok: Shift+F10, Down, Return open the history window"

# A new window takes the keyboard focus a moment after it shows (longer
# under the sanitizers): Escape is pressed again until it lands there.
escape_closes_history() {
  xdotool key Escape
  wait_for 1 windows_shown_are "$alone"
}
wait_for 10 escape_closes_history || fail "Escape did not close the history window"

# Label1 sits at 96, 24 (193 x 49) in the window.
xdotool mousemove --window "$window" 150 40 click 3
wait_for 5 windows_shown_are $((alone + 1)) || fail "a right click on the reading opened no menu"
xdotool key Escape
wait_for 5 windows_shown_are "$alone" || fail "Escape did not close the menu of the right click"
echo "ok: Escape closes the history; a right click on the reading opens the menu"

xdotool key --clearmodifiers Menu
wait_for 5 windows_shown_are $((alone + 1)) || fail "no menu for the menu key"
xdotool key Down Return
wait_for 10 has_window "Historie měření" || fail "the history window did not open again"
"$close_request" "$window"
wait_meter_end 10
[[ $METER_CODE == 0 ]] || fail "exit $METER_CODE after the main window closed: $(cat "$E2E_TMP/meter.err")"
# A close inside a gate releases at once; that gate's own end may follow.
[[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 &&
  $(grep -v '^REALTIME 0 cts=' "$trace" | tail -n 1) == CLOSECOM ]] ||
  fail "not one release at the end: $(cat "$trace")"
echo "ok: closing the main window with the history open ends the program, one release"
