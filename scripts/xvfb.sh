# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that draw the program. start_xvfb SCREEN starts a
# private Xvfb display of that size (no TCP; its files in $work), points
# DISPLAY at it and leaves its pid in $xvfb, for the caller's cleanup to end.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 50); do [[ -s $work/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
}
