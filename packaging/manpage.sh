#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes one manual page from the shared plain-text source: the lines marked
# for this page and the unmarked ones, through txt2man, then gzip. VOLUME is
# the title of the manual in the page's language.
# Usage: [TXT2MAN=path] manpage.sh PAGE SOURCE VERSION DATE OUTPUT.1 [VOLUME]
set -eu
page=$1 source=$2 version=$3 date=$4 output=$5 volume=${6:-PLOSTERA manual}
title=$(printf '%s' "$page" | tr '[:lower:]' '[:upper:]')
sed -e '/^#/d' -e '/^\[/!b' -e "/^\[$page\]/!d" -e "s/^\[$page\]//" "$source" |
  "${TXT2MAN:-txt2man}" -t "$title" -s 1 -r "plostera $version" -v "$volume" -d "$date" >"$output.tmp"
mv "$output.tmp" "$output"
gzip -9n -c "$output" >"$output.gz"
