"""fetch() of app files answered in the web process against the same requests answered through
the app scheme (the "direct-fetch" setting off): one table of requests, the real arbora, and the
page's view of each response (status, headers, URL, type, bytes) must be identical."""

import json
import os
import random
import re
import struct
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
MIME_TABLE = os.path.join(HERE, "..", "..", "content", "src", "mime_types.cpp")
HUGE = 1 << 30


def extensions():
    with open(MIME_TABLE) as f:
        return re.findall(r'\{"\.([a-z0-9]+)",', f.read())


def pattern(size, seed):
    """Bytes that differ from file to file and from place to place."""
    return bytes((i * 31 + seed + (i >> 8)) & 0xFF for i in range(size))


RANGES = ["bytes=0-499", "bytes=500-", "bytes=-100", "bytes=0-0", "bytes=0-999", "bytes=-1000",
          "bytes=0-99,200-299", " bytes=10-19 ", "bytes=0-1000", "bytes=1000-", "bytes=-1001",
          "bytes=5-3", "bytes=abc-5", "bytes=-", "bytes=0", "Bytes=0-1", "items=0-1",
          "bytes=3000000000-"]

# What the page does with each answer: read it whole, as a stream, as text, as a blob, or clone
# it and read both.
PAGE = r"""<!doctype html><title>direct</title>%(report)s<script>
function digest(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
  return h.toString(16) + ':' + bytes.length;
}
async function streamed(body) {
  const reader = body.getReader(), parts = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value); total += value.length;
  }
  const all = new Uint8Array(total);
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  return all;
}
async function bodyOf(r, how) {
  if (how === 'none') return null;
  if (how === 'stream') return digest(await streamed(r.body));
  if (how === 'text') return digest(new TextEncoder().encode(await r.text()));
  if (how === 'blob') {
    const b = await r.blob();
    return b.type + ' ' + digest(new Uint8Array(await b.arrayBuffer()));
  }
  if (how === 'clone') {
    const copy = r.clone();
    const [a, b] = await Promise.all([streamed(r.body), copy.arrayBuffer()]);
    return [digest(a), digest(new Uint8Array(b)), copy.url, copy.type, [...copy.headers]];
  }
  const whole = await r.arrayBuffer();
  return [digest(new Uint8Array(whole)), r.bodyUsed];
}
async function one(c) {
  const init = { method: c.method || 'GET' };
  if (c.range !== undefined) init.headers = { Range: c.range };
  try {
    const r = await fetch(c.url, init);
    return { status: r.status, statusText: r.statusText, ok: r.ok, type: r.type, url: r.url,
             redirected: r.redirected, headers: [...r.headers], bodyNull: r.body === null,
             body: await bodyOf(r, c.read || 'whole') };
  } catch (e) {
    return { error: e.name };
  }
}
(async () => {
  const cases = %(cases)s;
  const results = [];
  for (const c of cases) {
    results.push([c, await one(c)]);
  }
  const direct = !Function.prototype.toString.call(fetch).includes('[native code]');
  report({ direct, results });
})();
</script>"""


def leb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def section(kind, payload):
    return bytes([kind]) + leb(len(payload)) + payload


def wasm_module(data):
    """A module whose memory starts as `data` and which exports get(i) -> the byte at i."""
    pages = (len(data) + 0xFFFF) // 0x10000
    name = lambda text: leb(len(text)) + text
    return (b"\0asm\1\0\0\0"
            + section(1, b"\x01\x60\x01\x7f\x01\x7f")
            + section(3, b"\x01\x00")
            + section(5, b"\x01\x00" + leb(pages))
            + section(7, b"\x02" + name(b"get") + b"\x00\x00" + name(b"mem") + b"\x02\x00")
            + section(10, b"\x01" + leb(7) + b"\x00\x20\x00\x2d\x00\x00\x0b")
            + section(11, b"\x01\x00\x41\x00\x0b" + leb(len(data)) + data))


def tone_wav(seconds=1, rate=44100):
    """A 16-bit mono WAV of a 440 Hz square wave."""
    samples = b"".join(struct.pack("<h", 8000 if (i * 880 // rate) % 2 else -8000)
                       for i in range(seconds * rate))
    return (b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
            + b"data" + struct.pack("<I", len(samples)) + samples)


WASM_BYTES = 30 * 1000 * 1000
MIB = 1 << 20

# What a page does with the buffers it fetched, whole or as a body's first piece: each check
# gets a buffer of its own, as most of them detach it.
BUFFER_PAGE = r"""<!doctype html><title>buffers</title>%(report)s<script>
const worker = new Worker('echo.js');
function toWorker(buf) {
  return new Promise(resolve => {
    worker.onmessage = e => resolve(e.data);
    try { worker.postMessage(buf, [buf]); } catch (e) { resolve(e.name + ': ' + e.message); }
  });
}
async function bufferOf(url, how) {
  const r = await fetch(url);
  if (how === 'whole') return r.arrayBuffer();
  const reader = r.body.getReader();
  const { value } = await reader.read();
  reader.cancel();
  return value.buffer;
}
function read(blob) {
  return new Promise(resolve => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result.byteLength);
    reader.onerror = () => resolve(reader.error.name);
    reader.readAsArrayBuffer(blob);
  });
}
const CHECKS = {
  async worker(buf) {
    const size = buf.byteLength;
    const got = await toWorker(buf);
    return [got === size, buf.byteLength];
  },
  clone(buf) {
    const size = buf.byteLength;
    const moved = structuredClone(buf, { transfer: [buf] });
    return [moved.byteLength === size, buf.byteLength];
  },
  transfer(buf) {
    const size = buf.byteLength;
    const moved = buf.transfer();
    return [moved.byteLength === size, buf.detached, moved.resizable];
  },
  resizable(buf) { return [buf.resizable, buf.maxByteLength === buf.byteLength]; },
  text(buf) { return new TextDecoder('utf-16le').decode(buf).length * 2 === buf.byteLength; },
  async blob(buf) { return (await new Blob([buf]).arrayBuffer()).byteLength === buf.byteLength; },
  async reader(buf) { return (await read(new Blob([buf]))) === buf.byteLength; },
  async wasm(buf) {
    const { instance } = await WebAssembly.instantiate(buf);
    return instance.exports.get(0);
  },
  async audio(buf) {
    const decoded = await new OfflineAudioContext(1, 128, 44100).decodeAudioData(buf);
    return [decoded.length, decoded.sampleRate];
  },
};
(async () => {
  const results = [];
  for (const c of %(cases)s) {
    try {
      results.push([c, await CHECKS[c.check](await bufferOf(c.url, c.how))]);
    } catch (e) {
      results.push([c, e.name + ': ' + e.message]);
    }
  }
  report({ buffers: results,
           direct: !Function.prototype.toString.call(fetch).includes('[native code]') });
})();
</script>"""

# An engine's own loader: a large module through instantiateStreaming, a data file through a
# progress reader, and requests aborted before, during and after the body is read.
LOADER_PAGE = r"""<!doctype html><title>loader</title>%(report)s<script>
async function wasm(url) {
  const { instance } = await WebAssembly.instantiateStreaming(fetch(url));
  const get = instance.exports.get;
  return [get(0), get(%(last)d), instance.exports.mem.buffer.byteLength];
}
async function progress(url) {
  const r = await fetch(url);
  const total = Number(r.headers.get('Content-Length'));
  const reader = r.body.getReader();
  let loaded = 0, steps = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    loaded += value.length; steps++;
  }
  return [total, loaded, steps > 1];
}
async function outcome(promise) {
  try { await promise; return 'done'; } catch (e) { return e.name; }
}
async function aborts(url) {
  const early = new AbortController();
  early.abort();
  const before = await outcome(fetch(url, { signal: early.signal }));
  const now = new AbortController();
  const pending = fetch(url, { signal: now.signal });
  now.abort();
  const immediate = await outcome(pending);
  const late = new AbortController();
  const r = await fetch(url, { signal: late.signal });
  late.abort();
  const whole = await outcome(r.arrayBuffer());
  const during = new AbortController();
  const reader = (await fetch(url, { signal: during.signal })).body.getReader();
  await reader.read();
  during.abort();
  const next = await outcome(reader.read());
  const after = new AbortController();
  const done = await (await fetch(url, { signal: after.signal })).arrayBuffer();
  after.abort();
  const midway = new AbortController();
  const reading = (await fetch(url, { signal: midway.signal })).arrayBuffer();
  midway.abort();
  const wholeMidway = await outcome(reading);
  return [before, immediate, whole, next, done.byteLength, wholeMidway];
}
(async () => {
  const out = {};
  for (const url of ['packed.wasm', 'loose.wasm']) {
    out[url] = [await wasm(url), await progress(url), await aborts(url)];
  }
  for (const url of ['small.txt', 'loose-small.txt']) out[url] = await aborts(url);
  out.direct = !Function.prototype.toString.call(fetch).includes('[native code]');
  report({ loader: out });
})().catch(e => report({ loader: String(e) }));
</script>"""


class DirectFetchTest(DisplayTestCase):
    maxDiff = 2000
    def setUp(self):
        super().setUp()
        if not (PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK)):
            self.skipTest("arbora or arbora-pack not built")

    def make(self, settings):
        app = self.make_app(PROGRAM)
        app.package(name="direct-fetch", settings=settings)
        packed = {"1000.bin": pattern(1000, 1), "big.bin": pattern(3 << 20, 2),
                  "one.bin": b"x", "empty.bin": b"", "dir/index.html": "<p>packed index</p>",
                  "shadow.txt": "from the bundle"}
        loose = {"loose/1000.bin": pattern(1000, 3), "loose/big.bin": pattern((1 << 20) + 7, 4),
                 "loose/empty.bin": b"", "sub/index.html": "<p>folder index</p>",
                 "shadow.txt": "from the folder", "q.txt": "the query is no part of the name",
                 "with space.txt": "spaced", "text.txt": "\ufeffbom \u00e9 \U0001f600".encode() + b"\xff"}
        for extension in extensions():
            loose["types/f." + extension] = pattern(300, len(extension))
        app.pack(packed)
        for name, content in loose.items():
            app.write("www/" + name, content)
        # Sparse: a gibibyte that costs the disk nothing, with bytes of its own at the end.
        with open(os.path.join(app.folder, "www", "huge.bin"), "wb") as f:
            f.truncate(HUGE)
            f.seek(HUGE - 16)
            f.write(b"the very end....")
        app.write("www/index.html", PAGE % {"report": self.report_script(),
                                             "cases": json.dumps(self.cases())})
        return app

    @staticmethod
    def cases():
        cases = []
        for url in ("1000.bin", "loose/1000.bin"):
            cases += [{"url": url, "range": r} for r in RANGES]
        cases += [{"url": "one.bin", "range": "bytes=0-"}, {"url": "empty.bin", "range": "bytes=0-"},
                  {"url": "loose/empty.bin", "range": "bytes=0-"}]
        for read in ("whole", "stream", "text", "blob", "clone"):
            cases += [{"url": "big.bin", "read": read}, {"url": "loose/big.bin", "read": read}]
        cases += [{"url": u} for u in (
            "empty.bin", "loose/empty.bin", "shadow.txt", "q.txt?v=2", "q.txt#part", "with%20space.txt",
            "dir/", "sub/", "sub", "missing.txt", "../package.json", "text.txt",
            "/1000.bin", "arbora://app/1000.bin?x#y")]
        cases += [{"url": "text.txt", "read": "text"}, {"url": "missing.txt", "read": "text"}]
        # A HEAD has the GET's headers and an empty body, read or not, whatever the file's size.
        cases += [{"url": u, "method": "HEAD", "read": "none"}
                  for u in ("big.bin", "loose/big.bin", "missing.txt")]
        cases += [{"url": u, "method": "HEAD"} for u in ("big.bin", "missing.txt", "huge.bin")]
        cases += [{"url": "huge.bin", "range": r} for r in
                  ("bytes=-16", "bytes=1073741000-1073741823", "bytes=536870912-536874999",
                   "bytes=1073741824-")]
        cases += [{"url": "types/f." + e, "read": "blob"} for e in extensions()]
        return cases

    def run_page(self, settings):
        with self.server.condition:
            self.server.results.clear()
        app = self.make(settings).start(self.display)
        found = self.server.wait_for(lambda r: "results" in r, 300)
        self.assertIsNotNone(found, app.output())
        app.stop()
        return found

    def test_both_paths_answer_every_request_alike(self):
        scheme = self.run_page({"direct-fetch": False})
        direct = self.run_page({})
        self.assertFalse(scheme["direct"])
        self.assertTrue(direct["direct"])
        self.assertEqual(len(scheme["results"]), len(direct["results"]))
        differences = [(case, expected, got) for (case, expected), (_, got)
                       in zip(scheme["results"], direct["results"]) if got != expected]
        self.assertEqual(differences, [], json.dumps(differences))
        # The shared answers are the content server's, not failures on both sides.
        answers = {json.dumps(c, sort_keys=True): r for c, r in direct["results"]}
        ranged = answers[json.dumps({"url": "loose/1000.bin", "range": "bytes=-100"}, sort_keys=True)]
        self.assertEqual(ranged["status"], 206)
        self.assertIn(["content-range", "bytes 900-999/1000"], ranged["headers"])
        end = answers[json.dumps({"url": "huge.bin", "range": "bytes=-16"}, sort_keys=True)]
        self.assertEqual(end["status"], 206)
        self.assertEqual(answers[json.dumps({"url": "missing.txt"}, sort_keys=True)]["status"], 404)

    def test_an_engine_loads_a_large_module_and_data_on_both_paths(self):
        data = pattern(WASM_BYTES, 9)
        module = wasm_module(data)
        seen = {}
        for settings in ({"direct-fetch": False}, {}):
            with self.server.condition:
                self.server.results.clear()
            app = self.make_app(PROGRAM)
            app.package(name="direct-loader", settings=settings)
            app.pack({"packed.wasm": module, "small.txt": "a small body"})
            app.write("www/loose.wasm", module)
            app.write("www/loose-small.txt", "a small body")
            app.write("www/index.html", LOADER_PAGE % {"report": self.report_script(),
                                                        "last": WASM_BYTES - 1})
            app.start(self.display)
            found = self.server.wait_for(lambda r: "loader" in r, 240)
            self.assertIsNotNone(found, app.output())
            app.stop()
            seen[json.dumps(settings)] = found["loader"]
        scheme, direct = seen.values()
        self.assertFalse(scheme.pop("direct"))
        self.assertTrue(direct.pop("direct"))
        # Whether a small body's stream is closed when the abort comes after its only piece
        # depends on when the engine's load ends; either outcome is the engine's.
        for url in ("small.txt", "loose-small.txt"):
            for found in (scheme[url], direct[url]):
                self.assertIn(found.pop(5), ("AbortError", "done"))
                self.assertIn(found.pop(3), ("AbortError", "done"))
        self.assertEqual(direct, scheme)
        pages = (WASM_BYTES + 0xFFFF) // 0x10000
        for url in ("packed.wasm", "loose.wasm"):
            self.assertEqual(direct[url], [[data[0], data[-1], pages * 0x10000],
                                           [len(module), len(module), True],
                                           ["AbortError", "AbortError", "AbortError",
                                            "AbortError", len(module), "AbortError"]])
        # A small body is as abortable as a large one, before and after the response.
        for url in ("small.txt", "loose-small.txt"):
            self.assertEqual(direct[url][:3], ["AbortError"] * 3, url)
            self.assertEqual(direct[url][3], len("a small body"), url)

    def test_fetched_buffers_behave_as_the_engines_own(self):
        wav = tone_wav()
        files = {"m1.bin": random.Random(1).randbytes(MIB),
                 "m64.bin": random.Random(64).randbytes(64 * MIB),
                 "mod.wasm": wasm_module(pattern(100000, 5)), "tone.wav": wav}
        cases = []
        for folder in ("", "loose/"):
            for name in ("m1.bin", "m64.bin"):
                cases += [{"url": folder + name, "how": how, "check": check}
                          for how in ("whole", "piece") for check in ("worker", "clone")]
            cases += [{"url": folder + "m1.bin", "how": how, "check": check}
                      for how in ("whole", "piece") for check in ("transfer", "resizable")]
            cases += [{"url": folder + "m1.bin", "how": "whole", "check": check}
                      for check in ("text", "blob", "reader")]
            cases += [{"url": folder + "mod.wasm", "how": "whole", "check": "wasm"},
                      {"url": folder + "tone.wav", "how": "whole", "check": "audio"}]
        seen = []
        for settings in ({"direct-fetch": False}, {}):
            with self.server.condition:
                self.server.results.clear()
            app = self.make_app(PROGRAM)
            app.package(name="direct-buffers", settings=settings)
            app.pack(files)
            for name, content in files.items():
                app.write("www/loose/" + name, content)
            app.write("www/echo.js", "onmessage = e => postMessage(e.data.byteLength);")
            app.write("www/index.html", BUFFER_PAGE % {"report": self.report_script(),
                                                        "cases": json.dumps(cases)})
            app.start(self.display)
            found = self.server.wait_for(lambda r: "buffers" in r, 300)
            self.assertIsNotNone(found, app.output())
            app.stop()
            seen.append(found)
        scheme, direct = seen
        self.assertFalse(scheme["direct"])
        self.assertTrue(direct["direct"])
        self.assertEqual(direct["buffers"], scheme["buffers"])
        # Both paths agree, and on what a browser does: every buffer moves and is left detached.
        for case, result in direct["buffers"]:
            expected = {"worker": [True, 0], "clone": [True, 0], "transfer": [True, True, False],
                        "resizable": [False, True], "text": True, "blob": True, "reader": True,
                        "wasm": 5, "audio": [44100, 44100]}[case["check"]]
            self.assertEqual(result, expected, case)


if __name__ == "__main__":
    unittest.main()
