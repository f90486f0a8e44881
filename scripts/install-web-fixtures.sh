#!/usr/bin/env bash
# Installs the pinned npm packages of the tests, with npm from Debian's packages when it is
# missing: the web engines that the end-to-end tests run unmodified, and the linter of the page
# scripts. Idempotent: an install matching its lock file is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v npm >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends nodejs npm
fi

# Nothing installed runs at install time: the tests only copy the engines' files, and the linter
# is a plain script.
install() {
  local folder=$1
  local stamp="$folder/node_modules/.installed-lock.json"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$folder/package-lock.json"; then
    return
  fi
  (cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$folder/package-lock.json" "$stamp"
}

install "$root/tests/e2e/web-fixtures"
install "$root/scripts/js-lint"
