#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a job needs. Idempotent: when all are present
# it only checks.
#   setup.sh build   building, running and packaging the meter (make build,
#                    run, demo, deb, install)
#   setup.sh [all]   that and everything the tests, benchmarks and the
#                    screenshot need (make test, bench, soak, screenshot)
set -euo pipefail

job=${1:-all}

# Compiler and build tools, the libraries the program links (Qt Charts for the
# history's plot, whose CMake package needs Qt's OpenGL one; SQLite for the
# record of readings; libmicrohttpd for the logger's metrics), Qt's
# translation tools (lrelease, lupdate) and Qt's own translations (its dialogs
# in Czech), the manual pages' converter, the package tools, and the fonts and
# icon plugin the window uses.
build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libglib2.0-dev libserialport-dev libdbus-1-dev liburing-dev libxcb1-dev
  qt6-charts-dev libqt6charts6 libqt6opengl6-dev libsqlite3-dev libmicrohttpd-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  txt2man dpkg-dev file
  libqt6svg6 fonts-liberation fonts-dejavu-core
)
# Tests (unit, sanitizer, emulated serial, end-to-end under Xvfb, a screen
# reader's view through AT-SPI, package checks, the sources of a locale with a
# decimal comma, the sqlite3 shell that reads the record), the monitoring
# engines the logger's metrics are tested with (and systemd-analyze for its
# service), benchmarks and their plots, formatting, the screenshot.
test_packages=(
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libumockdev-dev umockdev dbus-daemon
  xvfb xdotool x11-utils imagemagick tesseract-ocr python3-pyatspi at-spi2-core
  strace python3-matplotlib sqlite3
  desktop-file-utils librsvg2-bin lintian appstream man-db debconf procps util-linux
  locales
  prometheus prometheus-node-exporter systemd curl
)

case $job in
  build) packages=("${build_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh [build|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all ${#packages[@]} packages for '$job' present"
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: run as root to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
