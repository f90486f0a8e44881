#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless:
# the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, a short run of every fuzz
# target, the format and clang-tidy checks, then the end-to-end tests with the real arbora under
# Xvfb and Weston, some running real game engines from npm. Every build treats warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

# The player systems' Debian roots (cached between runs) are made meanwhile: mostly downloads,
# while the builds below use the cores. The end-to-end test waits for a root still being made.
mkdir -p "$root/build"
# shellcheck disable=SC2086
python3 "$root/tests/e2e/player_roots.py" bullseye ${ARBORA_TEST_RELEASES:-trixie} \
  > "$root/build/player-roots.log" 2>&1 &

cmake -S "$root" -B "$root/build/asan" -G Ninja -DARBORA_SANITIZE=ON -DARBORA_TESTS=ON -DARBORA_WERROR=ON \
  -DARBORA_UNITY_BUILD=ON
cmake --build "$root/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/asan" -L unit -j "$jobs" --output-on-failure

# A fuzz smoke run: every libFuzzer target from its seeds, 30 s each (under 3 min plus the clang
# build), long enough to replay the seeds and find the shallow faults a change brings.
bash "$root/fuzz/run.sh" "${ARBORA_FUZZ_SECONDS:-30}"

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARBORA_SANITIZE=OFF -DARBORA_TESTS=ON -DARBORA_UNIT_TESTS=OFF -DARBORA_WERROR=ON
cmake --build "$root/build/release" -j "$jobs"
bash "$root/scripts/install-web-fixtures.sh"
bash "$root/scripts/check-code.sh" "$root/build/release"
ctest --test-dir "$root/build/release" -L e2e --output-on-failure
