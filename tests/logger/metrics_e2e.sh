#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# plostera-log's metrics with the real engines, on the simulated signal and on
# loopback only. Each case starts the servers it needs (Prometheus,
# node_exporter) on free ports with a storage folder of its own, and ends them.
#
# usage: metrics_e2e.sh BIN_DIR FIXTURE CASE
#   CASE: counted | marked | no-port | timed | node-exporter | promtool
#         | textfile-fails | hostile | rises
set -euo pipefail
source "$(dirname "$0")/../e2e/lib.sh"
bin=$1 fixture=$2 case=$3
logger=$bin/plostera-log-demo
clients=$(dirname "$0")/metrics_clients.py
out=$E2E_TMP/out
err=$E2E_TMP/err
trace=$E2E_TMP/trace
unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy='*'
SERVER_PIDS=()

stop_servers() {
  for pid in "${SERVER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=()
}
trap 'stop_servers; stop_busy; cleanup' EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_logger [VAR=value...] -- ARGS...: the logger in the background,
# serving on a port the system picks; its URL in METRICS_URL.
start_logger() {
  local vars=()
  while [[ $1 != -- ]]; do vars+=("$1"); shift; done
  shift
  env --default-signal=INT,TERM,HUP "${vars[@]}" PORT_SIM_TRACE="$trace" "$logger" --listen 127.0.0.1:0 "$@" \
    >"$out" 2>"$err" &
  METER_PID=$!
  wait_for 10 grep -q 'metriky na http://' "$err" || fail "no metrics address: $(cat "$err")"
  METRICS_URL=$(grep -o 'http://[^ ]*' "$err")
}

# start_prometheus URL: Prometheus scraping URL every second; its address in
# PROMETHEUS.
start_prometheus() {
  local target=${1#http://}
  target=${target%%/*}
  local port
  port=$(free_port)
  cat >"$E2E_TMP/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: plostera
    static_configs:
      - targets: ['$target']
YAML
  prometheus --config.file="$E2E_TMP/prometheus.yml" --storage.tsdb.path="$E2E_TMP/tsdb" \
    --web.listen-address="127.0.0.1:$port" --log.level=warn >"$E2E_TMP/prometheus.log" 2>&1 &
  SERVER_PIDS+=($!)
  PROMETHEUS=http://127.0.0.1:$port
}

# expect_query EXPR CONDITION [SECONDS]: polls Prometheus until CONDITION (on
# the list `rows`) holds.
expect_query() {
  python3 "$clients" wait-query "$PROMETHEUS" "$1" "${3:-30}" "$2" >/dev/null ||
    fail "Prometheus: $1: $2 (log: $(tail -n 5 "$E2E_TMP/prometheus.log"))"
}

end_logger() {
  kill -s TERM "$METER_PID"
  wait_meter_end 10
  [[ $METER_CODE == 143 ]] || fail "exit $METER_CODE after SIGTERM: $(cat "$err")"
}

case_counted() {
  start_logger PORT_SIM_HZ_COM2=440 --
  start_prometheus "$METRICS_URL"
  # The simulated port times its rises to the ns: 440 Hz within a millionth.
  expect_query 'plostera_frequency_hertz' \
    'len(rows) == 1 and abs(rows[0]["value"] - 440) < 1e-6 and rows[0]["port"] == "COM2" and "method" not in rows[0]'
  expect_query 'plostera_frequency_uncertainty_hertz' 'len(rows) == 1 and 0 <= rows[0]["value"] < 1e-5'
  expect_query 'plostera_reading_method == 1' 'len(rows) == 1 and rows[0]["method"] == "counted"'
  expect_query 'plostera_reading_marked' 'len(rows) == 1 and rows[0]["value"] == 0'
  expect_query 'plostera_gates_total{outcome="good"}' 'len(rows) == 1 and rows[0]["value"] >= 2'
  expect_query 'plostera_gates_total{outcome=~"marked|no_port"}' 'len(rows) == 2 and all(r["value"] == 0 for r in rows)'
  expect_query 'time() - plostera_last_gate_timestamp_seconds' 'len(rows) == 1 and 0 <= rows[0]["value"] < 5'
  expect_query 'plostera_build_info' 'len(rows) == 1 and rows[0]["version"] == "1.00"'
  end_logger
  echo "ok: Prometheus holds 440 Hz, counted and unmarked, scraped from plostera-log"
}

# The sampling gate beside two busy processes, its process stopped for a
# second as a gate begins: that gate is marked, and Prometheus holds it so.
case_marked() {
  start_busy
  start_logger PORT_SIM_HZ_COM2=440 PORT_SIM_COUNT=off --
  start_prometheus "$METRICS_URL"
  expect_query 'plostera_reading_method{method="sampled"} == 1' 'len(rows) == 1'
  local attempt
  for attempt in 1 2 3; do
    wait_for 20 bash -c "[[ \$(tail -n 1 '$trace' 2>/dev/null) == TIMEINIT ]]" || fail "no gate began"
    kill -s STOP "$METER_PID"
    sleep 1
    kill -s CONT "$METER_PID"
    if python3 "$clients" wait-query "$PROMETHEUS" 'plostera_gates_total{outcome="marked"}' 10 \
      'len(rows) == 1 and rows[0]["value"] >= 1' >/dev/null 2>&1; then
      break
    fi
    ((attempt < 3)) || fail "no marked gate after three stops: $(cat "$out")"
  done
  # The marked reading itself, as it was scraped: frequency and mark together.
  expect_query 'max_over_time(plostera_reading_marked[2m])' 'len(rows) == 1 and rows[0]["value"] == 1'
  expect_query 'count_over_time(plostera_frequency_hertz[2m])' 'len(rows) == 1 and rows[0]["value"] >= 3'
  grep -q ',COM2,[0-9]*,sampled,1,' "$out" || fail "the CSV has no marked reading: $(cat "$out")"
  end_logger
  stop_busy
  echo "ok: a marked reading of the sampling gate is marked in Prometheus"
}

# Gates without a port (the logger's own server and text, fed by a fixture):
# counted as such, and no frequency of 0 in their place.
case_no_port() {
  "$fixture" good:440 no_port >"$E2E_TMP/fixture" &
  local fixture_pid=$!
  SERVER_PIDS+=("$fixture_pid")
  wait_for 10 grep -q http "$E2E_TMP/fixture" || fail "the fixture did not start"
  start_prometheus "$(cat "$E2E_TMP/fixture")"
  expect_query 'plostera_frequency_hertz' 'len(rows) == 1 and rows[0]["value"] == 440'
  kill -s USR1 "$fixture_pid"
  expect_query 'plostera_gates_total{outcome="no_port"}' 'len(rows) == 1 and rows[0]["value"] == 1'
  expect_query 'plostera_frequency_hertz' 'rows == []'
  expect_query 'plostera_reading_marked' 'rows == []'
  expect_query 'max_over_time(plostera_frequency_hertz[5m])' 'len(rows) == 1 and rows[0]["value"] == 440'
  expect_query 'min_over_time(plostera_frequency_hertz[5m])' 'len(rows) == 1 and rows[0]["value"] == 440'

  # The logger itself when no port opens: it ends, serving nothing.
  local code=0
  env PORT_SIM_BUSY=COM1,COM2 "$logger" --listen 127.0.0.1:0 >"$out" 2>"$err" || code=$?
  [[ $code == 1 ]] || fail "no port: exit $code: $(cat "$err")"
  echo "ok: gates without a port are counted, with no frequency in Prometheus"
}

# Readings timed from the instants of their rises (the logger's own server
# and text, fed by a fixture): the precise value in the frequency's series,
# the uncertainty beside it, and no uncertainty left standing once a gate
# gives only its count.
case_timed() {
  "$fixture" timed:50.003:0.002 good:440 >"$E2E_TMP/fixture" &
  local fixture_pid=$!
  SERVER_PIDS+=("$fixture_pid")
  wait_for 10 grep -q http "$E2E_TMP/fixture" || fail "the fixture did not start"
  start_prometheus "$(cat "$E2E_TMP/fixture")"
  expect_query 'plostera_frequency_hertz' 'len(rows) == 1 and rows[0]["value"] == 50.003'
  expect_query 'plostera_frequency_uncertainty_hertz' \
    'len(rows) == 1 and rows[0]["value"] == 0.002 and rows[0]["port"] == "COM2"'
  kill -s USR1 "$fixture_pid"
  expect_query 'plostera_frequency_hertz' 'len(rows) == 1 and rows[0]["value"] == 440'
  expect_query 'plostera_frequency_uncertainty_hertz' 'rows == []'
  echo "ok: Prometheus holds the timed 50.003 Hz with its 0.002 Hz, and no uncertainty beside a count"
}

case_node_exporter() {
  local dir=$E2E_TMP/textfiles port
  mkdir "$dir"
  start_logger PORT_SIM_HZ_COM2=440 -- --textfile "$dir/plostera.prom"
  wait_for 10 grep -q '^plostera_gates_total{port="COM2",outcome="good"} 2$' "$dir/plostera.prom" ||
    fail "no second gate in the textfile: $(cat "$dir/plostera.prom" 2>&1)"
  port=$(free_port)
  prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$dir" >"$E2E_TMP/node.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_for 10 curl -sf -o "$E2E_TMP/node" "http://127.0.0.1:$port/metrics" || fail "node_exporter: $(cat "$E2E_TMP/node.log")"
  awk '/^plostera_frequency_hertz\{port="COM2"\} / { found = 1; d = $2 - 440; ok = d < 1e-6 && d > -1e-6 }
       END { exit !(found && ok) }' "$E2E_TMP/node" &&
    grep -q '^plostera_rises_total{port="COM2"} [0-9.e+]*$' "$E2E_TMP/node" &&
    grep -q '^plostera_build_info{version="1.00"} 1$' "$E2E_TMP/node" &&
    grep -q '^node_textfile_scrape_error 0$' "$E2E_TMP/node" ||
    fail "node_exporter does not serve the textfile: $(grep -e plostera -e textfile "$E2E_TMP/node")"
  [[ ! -e $dir/plostera.prom.tmp ]] || fail "the file written beside was left"
  end_logger
  echo "ok: node_exporter's textfile collector serves the logger's metrics"
}

# The textfile's place taken by a folder for three gates: the failure is told
# once, the logger goes on, and the file is back after the folder goes.
case_textfile_fails() {
  local file=$E2E_TMP/plostera.prom
  start_logger PORT_SIM_HZ_COM2=440 -- --textfile "$file"
  wait_for 10 grep -q 'outcome="good"} 1$' "$file" || fail "no gate in the textfile: $(cat "$err")"
  rm "$file"
  mkdir "$file"
  local lines
  lines=$(wc -l <"$out")
  wait_for 10 bash -c "(( \$(wc -l <'$out') >= $lines + 3 ))" || fail "the logger stopped: $(cat "$err")"
  [[ $(grep -c 'plostera.prom: Is a directory' "$err") == 1 ]] || fail "not told exactly once: $(cat "$err")"
  rmdir "$file"
  wait_for 10 test -f "$file" || fail "the textfile did not come back"
  local good
  good=$(sed -n 's/^plostera_gates_total{port="COM2",outcome="good"} //p' "$file")
  ((good >= 4)) || fail "the textfile came back with $good good gates"
  end_logger
  echo "ok: a textfile that cannot be written is told once; the logger goes on and writes it again"
}

case_promtool() {
  local dir=$E2E_TMP
  start_logger PORT_SIM_HZ_COM2=440 PORT_SIM_COUNT=off -- --textfile "$dir/plostera.prom"
  curl -sf -o "$dir/before" "$METRICS_URL"
  wait_for 10 grep -q 'outcome="good"} 1$' "$dir/plostera.prom" || fail "no gate: $(cat "$err")"
  curl -sf -o "$dir/after" "$METRICS_URL"
  curl -sf -H 'Accept: application/openmetrics-text; version=1.0.0' -o "$dir/openmetrics" "$METRICS_URL"
  end_logger
  local file said
  for file in before after plostera.prom; do
    said=$(promtool check metrics <"$dir/$file" 2>&1) || fail "promtool on $file: $said"
    [[ -z $said ]] || fail "promtool has something to say on $file: $said"
  done
  grep -q '^plostera_frequency_hertz{port="COM2"} ' "$dir/after" || fail "no reading: $(cat "$dir/after")"
  grep -q '^plostera_rises_total{port="COM2"} [0-9]*\.[0-9]* [0-9]*$' "$dir/after" ||
    fail "no timed rises: $(cat "$dir/after")"
  [[ $(tail -n 1 "$dir/openmetrics") == '# EOF' ]] || fail "OpenMetrics without # EOF: $(cat "$dir/openmetrics")"
  echo "ok: promtool check metrics finds nothing to say"
}

# The counters an operator alerts on, as the real Prometheus holds them: the
# rises over a whole minute of scrapes every second (not a multiple of the
# gates' 1.5 s) give the simulated 440 Hz within 0.1 Hz, and a logger stopped
# for 4 s shows late and skipped gates.
case_rises() {
  start_logger PORT_SIM_HZ_COM2=440 --
  start_prometheus "$METRICS_URL"
  expect_query 'plostera_gates_late_total' 'len(rows) == 1 and rows[0]["value"] == 0'
  expect_query 'rate(plostera_rises_total[1m]) and on() count_over_time(plostera_rises_total[1m]) >= 39' \
    'len(rows) == 1 and abs(rows[0]["value"] - 440) < 0.1' 100
  python3 "$clients" query "$PROMETHEUS" 'rate(plostera_rises_total[1m])'
  kill -s STOP "$METER_PID"
  sleep 4
  kill -s CONT "$METER_PID"
  expect_query 'plostera_gates_late_total' 'len(rows) == 1 and rows[0]["value"] >= 2' 20
  expect_query 'plostera_gates_late_total' 'len(rows) == 1 and rows[0]["value"] <= 4'
  end_logger
  echo "ok: rate() of the rises is 440 Hz within 0.1 Hz over a minute; a stopped logger's gates count as late"
}

# Hostile clients and ten scrapes a second against the logger: each client is
# answered or dropped in bounded time, the gates keep their cadence and
# readings, the memory stays as it was.
case_hostile() {
  start_logger PORT_SIM_HZ_COM2=440 --
  wait_for 10 bash -c "(( \$(wc -l <'$out') >= 3 ))" || fail "no readings: $(cat "$err")"
  python3 "$clients" scrape "$METRICS_URL" 10 3 >/dev/null || fail "plain scrapes failed"
  local before after
  before=$(awk '/^VmRSS/ {print $2}' "/proc/$METER_PID/status")
  python3 "$clients" hostile "$METRICS_URL" 12 || fail "a hostile client was not dealt with"
  python3 "$clients" hostile "$METRICS_URL" 12 || fail "a hostile client was not dealt with, twice"
  after=$(awk '/^VmRSS/ {print $2}' "/proc/$METER_PID/status")
  python3 "$clients" scrape "$METRICS_URL" 10 2 >/dev/null || fail "scrapes failed after the hostile clients"
  end_logger
  echo "RSS before ${before} kB, after ${after} kB"
  ((after - before < 4096)) || fail "the logger grew from $before to $after kB"
  python3 - "$out" <<'PYTHON' || fail "the gates lost their cadence or readings: $(cat "$out")"
import csv, datetime, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
times = [datetime.datetime.fromisoformat(r["time"].replace("Z", "+00:00")) for r in rows]
gaps = [(b - a).total_seconds() for a, b in zip(times, times[1:])]
assert len(rows) >= 20, f"{len(rows)} readings"
assert all(abs(g - 1.5) < 0.1 for g in gaps), f"gaps {gaps}"
assert all(r["hz"] == "440" and r["marked"] == "0" for r in rows), "a reading other than 440 Hz"
print(f"{len(rows)} readings of 440 Hz, gaps {min(gaps):.3f} to {max(gaps):.3f} s")
PYTHON
  echo "ok: hostile clients dealt with in bounded time; cadence, readings and memory unchanged"
}

case $case in
  counted) case_counted ;;
  marked) case_marked ;;
  no-port) case_no_port ;;
  timed) case_timed ;;
  node-exporter) case_node_exporter ;;
  promtool) case_promtool ;;
  textfile-fails) case_textfile_fails ;;
  rises) case_rises ;;
  hostile) case_hostile ;;
  *) fail "unknown case $case" ;;
esac
