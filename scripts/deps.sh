#!/usr/bin/env bash
# Installs what the build and the tests need and is not yet on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config nodejs npm
  libgtk-4-dev libwebkitgtk-6.0-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev
  libarchive-dev libicu-dev libbrotli-dev
  libgtest-dev libgmock-dev xvfb xauth dbus dbus-x11 webkit2gtk-driver minisign openssl xdg-utils
  python3 libxtst6 libglib2.0-bin procps imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian; then leave it be.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}")
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d tests/e2e/node_modules/selenium-webdriver ]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
fi
