#!/usr/bin/env bash
# Renders the application icons and the window icon constant from the logo.
# Run by hand after the logo changes; the results are committed.
# Needs: apt-get install librsvg2-bin icnsutils imagemagick
set -euo pipefail
cd "$(dirname "$0")/.."
logo=launcher/logo.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert -w "$1" -h "$1" "$logo" -o "$2"; }

mkdir -p icons
render 32 icons/32x32.png
render 128 icons/128x128.png
render 256 icons/128x128@2x.png

for size in 16 32 48 128 256 512 1024; do render "$size" "$work/$size.png"; done
png2icns icons/icon.icns "$work"/{16,32,48,128,256,512,1024}.png >/dev/null
convert "$work"/{16,32,48,256}.png icons/icon.ico

# The window icon: 32 x 32 straight RGBA, rows from the top.
convert icons/32x32.png -depth 8 rgba:"$work/icon.rgba"
{
  echo '// Made from launcher/logo.svg by tools/make_icons.sh; do not edit by hand.'
  echo '#include "config/window_icon.hpp"'
  echo
  echo '#include <array>'
  echo '#include <cstdint>'
  echo
  echo 'namespace korvella::config {'
  echo 'namespace {'
  echo
  echo 'constexpr std::array<std::uint8_t, 32 * 32 * 4> PIXELS{'
  od -An -v -tx1 -w16 "$work/icon.rgba" | sed -E 's/ ([0-9a-f]{2})/ 0x\1,/g; s/^/   /'
  echo '};'
  echo
  echo '}  // namespace'
  echo
  echo 'shell::WindowIcon default_window_icon() { return shell::WindowIcon{32, 32, PIXELS}; }'
  echo
  echo '}  // namespace korvella::config'
} > config/window_icon.cpp
