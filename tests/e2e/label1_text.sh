#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints what Label1 of the meter's window shows on $DISPLAY, read off the
# screen; prints nothing while there is no window.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
window=$(window_id "k.k. TRAMILOK")
[[ -n $window ]] || exit 0
read -r x y < <(window_origin "$window")
# Label1: 1440, 360, 2895 x 735 twips = 96, 24, 193 x 49 pixels.
read_screen $((x + 96)) $((y + 24)) 193 49
