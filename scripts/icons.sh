#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the program's icon (ui/resources/plostera.svg) into the PNG sizes
# that the desktop's icon theme wants; the results are committed under
# packaging/icons/ so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
out=packaging/icons
mkdir -p "$out"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" ui/resources/plostera.svg -o "$out/plostera-$size.png"
done
ls -l "$out"
