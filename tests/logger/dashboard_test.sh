#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Grafana dashboard in docs/monitoring: valid JSON, each panel on the
# dashboard's data source, and every query PromQL that promtool accepts
# (promtool parses expressions only in rules: each query, Grafana's variables
# put in, becomes a recording rule) about metrics the logger really serves
# (read from a textfile the logger on the simulated signal writes, and from
# the logger's own server fed a reading timed to a fraction of a hertz, which
# the simulated signal gives only where the gate times its rises).
# Usage: dashboard_test.sh DASHBOARD BIN_DIR
set -euo pipefail
dashboard=$1 bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

PORT_COM1=/nonexistent/a PORT_COM2=/nonexistent/b PORT_SIM_HZ_COM2=440 \
  "$bin/plostera-log-demo" --port COM2 --count 1 --record off --quiet --textfile "$work/served.prom" >/dev/null ||
  fail "the logger wrote no metrics"

"$bin/metrics_fixture" timed:50.003:0.002 >"$work/fixture" &
fixture_pid=$!
for _ in $(seq 100); do grep -q http "$work/fixture" && break; sleep 0.1; done
curl -sf --noproxy '*' -o "$work/timed.prom" "$(cat "$work/fixture")" || true
kill "$fixture_pid"
wait "$fixture_pid" || true
grep -q '^plostera_frequency_uncertainty_hertz' "$work/timed.prom" || fail "the timed reading's metrics: $(cat "$work/timed.prom" 2>&1)"
cat "$work/timed.prom" >>"$work/served.prom"

python3 - "$dashboard" "$work/served.prom" "$work/queries.yml" <<'PYTHON' || fail "the dashboard"
import json, re, sys

dashboard_file, served_file, rules_file = sys.argv[1:]
try:
    dashboard = json.load(open(dashboard_file, encoding="utf-8"))
except ValueError as error:
    sys.exit(f"not valid JSON: {error}")
served = set(re.findall(r"^(plostera_[a-z_]+)", open(served_file).read(), re.M))
problems = []
panels = dashboard.get("panels", [])
if not dashboard.get("uid") or not dashboard.get("title") or not panels:
    problems.append("no uid, title or panels")
ids = [p.get("id") for p in panels]
if len(set(ids)) != len(ids):
    problems.append(f"panel ids repeat: {ids}")
variables = {v["name"]: v for v in dashboard.get("templating", {}).get("list", [])}
if variables.get("datasource", {}).get("query") != "prometheus":
    problems.append("no Prometheus data source variable")
source = {"type": "prometheus", "uid": "${datasource}"}

queries = []
for panel in panels:
    if panel.get("datasource") != source:
        problems.append(f"panel {panel.get('title')}: data source {panel.get('datasource')}")
    if not panel.get("targets"):
        problems.append(f"panel {panel.get('title')}: no query")
    for target in panel.get("targets", []):
        if target.get("datasource") != source:
            problems.append(f"panel {panel.get('title')}: a query on {target.get('datasource')}")
        queries.append((panel.get("title"), target["expr"]))
for name, variable in variables.items():
    if variable.get("type") == "query":
        found = re.fullmatch(r"label_values\((.*), *(\w+)\)", variable["query"]["query"])
        if not found:
            problems.append(f"variable {name}: not label_values(SELECTOR, LABEL)")
        else:
            queries.append((f"variable {name}", found.group(1)))

# Grafana's own variables as it puts them in: an interval, and a regular
# expression for each multi-value variable.
given = {"$__rate_interval": "1m", "$__interval": "15s", "$__range": "1h"}
given.update({f"${name}": ".*" for name, v in variables.items() if v.get("type") == "query"})
rules = []
for i, (where, expr) in enumerate(queries):
    for variable, value in sorted(given.items(), key=lambda item: -len(item[0])):
        expr = expr.replace(variable, value)
    if "$" in expr:
        problems.append(f"{where}: a variable the dashboard does not define: {expr}")
    for metric in set(re.findall(r"\bplostera_[a-z_]+", expr)) - served:
        problems.append(f"{where}: {metric} is not served by the logger")
    rules.append({"record": f"dashboard:query_{i}", "expr": expr})
json.dump({"groups": [{"name": "dashboard", "rules": rules}]}, open(rules_file, "w"))
if problems:
    sys.exit("\n".join(problems))
print(f"{len(panels)} panels, {len(queries)} queries on {sorted(served)}")
PYTHON
said=$(promtool check rules "$work/queries.yml" 2>&1) || fail "promtool refuses a query: $said"
echo "$said"
echo "ok: the dashboard is valid JSON, and promtool accepts each of its queries"
