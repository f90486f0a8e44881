#!/usr/bin/env bash
# Installs the pinned web engines that the end-to-end tests run unmodified, with npm from
# Debian's packages when it is missing. Idempotent: an install matching the lock file is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$root/tests/e2e/web-fixtures"
stamp="$fixtures/node_modules/.installed-lock.json"

if ! command -v npm >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends nodejs npm
fi

if [ -f "$stamp" ] && cmp -s "$stamp" "$fixtures/package-lock.json"; then
  exit 0
fi

# Nothing of the engines runs at install time: the tests only copy their files.
(cd "$fixtures" && npm ci --ignore-scripts --no-audit --no-fund)
cp "$fixtures/package-lock.json" "$stamp"
