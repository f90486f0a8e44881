#!/bin/sh
# Builds the pthreads fixture into the folder given: index.html, threads.js, threads.wasm and
# threads.worker.js, ready to be copied into an app's www/. Needs Debian's emscripten package.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: build.sh <output folder>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
# emcc's JS optimizer needs Debian's node-acorn, which a Node.js not built by Debian cannot find.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcc -O2 -pthread -sPTHREAD_POOL_SIZE=4 -sEXIT_RUNTIME=1 -o "$out/threads.js" "$here/threads.c"
cp "$here/index.html" "$out/index.html"
