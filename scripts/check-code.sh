#!/usr/bin/env bash
# Fails on a formatting difference, a clang-tidy finding or a JavaScript linter finding in the
# project's own code (the linter comes with scripts/install-web-fixtures.sh).
# Usage: check-code.sh <build folder with compile_commands.json>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check-code.sh <build folder>}
cd "$root"

sources=$(git ls-files '*.h' '*.cpp' '*.c' | grep -v '^tests/e2e/web-fixtures/')
failed=0
echo "clang-format: checking $(echo "$sources" | wc -l) files"
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $sources 2> "$build/clang-format.log"; then
  grep -E ": error: code should be clang-formatted" "$build/clang-format.log" | cut -d: -f1 | sort -u | sed 's/^/  not formatted: /'
  echo "clang-format: run clang-format -i on the files above"
  failed=1
fi

# The program, its modules, Trellis and the tools; tests, benchmarks and fuzz targets are left
# out. The database is copied without GCC's own flags, which clang does not know.
tidy="$build/clang-tidy"
mkdir -p "$tidy"
units=$(python3 - "$build/compile_commands.json" "$root" "$tidy/compile_commands.json" <<'PY'
import json, sys
database, root, out = sys.argv[1], sys.argv[2] + "/", sys.argv[3]
kept = []
seen = set()
for entry in json.load(open(database)):
    path = entry["file"]
    relative = path[len(root):] if path.startswith(root) else None
    if relative is None or relative.split("/")[0] in ("tests", "bench", "fuzz", "build"):
        continue
    if path in seen:
        continue
    seen.add(path)
    entry["command"] = entry["command"].replace(" -fno-gnu-unique", "")
    kept.append(entry)
    print(path)
json.dump(kept, open(out, "w"))
PY
)
echo "clang-tidy: checking $(echo "$units" | wc -l) translation units"
# shellcheck disable=SC2086
if ! run-clang-tidy -quiet -p "$tidy" -j "$(nproc)" $units > "$tidy/report.log" 2>&1; then
  grep -E "(warning|error):" "$tidy/report.log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u | head -100
  echo "clang-tidy found problems; the whole report is $tidy/report.log"
  failed=1
fi
scripts=$(git ls-files 'webprocess/scripts/*.js')
echo "eslint: checking $(echo "$scripts" | wc -l) page scripts"
# shellcheck disable=SC2086
if ! scripts/js-lint/node_modules/.bin/eslint --max-warnings 0 -c scripts/js-lint/eslint.config.mjs $scripts; then
  echo "eslint found problems in the page scripts"
  failed=1
fi
exit "$failed"
