#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking, packaging
# and running the meter need. Idempotent: when all is present it only checks.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libglib2.0-dev libqt6svg6 libx11-dev
  libserialport-dev libumockdev-dev umockdev
  xvfb xdotool x11-utils imagemagick tesseract-ocr
  strace python3-matplotlib liburing-dev
  fonts-liberation fonts-dejavu-core
  desktop-file-utils dpkg-dev file procps util-linux librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all ${#packages[@]} packages present"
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
