#!/usr/bin/env bash
# Runs every unit test binary of a build without sanitizers under Valgrind memcheck, one binary
# at a time. Fails on any memory error and on any definite leak.
#   scripts/valgrind-unit.sh [build dir]        (default: build/valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/valgrind}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARBORA_SANITIZE=OFF -DARBORA_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# The binaries behind the tests labelled "unit", each once.
mapfile -t binaries < <(ctest --test-dir "$build" -L unit --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
print("\n".join(sorted({t["command"][0] for t in tests if t.get("command")})))')
if [ ${#binaries[@]} -eq 0 ]; then
  echo "no unit test binaries found in $build" >&2
  exit 1
fi

# Cases that cannot work under Valgrind: it runs posix_spawn's shared-memory child as a plain
# fork, so a failed exec is no longer reported to the parent.
declare -A filters=(
  [installer_process_test]="-PosixProcessLauncherTest.ReportsWhatCannotBeStarted"
)
# The accessibility bridge talks to a bus that a test run does not have.
export NO_AT_BRIDGE=1

logs="$build/valgrind"
mkdir -p "$logs"
failed=()
for binary in "${binaries[@]}"; do
  name=$(basename "$binary")
  echo "== $name"
  if valgrind --quiet --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
      --error-exitcode=1 --suppressions="$root/scripts/valgrind.supp" --log-file="$logs/$name.log" \
      "$binary" --gtest_brief=1 --gtest_filter="${filters[$name]:-*}"; then
    echo "   clean"
  else
    failed+=("$name")
    cat "$logs/$name.log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "memcheck failed: ${failed[*]} (logs in $logs)" >&2
  exit 1
fi
echo "memcheck: ${#binaries[@]} binaries, no errors, no definite leaks"
