#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and runs the installed program, on
# the installed simulated Port library, until a gate has been traced.
# Usage: install_test.sh <build-dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
pid=
cleanup() {
  local status=$?
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix

for f in bin/plostera bin/plostera-demo bin/plostera-log bin/plostera-log-demo lib/plostera/libport.so.1 \
         lib/plostera/sim/libport.so.1 share/applications/plostera.desktop \
         share/icons/hicolor/scalable/apps/plostera.svg share/icons/hicolor/48x48/apps/plostera.png \
         share/man/man1/plostera.1.gz share/man/man1/plostera-demo.1.gz share/man/man1/plostera-log.1.gz \
         share/man/man1/plostera-log-demo.1.gz share/man/cs/man1/plostera.1.gz share/man/cs/man1/plostera-demo.1.gz \
         share/plostera/translations/plostera_en.qm share/doc/plostera/copyright share/doc/plostera/changelog.gz; do
  [[ -e $prefix/$f ]] || fail "not installed: $f"
done
for program in plostera plostera-log; do
  readelf -d "$prefix/bin/$program" | grep -q 'RUNPATH.*\$ORIGIN/../lib/plostera' ||
    fail "$program does not look for its Port library beside itself"
done
desktop-file-validate "$prefix/share/applications/plostera.desktop" || fail "desktop entry invalid"
ls "$prefix"/share/metainfo/*.metainfo.xml >/dev/null || fail "no AppStream metadata installed"
# Outside the prefix /usr the mapping example goes with the documentation:
# an install into a prefix never writes to /etc.
[[ -f $prefix/share/doc/plostera/ports.conf && ! -e $prefix/etc ]] || fail "ports.conf not beside the documentation"
# The installed manual pages, as man finds them through the prefix, the
# Czech ones for a Czech reader.
MANPATH=$prefix/share/man man -w plostera-demo | grep -qx "$prefix/share/man/man1/plostera-demo.1.gz" ||
  fail "man does not find plostera-demo(1) under the prefix"
MANPATH=$prefix/share/man man -L cs -w plostera | grep -qx "$prefix/share/man/cs/man1/plostera.1.gz" ||
  fail "man -L cs does not find the Czech plostera(1) under the prefix"
# Everything the installed README links is installed beside it.
grep -o '](docs/[^)]*)' "$prefix/share/doc/plostera/README.md" | sed 's/^](//; s/)$//' | sort -u >"$work/links"
[[ -s $work/links ]] || fail "the README links nothing under docs/"
while read -r link; do
  [[ -f $prefix/share/doc/plostera/$link ]] || fail "the installed README links $link, which is not installed"
done <"$work/links"
grep -q '](accuracy.png)' "$prefix/share/doc/plostera/docs/performance.md" &&
  [[ -f $prefix/share/doc/plostera/docs/accuracy.png ]] || fail "docs/performance.md without its figure"
# The installed program finds its translation: --help in English under an
# English locale, in Czech otherwise.
LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$prefix/bin/plostera" --help | head -n 1 | grep -q '^Usage: plostera ' ||
  fail "the installed program's --help is not English under en_US.UTF-8"
LC_ALL= LC_MESSAGES= LANG=C.UTF-8 "$prefix/bin/plostera" --help | head -n 1 | grep -q '^Použití: plostera ' ||
  fail "the installed program's --help is not Czech under C.UTF-8"

# The demo launcher must pick the simulated library, not the serial one. Its
# ports sample here, so that the trace shows the gate's CTS calls.
trace=$work/trace
QT_QPA_PLATFORM=offscreen PORT_SIM_TRACE=$trace PORT_SIM_HZ_COM2=440 PORT_SIM_COUNT=off \
  "$prefix/bin/plostera-demo" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  grep -q '^REALTIME 0 cts=' "$trace" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out" >&2; fail "the installed program ended early"; }
  sleep 0.1
done
grep -q '^REALTIME 0 cts=[1-9]' "$trace" || { cat "$trace" >&2; fail "no gate traced by the installed program"; }
head -n 1 "$trace" | grep -qx 'OPENCOM COM2,9600,N,8,1 -> 1' || fail "unexpected start-up: $(head -n 1 "$trace")"
# The launcher hands its arguments on.
[[ $(QT_QPA_PLATFORM=offscreen "$prefix/bin/plostera-demo" --version) == "PLOSTERA 1.00" ]] ||
  fail "plostera-demo --version"
# The installed logger, through its own launcher: one line of COM2's signal.
PORT_SIM_HZ_COM2=440 "$prefix/bin/plostera-log-demo" --count 1 --quiet >"$work/log.csv" ||
  fail "plostera-log-demo --count 1"
# The precise columns: empty where the gate timed no rises, else a value and its uncertainty.
tail -n 1 "$work/log.csv" | grep -qE '^[-0-9T:.]+Z,COM2,440,counted,0,,(,|[0-9]+\.[0-9]+,[0-9.]+)$' ||
  fail "plostera-log-demo wrote: $(cat "$work/log.csv")"
echo "installed program traced a gate: $(grep -m1 '^REALTIME 0' "$trace"); the logger: $(tail -n 1 "$work/log.csv")"
