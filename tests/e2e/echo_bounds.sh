#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What plostera-log echoes of texts from outside (a library's report of a
# variable, an argument): bounded and with its control characters escaped,
# so that a standard error pipe that nobody reads never holds the start up
# and no escape sequence reaches the user's terminal.
#
# (A value of 120 KB: one variable or argument may hold at most 128 KiB.)
#
# usage: echo_bounds.sh PLOSTERA_LOG_DEMO
set -euo pipefail
source "$(dirname "$0")/lib.sh"
logger=$1
err=$E2E_TMP/err
unset DISPLAY WAYLAND_DISPLAY
export PORT_COM1=/nonexistent/a PORT_COM2=/nonexistent/b
hostile=$'\e]0;retitled\a\e[2J'$(head -c 120000 /dev/zero | tr '\0' x)

# A variable the simulated library reports, an unknown argument.
PORT_SIM_HZ_COM2="$hostile" "$logger" --count 1 --quiet >/dev/null 2>"$err" || fail "the run: $(head -c 300 "$err")"
size=$(stat -c %s "$err")
((size < 8192)) || fail "$size bytes echoed on standard error"
! grep -q $'\e' "$err" || fail "an escape character reached standard error"
grep -q '\\x1b]0;retitled' "$err" || fail "the value is not shown escaped: $(head -c 300 "$err")"
code=0
"$logger" "--$hostile" >/dev/null 2>"$err" || code=$?
[[ $code == 2 ]] || fail "an unknown argument: exit $code"
size=$(stat -c %s "$err")
((size < 8192)) && ! grep -q $'\e' "$err" || fail "the argument echoed raw: $size bytes"

# Standard error a pipe whose reader never reads: the start does not wait on it.
mkfifo "$E2E_TMP/never-read"
exec 3<>"$E2E_TMP/never-read" # held open, never read
start=$SECONDS
PORT_SIM_HZ_COM2="$hostile" PORT_SIM_TRACE="/nonexistent/$hostile" timeout 20 "$logger" --count 2 >/dev/null \
  2>"$E2E_TMP/never-read" || fail "the run ended with $? on a pipe nobody reads"
((SECONDS - start < 15)) || fail "the run took $((SECONDS - start)) s"
exec 3>&-
echo "echo_bounds: ok"
