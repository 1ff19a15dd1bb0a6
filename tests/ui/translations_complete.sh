#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every text marked for translation in ui/ has its English translation in
# translations/plostera_en.ts, and the file holds none for a text no longer
# there: lupdate, run over ui/ into a copy of the file, finds nothing to add
# and nothing gone. A text added without its translation fails here, named.
#
# usage: translations_complete.sh LUPDATE SOURCE_DIR
set -euo pipefail
lupdate=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ts=$source/translations/plostera_en.ts
cp "$ts" "$work/plostera_en.ts"
"$lupdate" -silent -locations none -source-language cs_CZ -target-language en_US -I "$source" "$source/ui" \
  -ts "$work/plostera_en.ts" >"$work/lupdate.log" 2>&1 || fail "lupdate: $(cat "$work/lupdate.log")"

# The source of each message whose translation has the given type.
messages_of_type() {
  python3 - "$work/plostera_en.ts" "$1" <<'PY'
import sys
import xml.etree.ElementTree as tree
for context in tree.parse(sys.argv[1]).getroot().iter("context"):
    for message in context.iter("message"):
        if message.find("translation").get("type") == sys.argv[2]:
            print("  %s: %r" % (context.findtext("name"), message.findtext("source")))
PY
}

untranslated=$(messages_of_type unfinished)
[[ -z $untranslated ]] ||
  fail "texts without an English translation (cmake --build build --target translations_update, then translate them in $ts):"$'\n'"$untranslated"
gone=$(messages_of_type vanished; messages_of_type obsolete)
[[ -z $gone ]] || fail "translations of texts no longer in ui/ (translations_update drops them):"$'\n'"$gone"
count=$(grep -c '<translation>' "$work/plostera_en.ts")
((count > 0)) || fail "no translation at all in $ts"
echo "ok: all $count texts marked in ui/ have their English translation"
