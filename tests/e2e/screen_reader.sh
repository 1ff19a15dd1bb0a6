#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The meter as a screen reader meets it, through AT-SPI: on a private X server
# and a private session bus with its own accessibility bus, a client
# (screen_reader.py, pyatspi) finds the window as a frame named "PLOSTERA",
# reads the reading and its mark, presses the port buttons and "Konec
# měření", and the meter ends with one release.
#
# usage: screen_reader.sh PLOSTERA SIM_LIBRARY_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
plostera=$1 sim_dir=$2
# Debian's pyatspi belongs to Debian's own Python.
python=/usr/bin/python3
"$python" -c 'import pyatspi' 2>/dev/null || fail "no pyatspi for $python (python3-pyatspi)"
[[ -x /usr/libexec/at-spi-bus-launcher ]] || fail "no AT-SPI bus launcher (at-spi2-core)"

start_xvfb
code=0
# dbus-run-session ends the session bus, and with it the accessibility bus,
# when the client is done.
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  exec "$0" "$@"' "$python" "$(dirname "$0")/screen_reader.py" "$plostera" "$sim_dir" "$E2E_TMP" \
  2>"$E2E_TMP/session.err" || code=$?
((code == 0)) || fail "the screen reader's view (exit $code): $(grep -v 'dbus-daemon\|SpiRegistry' "$E2E_TMP/session.err")"
