#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package for real, with dpkg and debconf, and follows the
# priority right of the group dialout through the package's life: granted
# when the question is answered yes, withdrawn by dpkg-reconfigure with no,
# not written on the default answer, gone on purge with the answer itself.
#
# The machine stays untouched: everything runs in a private mount namespace
# where /etc, /usr and /var are overlays whose changes vanish with it. Needs
# root and overlay mounts; skipped (77) without them.
# Usage: debconf_test.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
skip() { echo "SKIP: $*"; exit 77; }

[[ $(id -u) -eq 0 ]] || skip "needs root"
command -v unshare >/dev/null || skip "no unshare"
if dpkg-query -W -f='${Status}' plostera 2>/dev/null | grep -q 'ok installed'; then
  skip "plostera is installed on this machine"
fi

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/plostera_*.deb)

# The part inside the namespace: overlays first, then the package's life.
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
deb=$1 scratch=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
mount -t tmpfs plostera-scratch "$scratch"
for dir in etc usr var; do
  mkdir -p "$scratch/$dir.upper" "$scratch/$dir.work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$scratch/$dir.upper,workdir=$scratch/$dir.work" "/$dir" ||
    exit 77
done
# Only the package's own question is answered here; nothing is asked. The
# manual page index is not rebuilt on each install: that costs seconds and
# tests nothing of ours.
export DEBIAN_FRONTEND=noninteractive
rm -f /var/lib/man-db/auto-update
limits=/etc/security/limits.d/plostera.conf
answer() { echo "plostera plostera/dialout-priority boolean $1" | debconf-set-selections; }
install() { dpkg --install "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg --install"; }; }
granted() { [[ -f $limits ]] && grep -qx '@dialout - nice -20' "$limits"; }


install
[[ ! -e $limits ]] || fail "the default answer granted the right: $(cat "$limits")"
[[ -f /etc/plostera/ports.conf ]] || fail "no /etc/plostera/ports.conf"
dpkg-query -W -f='${Conffiles}\n' plostera | grep -q '^ /etc/plostera/ports.conf ' || fail "ports.conf is no conffile"

answer true
dpkg-reconfigure plostera
granted || fail "yes did not grant the right"
[[ $(stat -c %a "$limits") == 644 ]] || fail "limits file mode $(stat -c %a "$limits")"

answer false
dpkg-reconfigure plostera
[[ ! -e $limits ]] || fail "no did not withdraw the right"

answer true
dpkg-reconfigure plostera
install # an upgrade in place keeps the answer
granted || fail "reinstalling lost the right"

dpkg --purge plostera >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg --purge"; }
[[ ! -e $limits ]] || fail "purge left $limits"
[[ ! -e /etc/plostera/ports.conf ]] || fail "purge left /etc/plostera/ports.conf"
[[ -z $(debconf-show plostera 2>/dev/null) ]] || fail "purge left the debconf answer: $(debconf-show plostera)"

answer true
install # preseeded before the first install
granted || fail "a preseeded yes did not grant the right on install"
dpkg --purge plostera >/dev/null 2>&1
[[ ! -e $limits ]] || fail "purge left $limits"
echo "ok: default no, yes grants, no withdraws, purge removes"
INSIDE

mkdir "$work/scratch"
status=0
unshare -m --propagation private bash "$work/inside.sh" "$deb" "$work/scratch" || status=$?
[[ $status -ne 77 ]] || skip "no overlay mounts here"
# The machine itself never saw the package.
if dpkg-query -W -f='${Status}' plostera 2>/dev/null | grep -q installed; then
  echo "FAIL: the package reached the machine" >&2
  exit 1
fi
[[ ! -e /etc/security/limits.d/plostera.conf ]] || { echo "FAIL: the machine has the limits file" >&2; exit 1; }
exit "$status"
