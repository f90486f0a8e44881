"""The page's own request objects in an app document against the engine's own over plain http:
one page runs in the app (through the direct path, then through the app scheme with
"direct-fetch" off) and in an http frame beside it, served from loopback with the same files.
The prototypes' property shapes, a library that wraps handlers through the prototype's
descriptors, HEAD requests from the folder and the bundle, and zone.js keeping the zone of
every handler must be what they are over http."""

import functools
import http.server
import json
import os
import shutil
import tempfile
import threading
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase
from test_direct_fetch import pattern
from test_engines import NODE_MODULES, installed_version

PROBE = r"""<script>
const TYPES = ['readystatechange', 'loadstart', 'progress', 'load', 'loadend', 'abort', 'error',
               'timeout'];
function attempt(f) {
  try { return f(); } catch (e) { return 'throws ' + e.name; }
}
function describe(value) {
  if (typeof value === 'object') return [typeof value];
  if (typeof value !== 'function') return value === undefined ? null : [typeof value, value];
  return [value.name, value.length, 'prototype' in value, Reflect.ownKeys(value).map(String)];
}
// Every own property with its descriptor's flags and the name, length and kind of each function.
function shapeOf(object) {
  return Reflect.ownKeys(object).map(key => {
    const d = Object.getOwnPropertyDescriptor(object, key);
    return [String(key), 'value' in d ? describe(d.value) : null, describe(d.get),
            describe(d.set), 'writable' in d ? d.writable : null, d.enumerable, d.configurable];
  });
}
function shapes() {
  const objects = {
    XMLHttpRequest, XMLHttpRequestPrototype: XMLHttpRequest.prototype,
    EventTargetPrototype: XMLHttpRequestEventTarget.prototype,
    UploadPrototype: XMLHttpRequestUpload.prototype,
    ProgressEventPrototype: XMLHttpRequestProgressEvent.prototype,
  };
  const out = {};
  for (const [name, object] of Object.entries(objects)) out[name] = shapeOf(object);
  const probe = new XMLHttpRequest();
  out.chain = [Object.getPrototypeOf(XMLHttpRequest.prototype) === XMLHttpRequestEventTarget.prototype,
               Object.getPrototypeOf(probe) === XMLHttpRequest.prototype,
               Object.getPrototypeOf(XMLHttpRequest) === XMLHttpRequestEventTarget,
               Object.getPrototypeOf(probe.upload) === XMLHttpRequestUpload.prototype];
  return out;
}
function load(xhr, method, url) {
  return new Promise(resolve => {
    xhr.addEventListener('loadend', resolve);
    xhr.open(method, url);
    xhr.send();
  });
}
// A hook as request-logging libraries write it: each handler property of the prototypes
// wrapped through its own descriptor.
async function hooked(url) {
  const seen = [];
  const owners = [[XMLHttpRequest.prototype, ['onreadystatechange']],
                  [XMLHttpRequestEventTarget.prototype, ['onloadstart', 'onprogress', 'onload',
                                                         'onloadend']]];
  const saved = [];
  try {
    for (const [owner, names] of owners) {
      for (const name of names) {
        const d = Object.getOwnPropertyDescriptor(owner, name);
        saved.push([owner, name, d]);
        Object.defineProperty(owner, name, {
          configurable: true, enumerable: true,
          get() { return d.get.call(this); },
          set(handler) {
            d.set.call(this, function (e) {
              const step = name.slice(2) + ' ' + this.readyState;
              if (seen[seen.length - 1] !== step) seen.push(step);
              return handler.call(this, e);
            });
          },
        });
      }
    }
    const xhr = new XMLHttpRequest();
    let called = 0;
    for (const [, names] of owners) for (const name of names) xhr[name] = () => { called++; };
    await load(xhr, 'GET', url);
    return [seen, called > 0, typeof xhr.onload, xhr.responseText];
  } catch (e) {
    return 'throws ' + e.name + ': ' + e.message;
  } finally {
    for (const [owner, name, d] of saved.reverse()) Object.defineProperty(owner, name, d);
  }
}
async function head(url) {
  const response = await fetch(url, {method: 'HEAD'});
  const fetched = [response.status, response.headers.get('content-length'),
                   response.body === null, (await response.text()).length];
  const xhr = new XMLHttpRequest();
  const log = [];
  for (const type of TYPES) {
    xhr.addEventListener(type, e => log.push(e instanceof ProgressEvent
        ? [type, xhr.readyState, e.loaded, e.total, e.lengthComputable] : [type, xhr.readyState]));
  }
  await load(xhr, 'HEAD', url);
  return {fetched, xhr: [xhr.status, xhr.getResponseHeader('content-length'),
                         xhr.responseText.length, log]};
}
// A timeout changed after send() counts from send(): `after` is set once it has passed.
function timed(before, after) {
  return new Promise(resolve => {
    const xhr = new XMLHttpRequest();
    const ends = [];
    for (const type of ['load', 'timeout', 'error']) xhr.addEventListener(type, () => ends.push(type));
    xhr.addEventListener('loadend', () => resolve(ends));
    xhr.open('GET', 'huge.bin');
    xhr.responseType = 'arraybuffer';
    xhr.timeout = before;
    xhr.send();
    for (const start = Date.now(); Date.now() - start < 20;) { /* busy */ }
    xhr.timeout = after;
  });
}
async function probe() {
  const shape = shapes();
  return {shape, hook: await hooked('eleven.txt'),
          timeouts: {shortened: await timed(600000, 1), lifted: await timed(1, 0)},
          head: {bundle: await head('packed.bin'), folder: await head('loose/file.bin')}};
}
</script>"""

APP_PAGE = r"""<!doctype html><title>objects</title>%(report)s%(probe)s<body><script>
addEventListener('unhandledrejection', e => report({where: 'app', failed: String(e.reason)}));
probe().then(found => report(Object.assign({where: 'app',
  direct: !Function.prototype.toString.call(XMLHttpRequest.prototype.send).includes('[native code]')},
  found)));
</script><iframe src='%(http)s/ref.html'></iframe>"""

HTTP_PAGE = r"""<!doctype html><title>reference</title>%(report)s%(probe)s<script>
probe().then(found => report(Object.assign({where: 'http'}, found)),
             e => report({where: 'http', failed: String(e)}));
</script>"""

# zone.js as an Angular app loads it, unmodified: every handler set or listener added inside a
# zone runs in that zone, on a plain request, an aborted one and one that times out.
ZONE_PAGE = r"""<!doctype html><title>zones</title>%(report)s<script src='zone.umd.js'></script>
<script>
const TYPES = ['readystatechange', 'loadstart', 'progress', 'load', 'loadend', 'abort', 'error',
               'timeout'];
function request(url, how) {
  return new Promise(resolve => {
    const seen = new Set();
    Zone.current.fork({name: 'game'}).run(() => {
      const xhr = new XMLHttpRequest();
      for (const type of TYPES) {
        xhr['on' + type] = () => seen.add('on' + type + ' ' + Zone.current.name);
        xhr.addEventListener(type, () => seen.add(type + ' ' + Zone.current.name));
      }
      xhr.addEventListener('loadend', () => setTimeout(() => resolve([...seen].sort())));
      xhr.open('GET', url);
      if (how === 'timeout') xhr.timeout = 1;
      xhr.send();
      if (how === 'abort') xhr.abort();
    });
  });
}
(async () => {
  report({zones: {plain: await request('eleven.txt'), abort: await request('loose/file.bin', 'abort'),
                  timeout: await request('huge.bin', 'timeout')},
          direct: !Function.prototype.toString.call(
              XMLHttpRequest.prototype[Zone.__symbol__('send')] || XMLHttpRequest.prototype.send)
              .includes('[native code]')});
})().catch(e => report({zones: String(e)}));
</script>"""

FILE = pattern(300000, 9)
HUGE = pattern(1 << 20, 3) * 32


class FileServer:
    """A loopback http server of one folder, HEAD included, as a game's own web server."""

    def __init__(self, folder):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
        handler.log_message = lambda *args: None
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        # A request the page times out or aborts resets its connection: no error of the test.
        self.httpd.handle_error = lambda *args: None
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class PageObjectsTest(DisplayTestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        if not (PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK)):
            self.skipTest("arbora or arbora-pack not built")
        self.folder = tempfile.mkdtemp(prefix="arbora-http-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.files = FileServer(self.folder)
        self.addCleanup(self.files.close)
        served = {"eleven.txt": b"hello world", "packed.bin": FILE, "loose/file.bin": FILE,
                  "huge.bin": HUGE,
                  "ref.html": HTTP_PAGE % {"report": self.report_script(), "probe": PROBE}}
        for name, content in served.items():
            os.makedirs(os.path.dirname(os.path.join(self.folder, name)), exist_ok=True)
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)

    def run_app(self, settings, page, extra=None, wanted=lambda r: r.get("where") == "app"):
        with self.server.condition:
            self.server.results.clear()
        app = self.make_app(PROGRAM)
        app.package(name="page-objects", settings=settings)
        app.pack({"packed.bin": FILE, "eleven.txt": "hello world"})
        app.write("www/loose/file.bin", FILE)
        app.write("www/huge.bin", HUGE)
        for name, path in (extra or {}).items():
            shutil.copyfile(path, os.path.join(app.folder, "www", name))
        app.write("www/index.html", page)
        app.start(self.display)
        found = self.server.wait_for(wanted, 90)
        self.assertIsNotNone(found, app.output())
        return app, found

    def test_request_objects_are_the_engines_as_over_http(self):
        page = APP_PAGE % {"report": self.report_script(), "probe": PROBE, "http": self.files.url}
        for settings, direct in (({}, True), ({"direct-fetch": False}, False)):
            with self.subTest(direct=direct):
                app, found = self.run_app(settings, page)
                reference = self.server.wait_for(lambda r: r.get("where") == "http", 60)
                app.stop()
                self.assertIsNotNone(reference, app.output())
                self.assertNotIn("failed", found)
                self.assertNotIn("failed", reference)
                self.assertEqual(found["direct"], direct)
                for name in reference["shape"]:
                    self.assertEqual(found["shape"][name], reference["shape"][name], name)
                self.assertEqual(found["hook"], reference["hook"])
                self.assertEqual(found["hook"][3], "hello world")
                self.assertEqual(found["head"], reference["head"])
                self.assertEqual(reference["timeouts"], {"shortened": ["timeout"], "lifted": ["load"]})
                # Over the scheme the engine's body arrives before its timer has a turn, so a
                # timeout cut short after send() does not strike there.
                if direct:
                    self.assertEqual(found["timeouts"], reference["timeouts"])
                # Over http a HEAD has the GET's length and no body.
                self.assertEqual(reference["head"]["folder"]["fetched"],
                                 [200, str(len(FILE)), False, 0])

    @unittest.skipUnless(installed_version("zone.js"), "zone.js is not installed")
    def test_zone_js_runs_every_handler_in_the_zone_that_set_it(self):
        zone = os.path.join(NODE_MODULES, "zone.js", "bundles", "zone.umd.js")
        page = ZONE_PAGE % {"report": self.report_script()}
        # What each request must at least fire; how much of the body comes before a timeout
        # depends on timing, and over the scheme the engine's body arrives before its timer
        # has a turn.
        expected = {
            "plain": {"readystatechange", "loadstart", "progress", "load", "loadend"},
            "abort": {"readystatechange", "loadstart", "abort", "loadend"},
            "timeout": {"readystatechange", "loadstart", "loadend"},
        }
        for settings, direct in (({}, True), ({"direct-fetch": False}, False)):
            with self.subTest(direct=direct):
                app, found = self.run_app(settings, page, {"zone.umd.js": zone},
                                          lambda r: "zones" in r)
                app.stop()
                self.assertIsInstance(found["zones"], dict, found["zones"])
                self.assertEqual(found["direct"], direct)
                for case, types in expected.items():
                    if case == "timeout" and direct:
                        types = types | {"timeout"}
                    seen = found["zones"][case]
                    self.assertEqual([s for s in seen if not s.endswith(" game")], [], case)
                    fired = {s.split()[0] for s in seen}
                    self.assertLessEqual(types | {"on" + t for t in types}, fired, case)

if __name__ == "__main__":
    unittest.main()
