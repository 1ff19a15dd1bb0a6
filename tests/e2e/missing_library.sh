#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a Port library the meter says so on stderr and in an error box
# captioned "PLOSTERA", shows no main window, and exits with code 1 (its own
# code for this, not a crash) once the box is dismissed.
#
# The program is copied to a folder of its own so that its run path
# ($ORIGIN/../lib/plostera) leads nowhere, and LD_LIBRARY_PATH names an empty
# folder: no libport.so.1 can be found.
#
# usage: missing_library.sh PLOSTERA
set -euo pipefail
source "$(dirname "$0")/lib.sh"
mkdir -p "$E2E_TMP/bin" "$E2E_TMP/empty"
cp "$1" "$E2E_TMP/bin/plostera"

start_xvfb
start_meter "$E2E_TMP/bin/plostera" LD_LIBRARY_PATH="$E2E_TMP/empty"
wait_for 20 has_window PLOSTERA || fail "no error box: $(cat "$E2E_TMP/meter.err") $(xvfb_state)"
has_window "k.k. TRAMILOK" && fail "the main window appeared"
grep -q 'libport.so.1' "$E2E_TMP/meter.err" || fail "stderr does not name the library: $(cat "$E2E_TMP/meter.err")"

box=$(window_id PLOSTERA)
xdotool windowfocus --sync "$box" key Return
wait_meter_end 10
[[ $METER_CODE == 1 ]] || fail "exit code $METER_CODE: $(cat "$E2E_TMP/meter.err")"
echo "ok: exit code $METER_CODE, stderr: $(cat "$E2E_TMP/meter.err")"
