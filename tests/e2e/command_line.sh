#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --help and --version answer and exit 0 (1, with the error, where the answer
# cannot be written); a wrong argument is named on
# stderr, with a hint to --help, and exits 2; without a display the meter says
# so in one line and exits 1. None of them needs a display, a window or the
# Port library: the simulated library's trace stays unwritten. The texts
# follow the user's language: English under an English locale, the program's
# own Czech under C.UTF-8. Qt's own options still pass, before ours and as the
# way to run the meter on another platform.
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
# A display no X server serves here.
absent=:7391
[[ ! -e /tmp/.X11-unix/X7391 ]] || fail "display $absent exists here"
# No display and the X11 platform: anything that reached for the screen would fail.
meter() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES LANG="$language" QT_QPA_PLATFORM=xcb \
    ${with_display:+DISPLAY="$with_display"} LD_LIBRARY_PATH="$sim" PORT_SIM_TRACE="$trace" "$program" "$@" \
    >"$work/out" 2>"$work/err"
}
with_display=

# expect STATUS STREAM LINES ARGS...: the exit status, and STREAM (out or err)
# beginning with LINES (patterns, one a line) while the other stream stays empty.
expect() {
  local status=$1 stream=$2 lines=$3 got=0
  shift 3
  meter "$@" || got=$?
  local quiet=out
  [[ $stream == out ]] && quiet=err
  [[ $got == "$status" ]] || fail "$language: plostera $*: exit $got, not $status: $(cat "$work/err")"
  local count
  count=$(wc -l <<<"$lines")
  head -n "$count" "$work/$stream" >"$work/head"
  paste -d '\n' - "$work/head" <<<"$lines" | while IFS= read -r pattern && IFS= read -r line; do
    grep -qx -- "$pattern" <<<"$line" || fail "$language: plostera $*: '$line' is not '$pattern'"
  done
  [[ $(wc -l <"$work/head") == "$count" ]] || fail "$language: plostera $*: $stream is '$(cat "$work/$stream")'"
  [[ ! -s $work/$quiet ]] || fail "$language: plostera $*: unexpected on std$quiet: $(cat "$work/$quiet")"
  [[ ! -e $trace ]] || fail "$language: plostera $*: the Port library was called: $(cat "$trace")"
}

# misuse_lines LANGUAGE KIND ARGUMENT: the two lines that name a wrong argument.
misuse_lines() {
  case $1:$2 in
    en*:unknown) printf "plostera: unknown option '%s'\n" "$3" ;;
    en*:value) printf "plostera: option '%s' needs a value\n" "$3" ;;
    en*:operand) printf "plostera: unexpected argument '%s'\n" "$3" ;;
    *:unknown) printf 'plostera: neznámý přepínač „%s“\n' "$3" ;;
    *:value) printf 'plostera: přepínači „%s“ chybí hodnota\n' "$3" ;;
    *:operand) printf 'plostera: nečekaný argument „%s“\n' "$3" ;;
  esac
  case $1 in
    en*) echo "Try 'plostera --help' for more information." ;;
    *) echo 'Nápovědu vypíše „plostera --help“.' ;;
  esac
}

for language in en_US.UTF-8 C.UTF-8; do
  case $language in
    en*) usage='Usage: plostera .*' no_display='plostera: no display found' ;;
    *) usage='Použití: plostera .*' no_display='plostera: žádný displej nenalezen' ;;
  esac
  expect 0 out "PLOSTERA $version" --version
  [[ $(wc -l <"$work/out") == 1 ]] || fail "--version prints more than its line: $(cat "$work/out")"
  expect 0 out "$usage" --help
  expect 0 out "PLOSTERA $version" -platform offscreen --version
  expect 0 out "PLOSTERA $version" --style=Fusion --version
  # An answer that cannot be written is no answer: said, exit 1.
  case $language in
    en*) unwritten='plostera: standard output: No space left on device' ;;
    *) unwritten='plostera: standardní výstup: No space left on device' ;;
  esac
  for answer in --help --version; do
    got=0
    env -u DISPLAY -u LC_ALL -u LC_MESSAGES LANG="$language" LD_LIBRARY_PATH="$sim" PORT_SIM_TRACE="$trace" \
      "$program" "$answer" >/dev/full 2>"$work/err" || got=$?
    [[ $got == 1 && $(cat "$work/err") == "$unwritten" ]] ||
      fail "$language: plostera $answer to a full device: exit $got: $(cat "$work/err")"
  done
  # Nor is one to a closed standard output.
  for answer in --help --version; do
    got=0
    env -u DISPLAY -u LC_ALL -u LC_MESSAGES LANG="$language" LD_LIBRARY_PATH="$sim" PORT_SIM_TRACE="$trace" \
      "$program" "$answer" >&- 2>"$work/err" || got=$?
    [[ $got == 1 && $(cat "$work/err") == "${unwritten%%: No space*}: Bad file descriptor" ]] ||
      fail "$language: plostera $answer to a closed standard output: exit $got: $(cat "$work/err")"
  done
  # The line is a regular expression: brackets and dots of an argument escaped.
  for wrong in unknown:--bogus unknown:-h unknown:-v operand:extra unknown:--help=1 unknown:--Version \
               value:-platform operand:-; do
    expect 2 err "$(misuse_lines "$language" "${wrong%%:*}" "${wrong#*:}" | sed 's/[].[*^$]/\\&/g')" "${wrong#*:}"
  done
  expect 2 err "$(misuse_lines "$language" operand extra)" --version extra
  expect 2 err "$(misuse_lines "$language" operand extra)" --style Fusion extra

  # No display where Qt would take X11: one line, exit 1, whichever way the
  # display is named or left unnamed.
  expect 1 err "$no_display (.*DISPLAY.*)"
  expect 1 err "$no_display .*$absent" -display "$absent"
  with_display=$absent expect 1 err "$no_display .*$absent"
done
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
