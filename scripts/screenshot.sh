#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshot from the real program: the meter on the
# simulated signal source (COM2 at 440 Hz) under a private Xvfb display,
# captured once the second reading is shown.
# Usage: scripts/screenshot.sh [build-dir] [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
# The simulated library is the one meant here; should the serial one load in
# its place, it finds no device to drive.
export PORT_COM1=/nonexistent/plostera-com1 PORT_COM2=/nonexistent/plostera-com2
build=${1:-build}
out=${2:-docs/screenshot.png}
work=$(mktemp -d)
xvfb= meter=
cleanup() {
  local status=$?
  for pid in $meter $xvfb; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb 640x400x24

PORT_SIM_HZ_COM2=440 PORT_SIM_TRACE="$work/trace" "$build/bin/plostera-demo" &
meter=$!
window=$(timeout 10 xdotool search --sync --name '^k\.k\. TRAMILOK$' | head -n 1)
# The second reading, about 4 s in (where the ports sample, the first gate
# starts the kernel's real-time period and so loses its last 50 ms; see
# docs/performance.md): the second gate is over once the third has begun.
for _ in $(seq 1 80); do
  [[ $(grep -c '^TIMEINIT$' "$work/trace" 2>/dev/null) -ge 3 ]] && break
  sleep 0.1
done
sleep 0.1
import -window "$window" "$out"
echo "wrote $out"
