#!/usr/bin/env bash
# Installs what Arbora needs from Debian's packages. Idempotent: packages already present are
# skipped.
#   install-deps.sh demo   what building and running the demo needs (the README's first command)
#   install-deps.sh        that and everything the tests, checks and exports use
set -euo pipefail

demo_packages=(
  build-essential cmake ninja-build pkg-config zlib1g-dev
  nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa
  libcurl4-openssl-dev libssl-dev
)
# The demo starts on a virtual display only where there is none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  demo_packages+=(xvfb xauth)
fi

test_packages=(
  xvfb xauth git libgtest-dev libgmock-dev libbenchmark-dev gstreamer1.0-tools openssl
  openbox xdotool x11-utils x11-xserver-utils imagemagick weston
  python3 curl dbus python3-dbus python3-gi util-linux
  patchelf dpkg-dev rpm bubblewrap xdg-dbus-proxy file mmdebstrap
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  lintian desktop-file-utils appstream gir1.2-gtk-3.0
  clang libclang-rt-14-dev clang-format clang-tidy valgrind
  emscripten
)

packages=("${demo_packages[@]}")
if [ "${1:-all}" != demo ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
