#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window in each language, rendered by the program's own set-up: under a
# Czech, C or POSIX locale it is pixel for pixel the window as it was before
# its texts became translatable (golden/pelmora.png); under an English locale
# only the end button differs. LC_ALL wins over LANG, as everywhere.
#
# golden/pelmora.png is this machine kind's rendering (Debian 12's Qt and
# fonts); after a change of the form on purpose, write it anew with
#   LC_ALL=C QT_QPA_PLATFORM=offscreen build/bin/pelmora_grab tests/ui/golden/pelmora.png
#
# usage: window_languages.sh PELMORA_GRAB GOLDEN.png
set -euo pipefail
grab=$1 golden=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# render NAME VAR=value...: the window under that environment, in $work/NAME.png.
render() {
  local name=$1
  shift
  env -u LC_ALL -u LC_MESSAGES -u LANG "$@" QT_QPA_PLATFORM=offscreen "$grab" "$work/$name.png" 2>"$work/$name.err" ||
    fail "$name: the window was not rendered: $(cat "$work/$name.err")"
}

# differing A B: the number of pixels that differ.
differing() {
  compare -metric AE "$1" "$2" null: 2>&1 || true
}

for locale in cs_CZ.UTF-8 C C.UTF-8 POSIX; do
  render "$locale" LANG="$locale"
  [[ $(differing "$golden" "$work/$locale.png") == 0 ]] ||
    fail "under LANG=$locale the window differs from the golden one in $(differing "$golden" "$work/$locale.png") pixels"
done
render lc-all-wins LC_ALL=C LANG=en_US.UTF-8
[[ $(differing "$golden" "$work/lc-all-wins.png") == 0 ]] || fail "LC_ALL=C did not win over LANG=en_US.UTF-8"

render english LANG=en_US.UTF-8
[[ $(differing "$golden" "$work/english.png") != 0 ]] || fail "under LANG=en_US.UTF-8 the window is the Czech one"
# Command1: 1920, 1800, 1815 x 495 twips = 128, 120, 121 x 33 pixels.
button='rectangle 128,120 248,152'
convert "$golden" -fill magenta -draw "$button" "$work/golden-masked.png"
convert "$work/english.png" -fill magenta -draw "$button" "$work/english-masked.png"
[[ $(differing "$work/golden-masked.png" "$work/english-masked.png") == 0 ]] ||
  fail "under LANG=en_US.UTF-8 more than the end button changed"
echo "ok: Czech, C, C.UTF-8 and POSIX as before; English differs only in the end button"
