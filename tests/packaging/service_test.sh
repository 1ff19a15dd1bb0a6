#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The service plostera-log@.service: systemd's own checks of the unit as
# installed (an instance, with its program at the build tree's path),
# its exposure under systemd-analyze security, and its command line run as
# systemd would run it for plostera-log@COM1, on the simulated signal: it
# serves, and SIGTERM (systemd's stop) releases the port once.
# Usage: service_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
unit=$source_dir/packaging/plostera-log@.service
work=$(mktemp -d)
pid=""
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The highest exposure systemd-analyze security may give it (0 to 10).
most_exposure=2.5

sed "s#/usr/bin/plostera-log#$build/bin/plostera-log#" "$unit" >"$work/plostera-log@.service"
ln -s plostera-log@.service "$work/plostera-log@COM1.service"
said=$(cd "$work" && systemd-analyze verify --man=no ./plostera-log@COM1.service 2>&1) ||
  fail "systemd-analyze verify: $said"
[[ -z $said ]] || fail "systemd-analyze verify has something to say: $said"

security=$(cd "$work" && systemd-analyze security --offline=true ./plostera-log@COM1.service 2>&1) || true
exposure=$(grep -o 'Overall exposure level for plostera-log@COM1.service: [0-9.]*' <<<"$security" | awk '{print $NF}')
[[ -n $exposure ]] || fail "no exposure figure: $security"
awk -v e="$exposure" -v most="$most_exposure" 'BEGIN { exit !(e <= most) }' ||
  fail "exposure $exposure above $most_exposure: $(grep '✗' <<<"$security")"
echo "exposure $exposure"

for setting in DynamicUser=yes SupplementaryGroups=dialout NoNewPrivileges=yes ProtectSystem=strict \
               PrivateTmp=yes DevicePolicy=closed 'DeviceAllow=char-ttyS rw' Restart=on-failure \
               StandardError=journal; do
  grep -qx -- "$setting" "$unit" || fail "the unit lacks $setting"
done

# ExecStart as systemd runs it for COM1: %i expanded, the options from the
# environment split into words, here on a port the system picks.
exec_start=$(sed -n 's/^ExecStart=//p' "$work/plostera-log@.service")
exec_start=${exec_start//%i/COM1}
PLOSTERA_LOG_OPTIONS="--listen 127.0.0.1:0"
exec_start=${exec_start//\$PLOSTERA_LOG_OPTIONS/$PLOSTERA_LOG_OPTIONS}
read -r -a command <<<"$exec_start"
[[ ${command[0]} == "$build/bin/plostera-log" && ${command[*]} == *"--port COM1"* ]] ||
  fail "ExecStart: ${command[*]}"
trace=$work/trace
# Quiet, as in the service: the port the system picked is read from the
# process's listening socket.
env LD_LIBRARY_PATH="$build/lib/plostera/sim" PORT_SIM_HZ_COM1=50 PORT_SIM_TRACE="$trace" \
  "${command[@]}" >/dev/null 2>"$work/err" &
pid=$!
# listening_port PID: the port of the process's listening TCP socket, from
# /proc (its socket inodes, then the kernel's table; state 0A is LISTEN).
listening_port() {
  local inodes
  inodes=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n' | paste -sd'|')
  [[ -n $inodes ]] || return 0
  local hex
  hex=$(awk -v inodes="^($inodes)\$" '$4 == "0A" && $10 ~ inodes {split($2, a, ":"); print a[2]}' \
    /proc/net/tcp /proc/net/tcp6 | head -n 1)
  [[ -z $hex ]] || echo $((16#$hex))
}
port=""
for _ in $(seq 100); do
  port=$(listening_port "$pid")
  [[ -n $port ]] && grep -q '^OPENCOM COM1' "$trace" 2>/dev/null && break
  sleep 0.1
done
[[ -n $port ]] || fail "the service's logger does not listen: $(cat "$work/err")"
curl -sf "http://127.0.0.1:$port/metrics" | grep -q '^plostera_build_info' || fail "no metrics on port $port"
sleep 3 # a few gates
kill -s TERM "$pid"
code=0
wait "$pid" || code=$?
pid=""
[[ $code == 143 ]] || fail "exit $code after SIGTERM (systemd counts only SIGTERM's end as clean): $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "said on stderr: $(cat "$work/err")"
[[ $(grep -c '^DTR 0$' "$trace") == 1 && $(grep -c '^CLOSECOM$' "$trace") == 1 ]] ||
  fail "not exactly one release: $(cat "$trace")"
[[ $(tail -n 1 "$trace") == CLOSECOM ]] || fail "the trace does not end with the release"
echo "ok: the unit verifies, exposure $exposure; its logger serves and SIGTERM releases the port once"
