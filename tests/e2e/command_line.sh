#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --help and --version answer and exit 0, and a wrong argument prints the usage
# on stderr and exits 2, all without a display, a window or the Port library:
# the simulated library's trace stays unwritten. Qt's own options still pass,
# before ours and as the way to run the meter on another platform.
#
# usage: command_line.sh PLOSTERA SIM_DIR VERSION
set -euo pipefail
program=$1 sim=$2 version=$3
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

trace=$work/trace
# No display and the X11 platform: anything that reached for the screen would fail.
meter() {
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LD_LIBRARY_PATH="$sim" PORT_SIM_TRACE="$trace" \
    "$program" "$@" >"$work/out" 2>"$work/err"
}

# expect STATUS STREAM PATTERN ARGS...: the exit status, and the first line of
# STREAM (out or err) matching PATTERN while the other stream stays empty.
expect() {
  local status=$1 stream=$2 pattern=$3 got=0
  shift 3
  meter "$@" || got=$?
  local quiet=out
  [[ $stream == out ]] && quiet=err
  [[ $got == "$status" ]] || fail "plostera $*: exit $got, not $status: $(cat "$work/err")"
  head -n 1 "$work/$stream" | grep -qx -- "$pattern" || fail "plostera $*: $stream is '$(cat "$work/$stream")'"
  [[ ! -s $work/$quiet ]] || fail "plostera $*: unexpected on std$quiet: $(cat "$work/$quiet")"
  [[ ! -e $trace ]] || fail "plostera $*: the Port library was called: $(cat "$trace")"
}

expect 0 out "PLOSTERA $version" --version
[[ $(wc -l <"$work/out") == 1 ]] || fail "--version prints more than its line: $(cat "$work/out")"
expect 0 out 'Usage: plostera .*' --help
expect 0 out "PLOSTERA $version" -platform offscreen --version
expect 0 out "PLOSTERA $version" --style=Fusion --version
usage='Usage: plostera .*'
for wrong in --bogus -h -v extra --help=1 --Version -platform -; do
  expect 2 err "$usage" $wrong
done
expect 2 err "$usage" --version extra
expect 2 err "$usage" --style Fusion extra

# Without arguments of ours the meter runs as ever; Qt's -platform takes the
# place of the display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_LIBRARY_PATH="$sim" PORT_SIM_TRACE="$trace" \
  "$program" -platform offscreen >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 100); do
  grep -q '^OPENCOM' "$trace" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "plostera -platform offscreen ended: $(cat "$work/err")"
  sleep 0.1
done
head -n 1 "$trace" | grep -qx 'OPENCOM COM2,9600,N,8,1 -> 1' || fail "no start-up under -platform offscreen: $(cat "$trace" 2>/dev/null)"
echo "ok: --version, --help and misuse touch no port; Qt's options pass"
