#!/usr/bin/env bash
# Installs what is missing, builds Arbora and its demo app, and starts the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh" demo
# A build of its own, without the tests (the test command configures and installs those),
# without debug information (a sixth of a first build's time) and in combined sources (a third).
cmake -S "$root" -B "$root/build/demo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARBORA_TESTS=OFF \
  -DARBORA_UNITY_BUILD=ON
cmake --build "$root/build/demo" -j "$(nproc)" --target demo_app

demo="$root/build/demo/demo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the demo on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$demo/arbora"
fi
exec "$demo/arbora"
