#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with_xvfb.sh COMMAND...: runs the command on a private X server started for
# it, and stops the server afterwards. The command's exit code is kept.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
start_xvfb
code=0
"$@" || code=$?
exit "$code"
