#!/usr/bin/env bash
# Installs everything Zentacut needs to build, run and test on Debian 12.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev googletest
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libyaml-cpp-dev libcpp-httplib-dev
  libboost1.81-dev
  libsqlite3-dev libsqlitecpp-dev libqrencode-dev
  libspdlog-dev libfmt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  ffmpeg fontconfig fonts-wqy-microhei fonts-wqy-zenhei fonts-dejavu-core espeak-ng
  libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-eng
  chromium xvfb xauth x11-utils xdotool imagemagick
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

# Node.js may come from another source that bundles npm; only ask Debian for
# it when the commands are missing.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
