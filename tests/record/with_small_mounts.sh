#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with_small_mounts.sh COMMAND...: runs the command with PLOSTERA_SMALL_TMPFS
# naming an empty 256 KiB tmpfs (a disk that fills up) and PLOSTERA_READONLY_DIR
# a read-only one, both seen by the command only. Where no private mount can
# be made (not root), the command runs without them and its tests that need
# one skip or fall back.
set -euo pipefail
if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null; then
  exec "$@"
fi
small=$(mktemp -d /tmp/plostera-record-small.XXXXXX)
readonly_dir=$(mktemp -d /tmp/plostera-record-ro.XXXXXX)
code=0
unshare -m bash -c 'mount -t tmpfs -o size=256k plostera-small "$1" &&
  mount -t tmpfs -o ro,size=64k plostera-ro "$2" && shift 2 && exec "$@"' \
  with_small_mounts "$small" "$readonly_dir" \
  env PLOSTERA_SMALL_TMPFS="$small" PLOSTERA_READONLY_DIR="$readonly_dir" "$@" || code=$?
rmdir "$small" "$readonly_dir"
exit "$code"
