"""XMLHttpRequest of app files answered in the web process against the same requests sent by the
engine through the app scheme (the "direct-fetch" setting off): one table of requests in the real
arbora; status, headers, bytes, states and events with their order must be identical. A real
engine's XHR loader loads its assets through the direct path."""

import json
import os
import shutil
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase
from test_direct_fetch import pattern
from test_engines import NODE_MODULES, installed_version

# What the page does with each case: listens to every event of the object and its upload object,
# reads the answer as its responseType gives it, and may abort, open again or hand the buffer to
# a worker. The events of the body's arrival come in pieces whose number depends on timing, so a
# run of progress and LOADING readystatechange events counts as one step: its first event and
# the last progress values.
PAGE = r"""<!doctype html><title>xhr</title>%(report)s<script>
function digest(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
  return h.toString(16) + ':' + bytes.length;
}
const TYPES = ['readystatechange', 'loadstart', 'progress', 'load', 'loadend', 'abort', 'error',
               'timeout'];
function listen(xhr, log, attributes) {
  for (const type of TYPES) {
    const entry = e => {
      const item = [type, xhr.readyState];
      if (e instanceof ProgressEvent) {
        item.push(e.loaded, e.total, e.lengthComputable, Object.prototype.toString.call(e),
                  e.position);
      }
      if (e.target !== xhr || e.type !== type) item.push('wrong target');
      log.push(item);
    };
    if (attributes) xhr['on' + type] = entry; else xhr.addEventListener(type, entry);
    xhr.upload.addEventListener(type, () => log.push(['upload ' + type]));
  }
}
function steps(log) {
  const out = [];
  let run = null;
  for (const item of log) {
    const loading = item[0] === 'progress' || (item[0] === 'readystatechange' && item[1] === 3);
    if (!loading) { run = null; out.push(item); continue; }
    if (run === null) { run = ['loading', item[0], null]; out.push(run); }
    if (item[0] === 'progress') run[2] = item.slice(2);
  }
  return out;
}
function attempt(f) {
  try { return f(); } catch (e) { return 'throws ' + e.name; }
}
async function body(xhr) {
  const r = xhr.response;
  const type = xhr.responseType;
  if (r === null) return null;
  if (type === 'arraybuffer') return [r instanceof ArrayBuffer, digest(new Uint8Array(r))];
  if (type === 'blob') {
    return [r instanceof Blob, r.type, digest(new Uint8Array(await r.arrayBuffer()))];
  }
  if (type === 'json') return JSON.stringify(r);
  if (type === 'document') return [r.constructor.name, r.documentElement.outerHTML];
  return digest(new TextEncoder().encode(r));
}
async function view(xhr) {
  const xml = attempt(() => xhr.responseXML);
  return {
    readyState: xhr.readyState, status: xhr.status, statusText: xhr.statusText,
    url: xhr.responseURL, all: xhr.getAllResponseHeaders(),
    type: xhr.getResponseHeader('content-type'), none: xhr.getResponseHeader('x-none'),
    body: await body(xhr),
    text: attempt(() => digest(new TextEncoder().encode(xhr.responseText))),
    xml: xml && typeof xml === 'object'
        ? [xml.constructor.name, xml.documentElement.outerHTML, xml.contentType, xml.URL] : xml,
  };
}
function transfer(buffer) {
  return new Promise(resolve => {
    const worker = new Worker(URL.createObjectURL(new Blob([%(worker)s])));
    worker.onmessage = e => { worker.terminate(); resolve(e.data); };
    worker.onerror = () => resolve('worker failed');
    worker.postMessage(buffer, [buffer]);
  });
}
function run(c) {
  return new Promise(resolve => {
    const xhr = new XMLHttpRequest();
    const log = [];
    const finish = async (extra, seen) => {
      // How far the body came before a changed timeout struck depends on timing: the end counts.
      const ends = ['load', 'loadend', 'timeout', 'abort', 'error'];
      const events = c.retime === undefined ? steps(log) : log.filter(e => ends.includes(e[0]));
      const out = Object.assign({ events }, seen || await view(xhr), extra);
      resolve(out);
    };
    listen(xhr, log, c.attributes);
    if (c.abort === 'headers' || c.abort === 'loading') {
      xhr.addEventListener('readystatechange', () => {
        if (xhr.readyState === (c.abort === 'headers' ? 2 : 3)) xhr.abort();
      });
    }
    if (c.mime === 'before') xhr.overrideMimeType('text/plain; charset=utf-16le');
    xhr.open('GET', c.url, !c.sync);
    if (c.type !== undefined) log.push(['set type', attempt(() => { xhr.responseType = c.type; })]);
    if (c.range !== undefined) xhr.setRequestHeader('Range', c.range);
    if (c.mime && c.mime !== 'before') xhr.overrideMimeType(c.mime);
    if (c.timeout) xhr.timeout = c.timeout;
    if (c.onload) {
      xhr.onload = () => {
        log.push(['onload ' + c.onload]);
        if (c.onload === 'abort') { xhr.abort(); return; }
        xhr.onload = null;
        xhr.open('GET', c.url);
        xhr.send();
      };
    }
    let rounds = 0;
    xhr.addEventListener('loadend', async () => {
      if ((c.again || c.onload === 'again') && rounds++ === 0) {
        if (c.onload) return;
        log.push(['again']);
        xhr.open('GET', c.url);
        xhr.send();
        return;
      }
      if (c.abort === 'done') {
        const before = await view(xhr);
        xhr.abort();
        log.push(['aborted']);
        finish({ before });
      } else if (c.transfer) {
        const before = await view(xhr);
        const buffer = xhr.response;
        const seen = await transfer(buffer);
        finish({ transferred: [buffer.byteLength, xhr.response.byteLength, seen] }, before);
      } else if (!c.sync) {
        finish({});
      }
    });
    const sent = attempt(() => xhr.send());
    if (c.retime !== undefined) {
      // Past the new timeout before the body can be in, on either path.
      for (const start = Date.now(); Date.now() - start < 20;) { /* busy */ }
      xhr.timeout = c.retime;
    }
    log.push(['sent', sent === undefined ? null : sent, xhr.readyState]);
    Promise.resolve().then(() => log.push(['microtask']));
    if (c.abort === 'send') xhr.abort();
    if (c.sync) finish({});
  });
}
addEventListener('unhandledrejection', e => report({ results: 'rejected: ' + e.reason }));
(async () => {
  const cases = %(cases)s;
  const results = [];
  for (const c of cases) {
    report({ at: c });
    results.push([c, await run(c)]);
  }
  const probe = new XMLHttpRequest();
  const identity = [probe instanceof XMLHttpRequest, probe instanceof EventTarget,
                    Object.getPrototypeOf(probe) === XMLHttpRequest.prototype,
                    XMLHttpRequest.DONE, XMLHttpRequest.UNSENT, probe.LOADING,
                    probe.upload instanceof XMLHttpRequestUpload, probe.readyState,
                    attempt(() => XMLHttpRequest()), probe.withCredentials, probe.timeout,
                    XMLHttpRequest.prototype.send.length];
  const direct = !Function.prototype.toString.call(XMLHttpRequest.prototype.send)
                   .includes('[native code]');
  report({ direct, identity, results });
})().catch(e => report({ results: String(e) }));
</script>"""

WORKER = "onmessage = e => { const b = new Uint8Array(e.data); let s = 0; " \
         "for (let i = 0; i < b.length; i += 4093) s = (s + b[i]) | 0; postMessage([b.length, s]); };"

TYPES = ["", "text", "arraybuffer", "blob", "json", "document"]


def cases():
    table = []
    for url in ("big.bin", "loose/big.bin", "data.json", "text.txt", "missing.txt"):
        table += [{"url": url, "type": t} for t in TYPES]
    table += [{"url": u} for u in (
        "1000.bin", "loose/1000.bin", "empty.bin", "loose/empty.bin", "shadow.txt", "q.txt?v=2",
        "q.txt#part", "dir/", "sub/", "sub", "../package.json", "/1000.bin", "well.txt",
        "doc.xml", "pic.svg", "arbora://app/1000.bin?x#y")]
    table += [{"url": "doc.xml", "type": "text"}, {"url": "pic.svg", "type": "text"},
              {"url": "doc.xml", "type": "document"}]
    table += [{"url": u, "range": r, "type": "arraybuffer"}
              for u in ("1000.bin", "loose/1000.bin")
              for r in ("bytes=0-499", "bytes=-100", "bytes=500-", "bytes=5000-", "bytes=0-0")]
    table += [{"url": "big.bin", "range": "bytes=100-2000000"}]
    table += [{"url": "text.txt", "mime": m, "type": t}
              for m in ("text/plain; charset=iso-8859-1", "application/octet-stream", "nonsense",
                        "text/xml", "before")
              for t in ("", "blob")]
    table += [{"url": u, "abort": a, "type": "arraybuffer"}
              for u in ("big.bin", "loose/big.bin")
              for a in ("send", "headers", "loading", "done")]
    table += [{"url": u, "attributes": True} for u in ("loose/1000.bin", "big.bin", "missing.txt")]
    table += [{"url": u, "again": True} for u in ("loose/1000.bin", "big.bin")]
    table += [{"url": u, "sync": True} for u in ("loose/1000.bin", "big.bin", "missing.txt",
                                                 "empty.bin", "text.txt#x")]
    table += [{"url": "loose/1000.bin", "sync": True, "type": "arraybuffer"}]
    table += [{"url": "big.bin", "type": "arraybuffer", "timeout": 60000}]
    # A timeout lifted after send() no longer strikes. (One cut short strikes over http, but not
    # over the scheme, whose body arrives before the engine's timer has a turn:
    # e2e.test_page_objects compares that one with http.)
    table += [{"url": "loose/huge.bin", "type": "arraybuffer", "timeout": 1, "retime": 0}]
    table += [{"url": "well.txt", "onload": a} for a in ("abort", "again")]
    table += [{"url": u, "type": "arraybuffer", "transfer": True}
              for u in ("big.bin", "loose/big.bin")]
    return table


class DirectXhrTest(DisplayTestCase):
    maxDiff = 4000

    def setUp(self):
        super().setUp()
        if not (PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK)):
            self.skipTest("arbora or arbora-pack not built")

    def make(self, settings):
        app = self.make_app(PROGRAM)
        app.package(name="direct-xhr", settings=settings)
        app.pack({"1000.bin": pattern(1000, 1), "big.bin": pattern(3 << 20, 2),
                  "empty.bin": b"", "dir/index.html": "<p>packed index</p>",
                  "shadow.txt": "from the bundle", "data.json": '{"a": [1, "\u00e9"]}'})
        loose = {"loose/1000.bin": pattern(1000, 3), "loose/big.bin": pattern((1 << 20) + 7, 4),
                 "loose/empty.bin": b"", "sub/index.html": "<p>folder index</p>",
                 "shadow.txt": "from the folder", "q.txt": "the query is no part of the name",
                 "text.txt": "\ufeffbom \u00e9 \U0001f600".encode() + b"\xff",
                 "well.txt": "<root><leaf/></root>", "doc.xml": "<?xml version='1.0'?><a><b/></a>",
                 "pic.svg": "<svg xmlns='http://www.w3.org/2000/svg'/>",
                 "loose/huge.bin": pattern(1 << 20, 5) * 32}
        for name, content in loose.items():
            app.write("www/" + name, content)
        app.write("www/index.html", PAGE % {"report": self.report_script(),
                                             "cases": json.dumps(cases()),
                                             "worker": json.dumps(WORKER)})
        return app

    def run_page(self, settings):
        with self.server.condition:
            self.server.results.clear()
        app = self.make(settings).start(self.display)
        found = self.server.wait_for(lambda r: "results" in r, 120)
        with self.server.condition:
            steps = [r["at"] for r in self.server.results if "at" in r][-1:]
        self.assertIsNotNone(found, f"stopped at {steps}\n{app.output()}")
        app.stop()
        self.assertIsInstance(found["results"], list, found["results"])
        return found

    def test_both_paths_answer_every_request_alike(self):
        scheme = self.run_page({"direct-fetch": False})
        direct = self.run_page({})
        self.assertFalse(scheme["direct"])
        self.assertTrue(direct["direct"])
        self.assertEqual(len(scheme["results"]), len(direct["results"]))
        differences = [(case, expected, got) for (case, expected), (_, got)
                       in zip(scheme["results"], direct["results"]) if got != expected]
        self.assertEqual(differences, [], json.dumps(differences, indent=1))
        self.assertEqual(direct["identity"], scheme["identity"])
        answers = {json.dumps(c, sort_keys=True): r for c, r in direct["results"]}

        def answer(**case):
            return answers[json.dumps(case, sort_keys=True)]
        # The shared answers are real ones, not failures on both sides.
        whole = answer(url="big.bin", type="arraybuffer")
        self.assertEqual((whole["status"], whole["body"][0]), (200, True))
        self.assertTrue(whole["body"][1].endswith(":%d" % (3 << 20)))
        event = "[object XMLHttpRequestProgressEvent]"
        self.assertEqual(whole["events"][:5], [
            ["readystatechange", 1], ["set type", None], ["loadstart", 1, 0, 0, False, event, 0],
            ["sent", None, 1], ["microtask"]])
        self.assertEqual(whole["events"][-3:], [
            ["readystatechange", 4], ["load", 4, 3 << 20, 3 << 20, True, event, 3 << 20],
            ["loadend", 4, 3 << 20, 3 << 20, True, event, 3 << 20]])
        # The engine counts loadend from the object as the load handlers left it.
        self.assertEqual(answer(url="well.txt", onload="abort")["events"][-2:],
                         [["onload abort"], ["loadend", 0, 20, 20, True, event, 20]])
        again = answer(url="well.txt", onload="again")["events"]
        self.assertIn(["loadend", 1, 0, 0, False, event, 0], again)
        self.assertEqual(answer(url="well.txt")["xml"][2:],
                         ["text/plain", "arbora://app/well.txt"])
        ranged = answer(url="loose/1000.bin", range="bytes=-100", type="arraybuffer")
        self.assertEqual(ranged["status"], 206)
        self.assertIn("content-range: bytes 900-999/1000\r\n", ranged["all"])
        self.assertEqual(answer(url="missing.txt", type="")["status"], 404)
        moved = answer(url="big.bin", type="arraybuffer", transfer=True)["transferred"]
        self.assertEqual(moved[:2], [0, 0])
        self.assertEqual(moved[2][0], 3 << 20)

    @unittest.skipUnless(installed_version("phaser"), "phaser is not installed")
    def test_phaser_loads_its_assets_through_the_direct_path(self):
        atlas = {"frames": {"block": {"frame": {"x": 0, "y": 0, "w": 2, "h": 2}}}}
        game = r"""<script src='phaser.min.js'></script><script>
const sent = [];
const open = XMLHttpRequest.prototype.open;
XMLHttpRequest.prototype.open = function (m, url) { sent.push(url); return open.apply(this, arguments); };
new Phaser.Game({ type: Phaser.CANVAS, width: 64, height: 64, scene: {
  preload() {
    this.load.json('data', 'data.json');
    this.load.text('text', 'note.txt');
    this.load.binary('blob', 'blob.bin');
    this.load.image('png', 'pixel.png');
    this.load.on('loaderror', f => report({ loaded: 'failed ' + f.key }));
  },
  create() {
    const blob = new Uint8Array(this.cache.binary.get('blob'));
    report({ loaded: [this.cache.json.get('data'), this.cache.text.get('text'),
                      blob.length, blob[blob.length - 1], this.textures.exists('png'),
                      sent.length],
             direct: !Function.prototype.toString.call(XMLHttpRequest.prototype.send).includes('[native code]') });
  } } });
</script>"""
        png = bytes.fromhex(
            "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
            "0000000d49444154789c63f8cfc0f01f0005000201c9a3c4b10000000049454e44ae426082")
        blob = pattern(5 << 20, 7)
        seen = []
        for settings in ({"direct-fetch": False}, {}):
            with self.server.condition:
                self.server.results.clear()
            app = self.make_app(PROGRAM)
            app.package(name="direct-phaser", settings=settings)
            app.pack({"data.json": json.dumps(atlas), "note.txt": "notes \u00e9",
                      "blob.bin": blob, "pixel.png": png})
            shutil.copyfile(os.path.join(NODE_MODULES, "phaser", "dist", "phaser.min.js"),
                            os.path.join(app.folder, "www", "phaser.min.js"))
            app.write("www/index.html", "<!doctype html><meta charset='utf-8'>" +
                      self.report_script() + game)
            app.start(self.display)
            found = self.server.wait_for(lambda r: "loaded" in r, 120)
            self.assertIsNotNone(found, app.output())
            app.stop()
            seen.append(found)
        self.assertEqual([s["direct"] for s in seen], [False, True])
        self.assertEqual(seen[1]["loaded"], seen[0]["loaded"])
        self.assertEqual(seen[1]["loaded"], [atlas, "notes \u00e9", len(blob), blob[-1], True, 4])


if __name__ == "__main__":
    unittest.main()
