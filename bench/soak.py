#!/usr/bin/env python3
"""Soak run: the real arbora under Xvfb answers 10,000 concurrent fetches with mixed ranges and
100,000 extension messages; every answer is checked, arbora must keep running, and its resident
memory must come back to within 5 % of the level before.

Bounded in count and time; this machine only (loopback and a virtual display).
Usage: bench/soak.py <build-dir> [--requests N] [--messages N]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

FILE_SIZE = 1 << 20


def pattern(seed, size):
    return bytes((i * 7 + seed) & 0xFF for i in range(size))


PAGE = """<!DOCTYPE html><meta charset="utf-8"><title>soak</title>%(report)s
<script>
const REQUESTS = %(requests)d, MESSAGES = %(messages)d, SIZE = %(size)d;
const FILES = [["bundled.bin", 1], ["folder.bin", 2]];
const expected = (seed, i) => (i * 7 + seed) & 255;
const replies = new Map();
chrome.webview.addEventListener("message", (e) => {
  const m = e.data;
  if (m.type === "wrapper-init-response") report({ready: true});
  if (m.type === "extension-message" && m.messageId === "echo") {
    const done = replies.get(m.asyncId);
    if (done) { replies.delete(m.asyncId); done(m); }
  }
});
async function fetchOne(i) {
  const [name, seed] = FILES[i %% 2];
  const first = (i * 7919) %% (SIZE - 1), length = 1 + ((i * 104729) %% 65536);
  const last = Math.min(SIZE - 1, first + length - 1);
  const whole = i %% 10 === 0;
  const response = await fetch(name, whole ? {} : {headers: {Range: `bytes=${first}-${last}`}});
  const body = new Uint8Array(await response.arrayBuffer());
  const start = whole ? 0 : first, count = whole ? SIZE : last - first + 1;
  if (response.status !== (whole ? 200 : 206) || body.length !== count) return false;
  for (let k = 0; k < count; k += 997) if (body[k] !== expected(seed, start + k)) return false;
  return body[count - 1] === expected(seed, start + count - 1);
}
function echo(id) {
  return new Promise((resolve) => {
    replies.set(id, (m) => resolve(m.params && m.params["0"] === "m" + id));
    chrome.webview.postMessage(JSON.stringify({type: "extension-message", componentId: "echo",
      messageId: "echo", asyncId: id, params: ["m" + id]}));
  });
}
async function run() {
  const t0 = performance.now();
  const fetched = await Promise.all(Array.from({length: REQUESTS}, (_, i) => fetchOne(i).catch(() => false)));
  const t1 = performance.now();
  let messageOk = 0;
  for (let batch = 0; batch < MESSAGES; batch += 1000) {
    const results = await Promise.all(Array.from({length: Math.min(1000, MESSAGES - batch)}, (_, k) => echo(batch + k)));
    messageOk += results.filter(Boolean).length;
  }
  const t2 = performance.now();
  report({done: true, fetchOk: fetched.filter(Boolean).length, messageOk,
          fetchSeconds: (t1 - t0) / 1000, messageSeconds: (t2 - t1) / 1000});
}
// The run starts when the harness says so, after it has measured the resident size before.
async function waitForGo() {
  while ((await fetch("%(server)s/go").catch(() => ({status: 0}))).status !== 200) {
    await new Promise((r) => setTimeout(r, 200));
  }
  run();
}
chrome.webview.postMessage(JSON.stringify({type: "wrapper-init"}));
waitForGo();
</script>"""


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def settled_rss(pid, seconds=3.0):
    """Lowest resident size over a short quiet spell, so a passing spike does not count."""
    samples = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        samples.append(rss_kib(pid))
        time.sleep(0.25)
    return min(samples)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--requests", type=int, default=10000)
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--timeout", type=float, default=600)
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    os.environ["ARBORA_BIN_DIR"] = bin_dir
    import arbora_e2e as e2e

    display = e2e.Display()
    server = e2e.ResultServer()
    app = e2e.App(os.path.join(bin_dir, "arbora"), extra_files=["Trellis.so"])
    try:
        shutil.copy2(os.path.join(args.build, "plugins", "echo.ext.so"), app.folder)
        app.package(name="soak", window={"width": 400, "height": 300})
        bundle_source = os.path.join(app.root, "bundle-src")
        os.makedirs(bundle_source)
        with open(os.path.join(bundle_source, "bundled.bin"), "wb") as f:
            f.write(pattern(1, FILE_SIZE))
        app.write("www/folder.bin", pattern(2, FILE_SIZE))
        app.write("www/index.html", PAGE % {
            "report": "<script>function report(v){return fetch('%s/result',{method:'POST',"
                      "body:JSON.stringify(v)});}</script>" % server.url,
            "requests": args.requests, "messages": args.messages, "size": FILE_SIZE,
            "server": server.url})
        subprocess.run([os.path.join(bin_dir, "arbora-pack"), "pack", bundle_source,
                        os.path.join(app.folder, "www", "assets.dat")], check=True,
                       stdout=subprocess.DEVNULL)
        app.start(display)
        if not server.wait_for(lambda r: r.get("ready"), timeout=60):
            raise SystemExit("the page did not complete its handshake")
        time.sleep(2)
        before = settled_rss(app.process.pid)
        app_pid = app.process.pid
        server.pages["/go"] = "go"
        result = server.wait_for(lambda r: r.get("done"), timeout=args.timeout)
        alive = app.process.poll() is None
        after = settled_rss(app_pid, seconds=5.0) if alive else 0
    finally:
        app.cleanup()
        server.close()
        display.close()

    if not result:
        raise SystemExit("the soak run did not finish in time")
    errors = (args.requests - result["fetchOk"]) + (args.messages - result["messageOk"])
    growth = (after - before) / before * 100 if before else 0.0
    print(json.dumps({"requests": args.requests, "requestsOk": result["fetchOk"],
                      "fetchSeconds": round(result["fetchSeconds"], 2),
                      "messages": args.messages, "messagesOk": result["messageOk"],
                      "messageSeconds": round(result["messageSeconds"], 2),
                      "errors": errors, "arboraRunning": alive,
                      "rssBeforeKiB": before, "rssAfterKiB": after,
                      "rssGrowthPercent": round(growth, 2)}, indent=2))
    ok = errors == 0 and alive and abs(growth) <= 5.0
    print("soak: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
