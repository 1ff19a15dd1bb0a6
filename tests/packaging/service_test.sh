#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The service plostera-log@.service: systemd's own checks of the unit as
# installed (an instance, with its program at the build tree's path),
# its exposure under systemd-analyze security, and the command lines of two
# instances, plostera-log@COM1 and @COM2, run side by side as systemd would
# run them, on the simulated signal: each serves on its own port and keeps
# its own record, a third on a taken port stops for good, and an end by a
# signal releases each port once and leaves each record whole in its file.
# Usage: service_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
unit=$source_dir/packaging/plostera-log@.service
work=$(mktemp -d)
pid=""
trap '[[ -n $pid ]] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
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
               StandardError=journal 'StateDirectory=plostera-log-%i'; do
  grep -qx -- "$setting" "$unit" || fail "the unit lacks $setting"
done

# The instances' command lines as systemd runs them: %i expanded, %S (the
# state folders' root, /var/lib) a folder of the test's, the options from the
# unit's own Environment= split into words. Each instance keeps its record in
# its StateDirectory= and listens on its own port by default.
state_root=$work/state
state_directory=$(sed -n 's/^StateDirectory=//p' "$unit")
[[ $state_directory == *%i* ]] || fail "StateDirectory=$state_directory is not the instance's own"
options=$(sed -n 's/^Environment="PLOSTERA_LOG_OPTIONS=\(.*\)"$/\1/p' "$unit")
[[ -n $options ]] || fail "no default PLOSTERA_LOG_OPTIONS in the unit"
prevented=$(sed -n 's/^RestartPreventExitStatus=//p' "$unit")
[[ -n $prevented ]] || fail "the unit has no RestartPreventExitStatus="

# instance_command COMn: the command line of plostera-log@COMn, in `command`.
instance_command() {
  local line
  line=$(sed -n 's/^ExecStart=//p' "$work/plostera-log@.service")
  line=${line//%i/$1}
  line=${line//%S/$state_root}
  line=${line//\$PLOSTERA_LOG_OPTIONS/$options}
  read -r -a command <<<"$line"
  [[ ${command[0]} == "$build/bin/plostera-log" && ${command[*]} == *"--port $1"* ]] ||
    fail "ExecStart: ${command[*]}"
  local record=$state_root/${state_directory//%i/$1}/readings.sqlite
  [[ ${command[*]} == *"--record $record"* ]] || fail "$1's record is not in its state folder: ${command[*]}"
}

# Each instance beside the other on the simulated signal, as systemd starts
# them: its state folder made (0700, as for DynamicUser=), quiet, the CSV
# kept here only to count the readings.
declare -A pids ports
ports=([COM1]=9721 [COM2]=9722)
for port in "${ports[@]}"; do
  ! curl -s -o /dev/null "http://127.0.0.1:$port/" || fail "port $port is in use before the test"
done
for com in COM1 COM2; do
  instance_command "$com"
  mkdir -p -m 0700 "$state_root/${state_directory//%i/$com}"
  # systemd starts a service with every signal at its default (a background
  # job of a script ignores SIGINT).
  env --default-signal=INT,TERM LD_LIBRARY_PATH="$build/lib/plostera/sim" PORT_SIM_HZ_COM1=50 PORT_SIM_HZ_COM2=440 \
    PORT_SIM_TRACE="$work/trace.$com" "${command[@]}" >"$work/csv.$com" 2>"$work/err.$com" &
  pids[$com]=$!
  pid="${pids[*]}"
done
for com in COM1 COM2; do
  for _ in $(seq 100); do
    grep -q "^OPENCOM $com" "$work/trace.$com" 2>/dev/null &&
      curl -sf -o "$work/metrics.$com" "http://127.0.0.1:${ports[$com]}/metrics" && break
    sleep 0.1
  done
  grep -q "^plostera_gates_total{port=\"$com\"" "$work/metrics.$com" 2>/dev/null ||
    fail "plostera-log@$com does not serve on ${ports[$com]}: $(cat "$work/err.$com")"
done

# A third logger on COM1's address: the bind fails for good, with the status
# the unit does not restart on, and says why.
instance_command COM1
code=0
env LD_LIBRARY_PATH="$build/lib/plostera/sim" "${command[@]}" \
  >/dev/null 2>"$work/err.third" || code=$?
[[ $code == "$prevented" ]] ||
  fail "a taken address: exit $code, not $prevented (RestartPreventExitStatus=): $(cat "$work/err.third")"
grep -q -- '--listen 127.0.0.1:9721: .*Address already in use' "$work/err.third" ||
  fail "a taken address is not told: $(cat "$work/err.third")"

# Some gates, then ended as systemd stops them (SIGTERM), and by SIGINT.
for _ in $(seq 100); do
  (($(wc -l <"$work/csv.COM1") >= 4 && $(wc -l <"$work/csv.COM2") >= 4)) && break
  sleep 0.1
done
declare -A signals=([COM1]=TERM [COM2]=INT) expected=([COM1]=143 [COM2]=130)
for com in COM1 COM2; do
  kill -s "${signals[$com]}" "${pids[$com]}"
done
for com in COM1 COM2; do
  code=0
  wait "${pids[$com]}" || code=$?
  [[ $code == "${expected[$com]}" ]] ||
    fail "$com: exit $code after SIG${signals[$com]}: $(cat "$work/err.$com")"
  [[ ! -s $work/err.$com ]] || fail "$com said on stderr: $(cat "$work/err.$com")"
  [[ $(grep -c '^DTR 0$' "$work/trace.$com") == 1 && $(grep -c '^CLOSECOM$' "$work/trace.$com") == 1 ]] ||
    fail "$com: not exactly one release: $(cat "$work/trace.$com")"
  [[ $(tail -n 1 "$work/trace.$com") == CLOSECOM ]] || fail "$com: the trace does not end with the release"
done
pid=""

# Each record whole in its own file: a copy of the database file alone, its
# write-ahead log left behind, holds every reading of its instance and only
# those.
for com in COM1 COM2; do
  record=$state_root/${state_directory//%i/$com}/readings.sqlite
  [[ -s $record ]] || fail "$com kept no record"
  [[ ! -s $record-wal ]] || fail "$com left its readings in $record-wal ($(stat -c %s "$record-wal") bytes)"
  mkdir "$work/copy.$com"
  cp "$record" "$work/copy.$com/"
  readings=$(($(wc -l <"$work/csv.$com") - 1))
  ((readings >= 3)) || fail "$com took $readings readings"
  kept=$(sqlite3 "$work/copy.$com/readings.sqlite" \
    "SELECT count(*), count(DISTINCT port), min(port) FROM reading WHERE program = 'plostera-log'") ||
    fail "$com: a copy of the file alone cannot be read"
  [[ $kept == "$readings|1|$com" ]] || fail "$com: the copy holds $kept, the CSV $readings readings of $com"
done
echo "ok: the unit verifies, exposure $exposure; two instances serve on 9721 and 9722, a taken address" \
  "stops with status $prevented, and each record is whole in its own file after SIGTERM and SIGINT"
