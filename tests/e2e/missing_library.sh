#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a Port library the meter says so on stderr and in an error box
# captioned "PLOSTERA", shows no main window, and exits with code 1 (its own
# code for this, not a crash) once the box is dismissed. What it says names
# the library, where it was looked for and how the demo finds the simulated
# one, in the user's language.
#
# The program is copied to a folder of its own so that its run path
# ($ORIGIN/../lib/plostera) leads nowhere, and LD_LIBRARY_PATH names an empty
# folder: no libport.so.1 can be found. Its translations go with it, in
# share/ beside bin/, as in the build and the installed tree.
#
# usage: missing_library.sh PLOSTERA
set -euo pipefail
source "$(dirname "$0")/lib.sh"
mkdir -p "$E2E_TMP/bin" "$E2E_TMP/empty"
cp "$1" "$E2E_TMP/bin/plostera"
cp -r "$(dirname "$1")/../share" "$E2E_TMP/share"

start_xvfb
for language in C.UTF-8 en_US.UTF-8; do
  case $language in
    en*) says=('The Port library libport.so.1 could not be loaded' 'LD_LIBRARY_PATH'
               "its own folder $E2E_TMP/lib/plostera" "plostera-demo: it finds the simulated library in $E2E_TMP/lib/plostera/sim") ;;
    *) says=('Knihovnu Port libport.so.1 se nepodařilo načíst' 'LD_LIBRARY_PATH'
             "ve své složce $E2E_TMP/lib/plostera" "plostera-demo: ta najde simulovanou knihovnu v $E2E_TMP/lib/plostera/sim") ;;
  esac
  start_meter "$E2E_TMP/bin/plostera" LD_LIBRARY_PATH="$E2E_TMP/empty" LANG="$language" LC_ALL= LC_MESSAGES=
  wait_for 20 has_window PLOSTERA || fail "no error box: $(cat "$E2E_TMP/meter.err") $(xvfb_state)"
  has_window "k.k. TRAMILOK" && fail "the main window appeared"
  for part in "${says[@]}"; do
    grep -qF "$part" "$E2E_TMP/meter.err" || fail "$language: stderr does not say '$part': $(cat "$E2E_TMP/meter.err")"
  done

  box=$(window_id PLOSTERA)
  xdotool windowfocus --sync "$box" key Return
  wait_meter_end 10
  [[ $METER_CODE == 1 ]] || fail "exit code $METER_CODE: $(cat "$E2E_TMP/meter.err")"
  echo "ok ($language): exit code $METER_CODE, stderr: $(cat "$E2E_TMP/meter.err")"
done
