#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# on_small_tmpfs.sh SIZE COMMAND...: runs the command with PLOSTERA_SMALL_TMPFS
# naming an empty tmpfs of SIZE (as mount's size= takes it) that only it sees:
# a file system that fills up. Where no private mount can be made (not root),
# the command runs without the variable and its tests that need one skip.
set -euo pipefail
size=$1
shift
if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null; then
  exec "$@"
fi
dir=$(mktemp -d /tmp/plostera-small-tmpfs.XXXXXX)
code=0
unshare -m bash -c 'mount -t tmpfs -o size="$1" plostera-small "$2" && shift 2 && exec "$@"' \
  on_small_tmpfs "$size" "$dir" env PLOSTERA_SMALL_TMPFS="$dir" "$@" || code=$?
rmdir "$dir"
exit "$code"
