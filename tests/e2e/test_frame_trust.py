"""Which frames speak for the app: a frame's document origin decides, never its address. A
sandboxed frame of an app page (origin "null") gets no app file through any road and its page
messages are dropped, with the reason in the debug log; a sandboxed frame allowed its origin, a
srcdoc frame of the app and the main page keep everything."""

import base64
import hashlib
import json
import os
import re
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, PROGRAM, DisplayTestCase

OK = "the app's own file\n"
INTEGRITY = "sha256-" + base64.b64encode(hashlib.sha256(OK.encode()).digest()).decode()

# Run in each frame: every road to an app file, then the page messages, then the report to the
# top page. The direct road answers fetch() only where it is installed; a request with
# `integrity` always takes the engine's fetch; XMLHttpRequest always takes the scheme.
PROBE = """
(async () => {
  const name = document.currentScript.dataset.case;
  const url = 'arbora://app/ok.txt';
  async function road(init) {
    try {
      const r = await fetch(url, init);
      return r.type + ' ' + r.status + ' ' + JSON.stringify(await r.text());
    } catch (e) { return e.name; }
  }
  function xhr() {
    return new Promise(resolve => {
      const x = new XMLHttpRequest();
      x.open('GET', url);
      x.onload = () => resolve('load ' + x.status + ' ' + JSON.stringify(x.responseText));
      x.onerror = () => resolve('error ' + x.status);
      x.send();
    });
  }
  const size = JSON.parse(document.currentScript.dataset.size);
  const result = {
    case: name,
    size,
    origin: self.origin,
    direct: !String(window.fetch).includes('[native code]'),
    fetch: await road(),
    engine: await road({integrity: '%(integrity)s'}),
    xhr: await xhr(),
  };
  chrome.webview.postMessage(JSON.stringify(
      {type: 'set-window-size', windowWidth: size[0], windowHeight: size[1]}));
  chrome.webview.postMessage(JSON.stringify({type: 'wrapper-init'}));
  top.postMessage({probed: result}, '*');
})();
""" % {"integrity": INTEGRITY}


def probe_tag(case, size):
    return (f'<script src="arbora://app/probe.js" data-case="{case}" '
            f'data-size="{json.dumps(list(size))}"></script>')


def attribute(text):
    return text.replace("&", "&amp;").replace('"', "&quot;")


def data_url(html):
    return "data:text/html;base64," + base64.b64encode(html.encode()).decode()


# Each frame case: its markup (given the probe tag to run in it; files of www/ named here hold
# just the probe) and whether it speaks for the app. Each asks for a window size of its own.
FRAMES = [
    ("sandboxed", lambda tag: '<iframe sandbox="allow-scripts" src="sandboxed.html"></iframe>',
     False),
    ("sandboxed, own origin allowed",
     lambda tag: '<iframe sandbox="allow-scripts allow-same-origin" src="same.html"></iframe>',
     True),
    ("app frame inside a sandboxed frame",
     lambda tag: '<iframe sandbox="allow-scripts" src="outer.html"></iframe>', False),
    ("sandboxed srcdoc",
     lambda tag: f'<iframe sandbox="allow-scripts" srcdoc="{attribute(tag)}"></iframe>', False),
    ("srcdoc", lambda tag: f'<iframe srcdoc="{attribute(tag)}"></iframe>', True),
    ("data: URL", lambda tag: f'<iframe src="{data_url("<!doctype html>" + tag)}"></iframe>',
     False),
]
FRAME_FILES = {"sandboxed": "sandboxed.html", "sandboxed, own origin allowed": "same.html",
               "app frame inside a sandboxed frame": "nested.html"}
MAIN_SIZE = (680, 480)

# The main page probes itself, then adds one frame at a time and watches what its messages did:
# the window's inner size, and the host messages that arrived up to the answer of the main
# page's own handshake (the host handles messages in order).
MAIN = """<!doctype html><title>Frame trust</title>%(report)s%(messaging)s<script>
const frames = %(frames)s;
let probed = null;
addEventListener('message', e => { if (e.data && e.data.probed) probed = e.data.probed; });
const responses = () => received.filter(m => JSON.parse(m).type === 'wrapper-init-response');
async function watch(name, add) {
  probed = null;
  const before = received.length;
  add();
  if (!await waitFor(() => probed !== null, 30000)) {
    await report({case: name, missing: true});
    return;
  }
  const answered = responses().length;
  post({type: 'wrapper-init'});
  await waitFor(() => responses().length > answered, 20000);
  await pause(1000);
  await waitFor(() => innerWidth === probed.size[0] && innerHeight === probed.size[1], 3000);
  await report(Object.assign(probed, {
    inner: [innerWidth, innerHeight],
    received: received.slice(before).map(m => JSON.parse(m).type),
  }));
}
addEventListener('load', async () => {
  await watch('main page', () => {
    const s = document.createElement('script');
    s.src = 'probe.js';
    s.dataset.case = 'main page';
    s.dataset.size = JSON.stringify(%(main_size)s);
    document.body.appendChild(s);
  });
  for (const [name, markup] of frames) {
    await watch(name, () => {
      const holder = document.createElement('div');
      holder.innerHTML = markup;
      document.body.appendChild(holder);
    });
  }
  await report({step: 'done'});
});
</script>"""


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class FrameTrust(DisplayTestCase):
    def test_only_documents_of_the_app_origin_reach_files_and_drive_the_window(self):
        sizes = {case: (700 + 20 * index, 500) for index, (case, _, _) in enumerate(FRAMES)}
        app = self.make_app(PROGRAM)
        app.package(name="e2e-frame-trust",
                    window={"title": "Frame trust", "width": 640, "height": 460})
        app.write("www/ok.txt", OK)
        app.write("www/probe.js", PROBE)
        for case, name in FRAME_FILES.items():
            app.write("www/" + name, "<!doctype html>" + probe_tag(case, sizes[case]))
        app.write("www/outer.html", '<!doctype html><iframe src="nested.html"></iframe>')
        frames = [[case, markup(probe_tag(case, sizes[case]))] for case, markup, _ in FRAMES]
        app.write("www/index.html", MAIN % {"report": self.report_script(),
                                             "messaging": PAGE_MESSAGING_SCRIPT,
                                             "frames": json.dumps(frames).replace("</", "<\\/"),
                                             "main_size": json.dumps(list(MAIN_SIZE))})
        app.start(self.display, env={"ARBORA_DEBUG": "1"})
        self.server.wait_for(lambda r: r.get("step") == "done", 480)
        app.stop()
        results = {r["case"]: r for r in self.server.results if "case" in r}
        with open(app.err_path) as f:
            log = f.read()

        served = {"fetch": f"basic 200 {json.dumps(OK)}", "engine": f"basic 200 {json.dumps(OK)}",
                  "xhr": f"load 200 {json.dumps(OK)}"}
        refused = {"fetch": "TypeError", "engine": "TypeError", "xhr": "error 0"}
        answered = ["directory-handles", "wrapper-init-response"]
        size = None
        for case, trusted in [("main page", True)] + [(c, t) for c, _, t in FRAMES]:
            with self.subTest(case):
                result = results.get(case)
                self.assertIsNotNone(result, f"no report from {case}: {results}")
                self.assertNotIn("missing", result)
                self.assertEqual(result["origin"] == "null", not trusted, result)
                self.assertEqual({road: result[road] for road in ("fetch", "engine", "xhr")},
                                 served if trusted else refused, result)
                self.assertEqual(result["direct"], trusted, result)
                # The frame's handshake is answered before the main page's own, or not at all.
                self.assertEqual(result["received"], answered * (2 if trusted else 1), result)
                if trusted:
                    size = result["size"]
                self.assertEqual(result["inner"], size, result)
        for source in ("arbora://app/sandboxed.html", "arbora://app/nested.html", "about:srcdoc",
                       "data:text/html;base64,"):
            self.assertRegex(log, "arbora debug: page message refused: " + re.escape(source)
                             + r"\S* has an opaque origin")


if __name__ == "__main__":
    unittest.main()
