#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to run again: it installs
# only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libcurl4-openssl-dev
  libsodium-dev libsecret-1-dev libtag1-dev zlib1g-dev libayatana-appindicator3-dev libgtest-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  fonts-noto-cjk openssl
  webkit2gtk-driver chromium xvfb xauth dbus dbus-x11 openbox sox lame curl imagemagick x11-utils gnome-keyring
  xdotool ffmpeg python3-mutagen python3-xlib python3-gi playerctl ccache apache2 apache2-utils
  minisign strace
  nodejs npm
)

missing=()
for package in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# Node and npm may come from outside Debian's packages; any working pair will do.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}")
  missing=("${missing[@]/npm/}")
fi
packages=()
for package in "${missing[@]}"; do [ -n "$package" ] && packages+=("$package"); done

if [ "${#packages[@]}" -gt 0 ]; then
  echo "Installing: ${packages[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.ulvo-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
