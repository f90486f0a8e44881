#!/usr/bin/env bash
# Installs what is missing, builds Arbora and its demo app, and starts the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh" demo
# The demo needs none of the tests: they are configured (and their packages installed) by the
# test command.
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARBORA_TESTS=OFF
cmake --build "$root/build/release" -j "$(nproc)" --target demo_app

demo="$root/build/release/demo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the demo on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$demo/arbora"
fi
exec "$demo/arbora"
