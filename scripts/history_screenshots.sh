#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the history window under a private Xvfb display: light and dark,
# 400x300 and 1200x800, one port, two ports, two ports three decades apart
# (440 Hz and 100 kHz), marked readings, a day of a count's +-1, a gap
# between two runs and the read-out under the pointer, into a folder
# (the record of readings goes to a scratch folder, never the user's).
# Usage: scripts/history_screenshots.sh [build-dir] [output-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-build/history-screenshots}
mkdir -p "$out"
work=$(mktemp -d)
xvfb=
cleanup() {
  local status=$?
  [[ -n $xvfb ]] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb 1600x1000x24
export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME=$work/data PORT_COM1=/nonexistent/a PORT_COM2=/nonexistent/b

for theme in light dark; do
  for size in 400x300 1200x800; do
    for scene in one two decades marked day gap hover; do
      file=$out/history-$scene-$theme-$size.png
      "$build/bin/history_grab" "$file" "${size%x*}" "${size#*x}" "$scene" "$theme"
      echo "wrote $file"
    done
  done
done
