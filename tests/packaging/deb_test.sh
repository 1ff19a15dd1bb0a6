#!/usr/bin/env bash
# Builds the Debian package from a build tree and inspects it: its files, its
# version and the dependencies found from the linked libraries.
# Usage: deb_test.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/plostera_*.deb)

[[ $(dpkg-deb --field "$deb" Package) == plostera ]] || fail "package name"
[[ $(dpkg-deb --field "$deb" Version) == 1.00 ]] || fail "version: $(dpkg-deb --field "$deb" Version)"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6widgets6 libserialport0 libc6; do
  grep -q "$lib" <<<"$depends" || fail "no dependency on $lib: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/plostera ./usr/bin/plostera-demo ./usr/lib/plostera/libport.so.1 \
         ./usr/lib/plostera/sim/libport.so.1 ./usr/share/applications/plostera.desktop \
         ./usr/share/icons/hicolor/scalable/apps/plostera.svg ./usr/share/icons/hicolor/256x256/apps/plostera.png; do
  grep -qx -- "$f" <<<"$contents" || fail "not in the package: $f"
done
echo "$(basename "$deb"): Depends: $depends"
