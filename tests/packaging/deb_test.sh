#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build tree and inspects it as a reviewer
# would: its files, control fields and maintainer scripts, lintian (no error,
# no warning, no hardening tag), the manual pages through man's own checks and
# their layout, the AppStream metadata through appstreamcli.
# Usage: deb_test.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/plostera_*.deb)
field() { dpkg-deb --field "$deb" "$1"; }

[[ $(field Package) == plostera ]] || fail "package name"
[[ $(field Version) == 1.00 ]] || fail "version: $(field Version)"
depends=$(field Depends)
for lib in libqt6widgets6 libqt6charts6 libsqlite3-0 libserialport0 libmicrohttpd12 libc6 'debconf (>= 0.5) | debconf-2.0'; do
  grep -qF "$lib" <<<"$depends" || fail "no dependency on $lib: $depends"
done
maintainer=$(field Maintainer)
[[ $maintainer == "PLOSTERA developers <"*@*.*">" ]] || fail "maintainer is not the project: $maintainer"
long=$(field Description | awk 'length > 80')
[[ -z $long ]] || fail "description lines over 80 characters: $long"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/plostera ./usr/bin/plostera-demo ./usr/bin/plostera-log ./usr/bin/plostera-log-demo \
         ./usr/lib/plostera/libport.so.1 ./usr/share/man/man1/plostera-log.1.gz \
         ./usr/share/man/man1/plostera-log-demo.1.gz \
         ./usr/lib/plostera/sim/libport.so.1 ./usr/share/applications/plostera.desktop \
         ./usr/share/icons/hicolor/scalable/apps/plostera.svg ./usr/share/icons/hicolor/256x256/apps/plostera.png \
         ./usr/share/doc/plostera/copyright ./usr/share/doc/plostera/changelog.gz \
         ./usr/share/man/man1/plostera.1.gz ./usr/share/man/man1/plostera-demo.1.gz \
         ./usr/share/man/cs/man1/plostera.1.gz ./usr/share/man/cs/man1/plostera-demo.1.gz \
         ./usr/share/plostera/translations/plostera_en.qm ./usr/share/doc/plostera/docs/screenshot.png \
         ./usr/share/doc/plostera/docs/performance.md ./usr/share/doc/plostera/docs/accuracy.png \
         ./usr/share/doc/plostera/docs/monitoring/plostera-dashboard.json \
         ./etc/plostera/ports.conf ./lib/systemd/system/plostera-log@.service; do
  grep -qx -- "$f" <<<"$contents" || fail "not in the package: $f"
done
metainfo=$(grep -x './usr/share/metainfo/.*\.metainfo\.xml' <<<"$contents") || fail "no AppStream metadata"

# Control files: the debconf question and its scripts, the conffile, no ldconfig.
dpkg-deb --control "$deb" "$work/control"
for f in templates config postinst postrm conffiles; do
  [[ -f $work/control/$f ]] || fail "no control file $f"
done
for f in config postinst postrm; do
  [[ -x $work/control/$f ]] || fail "$f is not executable"
  sh -n "$work/control/$f" || fail "$f is not valid sh"
  ! grep -q ldconfig "$work/control/$f" || fail "$f calls ldconfig"
done
[[ $(cat "$work/control/conffiles") == /etc/plostera/ports.conf ]] || fail "conffiles: $(cat "$work/control/conffiles")"
grep -qx 'Template: plostera/dialout-priority' "$work/control/templates" || fail "no priority question"
grep -qx 'Default: false' "$work/control/templates" || fail "the priority question does not default to no"
grep -q '@dialout - nice -20' "$work/control/postinst" || fail "postinst writes no nice right for dialout"

# The files a distribution reads.
dpkg-deb --extract "$deb" "$work/root"
head -n 1 "$work/root/usr/share/doc/plostera/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
zcat "$work/root/usr/share/doc/plostera/changelog.gz" | head -n 1 | grep -q '^plostera (1.00) ' ||
  fail "changelog does not start with this version"

# check_files TEXT FILES_SECTION NEXT_SECTION WHAT: in the rendered FILES
# section each entry stands apart: every path on a line of its own at the
# entries' indent, and no path run into another entry's description.
check_files() {
  local files
  files=$(sed -n "/^$2\$/,/^$3\$/p" <<<"$1" | sed '1d;$d')
  [[ -n $files ]] || fail "$4: no $2 section"
  local run_together
  run_together=$(grep -E '^ {8,}.*(^|[[:space:]])(~/|/(usr|etc|lib|var)/)' <<<"$files" || true)
  [[ -z $run_together ]] || fail "$4: a path run into a description in $2: $run_together"
  grep -qE '^ {7}(~|/)[^ ]+$' <<<"$files" || fail "$4: no path on a line of its own in $2"
  ! grep -E '^ {7}(~|/)[^ ]+ ' <<<"$files" || fail "$4: a path and more on one line in $2"
}

# check_manual PAGE FILE NAME_SECTION SECTIONS...: man's own checks, the
# sections, the variables, and the page's name.
check_manual() {
  local page=$1 file=$2 name=$3 text section word
  shift 3
  # man --warnings reports groff's complaints on stderr; any is a fault.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$work/man.err") || fail "man $file failed"
  [[ ! -s $work/man.err ]] || fail "man --warnings on $file: $(cat "$work/man.err")"
  for section in "$name" "$@"; do
    grep -qx "$section" <<<"$text" || fail "$file has no section $section"
  done
  for word in PORT_COMn ports.conf PORT_SIM_HZ_COMn PORT_SIM_BUSY PORT_SIM_TRACE PORT_SIM_REALTIME PORT_SIM_COUNT \
    LC_MESSAGES; do
    grep -q "$word" <<<"$text" || fail "$file does not mention $word"
  done
  grep -A1 -x "$name" <<<"$text" | grep -q "^ *$page - " || fail "$file is not named $page"
  if [[ $name == NAME ]]; then
    check_files "$text" FILES "EXIT STATUS" "$file"
  else
    check_files "$text" SOUBORY "NÁVRATOVÁ HODNOTA" "$file"
  fi
}
for page in plostera plostera-demo; do
  check_manual "$page" "$work/root/usr/share/man/man1/$page.1.gz" NAME SYNOPSIS DESCRIPTION OPTIONS LANGUAGE \
    "SERIAL PORTS" "SIMULATED SIGNAL" "STEADY READINGS" FILES "EXIT STATUS"
  check_manual "$page" "$work/root/usr/share/man/cs/man1/$page.1.gz" JMÉNO POUŽITÍ POPIS PŘEPÍNAČE JAZYK \
    "SÉRIOVÉ PORTY" "SIMULOVANÝ SIGNÁL" "STÁLÉ ÚDAJE" SOUBORY "NÁVRATOVÁ HODNOTA"
done
for page in plostera-log plostera-log-demo; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err") ||
    fail "man $page failed"
  [[ ! -s $work/man.err ]] || fail "man --warnings on $page: $(cat "$work/man.err")"
  grep -A1 -x NAME <<<"$text" | grep -q "^ *$page - " || fail "$page(1) is not named $page"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT SIGNALS FILES "EXIT STATUS"; do
    grep -qx "$section" <<<"$text" || fail "$page(1) has no section $section"
  done
  for word in --port --count --quiet time,port,hz,method,marked,note SIGHUP; do
    grep -q -- "$word" <<<"$text" || fail "$page(1) does not mention $word"
  done
  # --record in the synopsis and in a paragraph of its own, not run into
  # another option's.
  grep -A1 -x SYNOPSIS <<<"$text" | grep -qF -- '[--record FILE|off]' || fail "$page(1): no --record in SYNOPSIS"
  grep -qE '^ {7}--record FILE$' <<<"$text" || fail "$page(1): --record has no paragraph of its own"
  ! grep -E '^ {8,}.*--record FILE' <<<"$text" || fail "$page(1): --record run into another paragraph"
  check_files "$text" FILES "EXIT STATUS" "$page(1)"
  # The note follows the locale: the page says so, and that scripts read marked.
  tr -s ' \n' '  ' <<<"$text" | grep -qF "note why the reading is marked, in the user's" ||
    fail "$page(1): the note's language untold"
  tr -s ' \n' '  ' <<<"$text" | grep -qF "Scripts read marked" || fail "$page(1): scripts are not told to read marked"
done

# The desktop entry and the metadata speak both languages.
desktop=$work/root/usr/share/applications/plostera.desktop
for key in 'Name' 'Name\[cs\]' 'Comment' 'Comment\[cs\]' 'Keywords' 'Keywords\[cs\]'; do
  grep -q "^$key=." "$desktop" || fail "the desktop entry has no $key"
done
for element in name summary p caption; do
  grep -q "<$element>" "$work/root/$metainfo" || fail "the metadata has no English <$element>"
  grep -q "<$element xml:lang=\"cs\">" "$work/root/$metainfo" || fail "the metadata has no Czech <$element>"
done

appstreamcli validate --no-net "$work/root/$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "AppStream metadata invalid"; }
grep -q '<release version="1.00"' "$work/root/$metainfo" || fail "no release 1.00 in the metadata"
grep -q '<screenshot type="default">' "$work/root/$metainfo" || fail "no screenshot in the metadata"

lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
# Built with Debian's hardening flags: lintian's hardening tags are only
# informational, and none may show (BIND_NOW, fortified calls, RELRO, PIE).
grep -E '^.: .*hardening-' "$work/lintian.log" && fail "lintian finds the binaries not hardened"
# The Port libraries' override of hardening-no-fortify-functions holds only
# while every object of ours is compiled with the flag (see the override).
python3 - "$build/compile_commands.json" <<'PYTHON' || fail "an object built without -D_FORTIFY_SOURCE"
import json, sys
unfortified = [c["file"] for c in json.load(open(sys.argv[1]))
               if "/tests/" not in c["file"] and "/bench/" not in c["file"] and "-D_FORTIFY_SOURCE=" not in c["command"]]
if unfortified:
    sys.exit("built without -D_FORTIFY_SOURCE: " + " ".join(unfortified))
PYTHON
grep -qx './usr/share/lintian/overrides/plostera' <<<"$contents" || fail "no lintian overrides"
for binary in usr/bin/plostera usr/bin/plostera-log usr/lib/plostera/libport.so.1 usr/lib/plostera/sim/libport.so.1; do
  readelf -d "$work/root/$binary" | grep -q 'BIND_NOW' || fail "$binary is not bound at load (BIND_NOW)"
  readelf -lW "$work/root/$binary" | grep -q 'GNU_RELRO' || fail "$binary has no RELRO"
  [[ $(readelf -h "$work/root/$binary" | awk '/Type:/ {print $2}') == DYN ]] || fail "$binary is not position-independent"
done
echo "$(basename "$deb"): lintian clean; Depends: $depends"
