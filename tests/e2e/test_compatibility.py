"""Web content as a browser would load it, in the real arbora: the page's size from its first
script, every kind of load with a query and a fragment, modules, folder addresses, frames, links
away, quitting after a navigation, the fullscreen round trip, pointer lock, threads and storage.
Content cases run from www/ and from www/assets.dat."""

import io
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave

from arbora_e2e import PACK, PROGRAM, DisplayTestCase, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW = (640, 480)


def tone_wav():
    """A quarter second of 440 Hz, as a media element can play it."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", (i % 18 - 9) * 3000) for i in range(2000)))
    return out.getvalue()


def png_1x1():
    """A one-pixel PNG made by ImageMagick, which the harness needs anyway."""
    return subprocess.run(["convert", "xc:red", "png:-"], capture_output=True, check=True).stdout


def build_threads_fixture():
    """The pthreads program built with Debian's emscripten, or None when emcc is missing."""
    if shutil.which("emcc") is None:
        return None
    out = tempfile.mkdtemp(prefix="arbora-threads-")
    result = subprocess.run(["sh", os.path.join(HERE, "threads", "build.sh"), out],
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError("the threads fixture did not build:\n" + result.stderr)
    return out


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class Compatibility(DisplayTestCase):
    def app_with(self, files, bundled=False, main="index.html", **window):
        """An app whose www/ holds `files`, or whose bundle does when `bundled`."""
        app = self.make_app(PROGRAM)
        app.package(name="e2e-compat", main=main,
                    window=dict({"title": "Compat", "width": WINDOW[0], "height": WINDOW[1]},
                                **window))
        if not bundled:
            for name, content in files.items():
                app.write("www/" + name, content)
            return app
        if not (PACK and os.path.exists(PACK)):
            self.skipTest("arbora-pack not built")
        app.pack(files)
        return app

    def result(self, app, key, timeout=30):
        found = self.server.wait_for(lambda r: key in r, timeout)
        self.assertIsNotNone(found, f"no {key}\n{app.output()}")
        return found[key]

    def window(self, app, title="^Compat$"):
        windows = wait_until(lambda: self.display.window_ids(title), 30)
        self.assertTrue(windows, app.output())
        return windows[0]

    def test_the_first_script_sees_the_configured_size_while_the_window_is_hidden(self):
        app = self.app_with({"index.html": "<!doctype html><html><head>" + self.report_script()
                             + "<script>report({first: [innerWidth, innerHeight, devicePixelRatio,"
                             " document.visibilityState]});</script></head><body></body></html>"})
        app.start(self.display)
        self.assertEqual(self.result(app, "first"), [WINDOW[0], WINDOW[1], 1, "hidden"])

    def test_loads_with_queries_and_fragments_modules_and_folder_addresses(self):
        page = ("<!doctype html><title>Compat</title>" + self.report_script() + """
<link rel="stylesheet" href="style.css?v=2#sheet">
<script src="classic.js?v=3#top"></script>
<img id="picture" src="img/a.png#x">
<audio id="sound" preload="auto" src="tone.wav?v=1#t=0"></audio>
<script type="module">
const seen = {search: location.search, classic: window.classicLoaded === true};
const settle = (element, ok, bad) => new Promise(resolve => {
  element.addEventListener(ok, () => resolve(true), {once: true});
  element.addEventListener(bad, () => resolve(false), {once: true});
});
const picture = document.getElementById('picture');
seen.image = picture.complete ? picture.naturalWidth === 1 : await settle(picture, 'load', 'error');
const sound = document.getElementById('sound');
seen.media = sound.readyState >= 1 ? true : await settle(sound, 'loadedmetadata', 'error');
try { seen.module = (await import('./lib/answer.mjs?x=1')).answer; } catch (e) { seen.module = String(e); }
const text = async url => { const r = await fetch(url); return [r.status, await r.text()]; };
seen.fetch = await text('data/level.json?seed=7#ignored');
seen.folder = await text('sub/');
seen.folderQuery = await text('sub/?page=2');
seen.noIndex = (await fetch('img/')).status;
seen.style = getComputedStyle(document.body).getPropertyValue('--loaded').trim();
seen.worker = await new Promise(resolve => {
  const worker = new Worker('worker.js?id=1#w');
  worker.onmessage = e => resolve(e.data);
  worker.onerror = () => resolve('failed');
});
const types = {};
for (const name of ['lib/answer.mjs', 'lib/answer.mjs.map', 'app.webmanifest', 'model.glb']) {
  types[name] = (await fetch(name)).headers.get('Content-Type');
}
seen.types = types;
report({seen});
</script>""")
        files = {
            "index.html": page,
            "classic.js": "window.classicLoaded = true;",
            "style.css": "body { --loaded: yes; }",
            "worker.js": "postMessage(location.search);",
            "img/a.png": png_1x1(),
            "tone.wav": tone_wav(),
            "lib/answer.mjs": "export const answer = 42;\n//# sourceMappingURL=answer.mjs.map",
            "lib/answer.mjs.map": "{}",
            "app.webmanifest": "{}",
            "model.glb": b"glTF",
            "data/level.json": '{"level": 1}',
            "sub/index.html": "sub index",
        }
        expected = {
            "search": "?lang=en", "classic": True, "image": True, "media": True, "module": 42,
            "fetch": [200, '{"level": 1}'], "folder": [200, "sub index"],
            "folderQuery": [200, "sub index"], "noIndex": 404, "style": "yes",
            "worker": "?id=1",
            "types": {"lib/answer.mjs": "application/javascript; charset=utf-8",
                      "lib/answer.mjs.map": "application/json; charset=utf-8",
                      "app.webmanifest": "application/manifest+json; charset=utf-8",
                      "model.glb": "model/gltf-binary"},
        }
        for bundled in (False, True):
            with self.subTest(bundled=bundled):
                self.server.results.clear()
                app = self.app_with(files, bundled, main="index.html?lang=en")
                app.start(self.display)
                self.assertEqual(self.result(app, "seen"), expected, app.output())
                app.stop()

    def test_a_folder_address_as_the_start_page(self):
        for bundled in (False, True):
            with self.subTest(bundled=bundled):
                self.server.results.clear()
                app = self.app_with({"index.html": self.report_script()
                                     + "<script>report({start: location.href});</script>"},
                                    bundled, main="./")
                app.start(self.display)
                self.assertEqual(self.result(app, "start"), "arbora://app/", app.output())
                app.stop()

    def test_frames_of_other_origins_srcdoc_blob_and_data_load(self):
        self.server.pages["/frame"] = ("<script>parent.postMessage('cross-origin', '*');</script>")
        frame_script = "<script>parent.postMessage(%s, '*');<\\/script>"
        page = self.report_script() + f"""<body><script>
const loaded = new Set();
addEventListener('message', e => {{ loaded.add(String(e.data)); }});
const add = (attribute, value) => {{
  const frame = document.createElement('iframe');
  frame[attribute] = value;
  document.body.appendChild(frame);
}};
add('src', '{self.server.url}/frame');
add('srcdoc', "{frame_script % "'srcdoc'"}");
add('src', URL.createObjectURL(new Blob(["{frame_script % "'blob'"}"], {{type: 'text/html'}})));
add('src', 'data:text/html,' + encodeURIComponent("{frame_script % "'data'"}"));
setTimeout(() => report({{frames: [...loaded].sort(), still: location.href}}), 4000);
</script></body>"""
        app = self.app_with({"index.html": page})
        app.start(self.display)
        self.assertEqual(self.result(app, "frames"), ["blob", "cross-origin", "data", "srcdoc"])
        self.assertEqual(self.result(app, "still"), "arbora://app/index.html")

    def test_a_clicked_link_away_reaches_the_desktop_and_a_scripted_one_does_not(self):
        page = self.report_script() + """<title>Compat</title>
<body style="margin:0">
<a id="site" href="https://example.invalid/clicked"
   style="display:block;width:200px;height:100px;background:#00f">site</a>
<a id="mail" href="mailto:team@example.invalid"
   style="display:block;width:200px;height:100px;background:#0f0">mail</a>
<script>
addEventListener('load', () => {
  location.href = 'https://example.invalid/scripted';
  setTimeout(() => report({ready: location.href}), 1000);
});
</script></body>"""
        app = self.app_with({"index.html": page})
        read = app.desktop_stand_in()
        app.start(self.display)
        self.assertEqual(self.result(app, "ready"), "arbora://app/index.html")
        window = self.window(app)
        env = self.display.env()
        for y in (50, 150):
            subprocess.run(["xdotool", "mousemove", "--window", window, "100", str(y), "click", "1"],
                           env=env, timeout=10)
        wait_until(lambda: len(read()) >= 2, 20)
        self.assertEqual(sorted(read()), ["https://example.invalid/clicked",
                                          "mailto:team@example.invalid"], app.output())
        self.assertIsNone(app.wait(1), "the app kept running")

    def test_window_close_after_an_in_app_navigation_ends_arbora_with_0(self):
        app = self.app_with({
            "index.html": "<script>addEventListener('load', () => location.href = 'quit.html');"
                          "</script>",
            "quit.html": "<script>addEventListener('load', () => setTimeout(() => window.close(),"
                         " 300));</script>"})
        app.start(self.display)
        self.assertEqual(app.wait(60), 0, app.output())

    def test_fullscreen_round_trips_keep_the_exact_position_and_size(self):
        # Keys, being the player's, let the page fullscreen itself; the others send the command.
        page = self.report_script() + """<title>Compat</title><script>
const command = on => chrome.webview.postMessage(
    JSON.stringify({type: 'set-fullscreen', fullscreen: on}));
addEventListener('keydown', e => {
  if (e.key === 'f') document.documentElement.requestFullscreen();
  if (e.key === 'g') document.exitFullscreen();
  if (e.key === 'c') command(true);
  if (e.key === 'v') command(false);
});
report({ready: true});
</script>"""
        app = self.app_with({"index.html": page})
        app.start(self.display)
        self.result(app, "ready")
        window = self.window(app)
        subprocess.run(["xdotool", "windowmove", "--sync", window, "240", "219"],
                       env=self.display.env(), timeout=10)
        wait_until(lambda: self.display.window_geometry(window).get("X") == 240, 10)
        before = self.display.window_geometry(window)
        for way, enter, leave in (("command", "c", "v"), ("page", "f", "g")):
            for attempt in range(2):
                with self.subTest(way=way, attempt=attempt):
                    self.display.key(window, enter)
                    self.assertTrue(wait_until(lambda: self.size_of(window) == (1280, 800), 15),
                                    f"{self.display.window_geometry(window)}\n{app.output()}")
                    self.display.key(window, leave)
                    self.assertTrue(
                        wait_until(lambda: self.display.window_geometry(window) == before, 15),
                        f"{before} became {self.display.window_geometry(window)}")

    def size_of(self, window):
        geometry = self.display.window_geometry(window)
        return geometry.get("WIDTH"), geometry.get("HEIGHT")

    def test_frames_keep_painting_while_the_pointer_is_locked(self):
        page = self.report_script() + """<title>Compat</title>
<body style="margin:0"><canvas id="c" width="640" height="480"></canvas><script>
const canvas = document.getElementById('c');
const context = canvas.getContext('2d');
let frames = 0;
(function draw() {
  frames++;
  const on = Math.floor(frames / 15) % 2 === 0;
  context.fillStyle = on ? '#ff0000' : '#0000ff';
  context.fillRect(0, 0, 640, 480);
  requestAnimationFrame(draw);
})();
canvas.addEventListener('click', () => canvas.requestPointerLock());
document.addEventListener('pointerlockchange', () =>
  report({locked: document.pointerLockElement === canvas}));
</script></body>"""
        app = self.app_with({"index.html": page})
        app.start(self.display)
        window = self.window(app)
        env = self.display.env()
        subprocess.run(["xdotool", "mousemove", "--window", window, "300", "200", "click", "1"],
                       env=env, timeout=10)
        self.assertTrue(self.result(app, "locked"), app.output())
        colours = set()
        for i in range(12):
            shot = self.display.screenshot(os.path.join(app.root, f"locked{i}.png"), window)
            colours.add(self.display.pixel(shot, 320, 240))
        self.assertTrue({(255, 0, 0), (0, 0, 255)} <= colours, f"painted only {colours}")

    def test_threaded_webassembly_runs_on_more_than_one_thread(self):
        fixture = build_threads_fixture()
        if fixture is None:
            self.skipTest("emcc (Debian's emscripten) is not installed")
        try:
            files = {}
            for name in os.listdir(fixture):
                with open(os.path.join(fixture, name), "rb") as f:
                    files[name] = f.read()
        finally:
            shutil.rmtree(fixture, ignore_errors=True)
        files["index.html"] = files["index.html"].replace(
            b"<head>", b"<head>" + self.report_script().encode() + b"""<script>
const started = Date.now();
(function poll() {
  if (window.threadsResult) report({threads: window.threadsResult,
      isolated: self.crossOriginIsolated === true});
  else if (Date.now() - started < 30000) setTimeout(poll, 100);
  else report({threads: 'timed out'});
})();
</script>""")
        app = self.app_with(files)
        app.start(self.display)
        threads = self.result(app, "threads", 60)
        self.assertEqual(threads.get("total"), 400000, f"{threads}\n{app.output()}")
        self.assertGreater(threads.get("distinct", 0), 1)
        self.assertTrue(self.result(app, "isolated"))

    def test_storage_estimate_and_the_origin_private_file_system_work(self):
        page = self.report_script() + """<script type="module">
const seen = {};
try {
  const estimate = await navigator.storage.estimate();
  seen.quota = estimate.quota > 0;
  const root = await navigator.storage.getDirectory();
  const handle = await root.getFileHandle('save.txt', {create: true});
  const writable = await handle.createWritable();
  await writable.write('saved');
  await writable.close();
  seen.read = await (await handle.getFile()).text();
} catch (e) { seen.error = String(e); }
report({storage: seen});
</script>"""
        app = self.app_with({"index.html": page})
        app.start(self.display)
        self.assertEqual(self.result(app, "storage"), {"quota": True, "read": "saved"})

    def test_a_missing_start_page_is_named_on_stderr_and_readable_on_screen(self):
        app = self.app_with({"index.html": "unused"}, main="start.html",
                            **{"background-color": [0, 0, 0]})
        app.start(self.display)
        window = self.window(app, "File not found")
        self.assertTrue(wait_until(lambda: '"start.html"' in open(app.err_path).read(), 10),
                        open(app.err_path).read())
        light = lambda: min(self.display.pixel(self.display.screenshot(
            os.path.join(app.root, "missing.png"), window), 5, 5)) > 200
        self.assertTrue(wait_until(light, 10), "the page the player sees is dark")

    def test_browser_arguments_without_a_meaning_here_are_named_on_stderr(self):
        app = self.app_with({"index.html": self.report_script()
                             + "<script>report({shared: typeof SharedArrayBuffer});</script>"})
        package = os.path.join(app.folder, "package.json")
        with open(package) as f:
            config = f.read()
        with open(package, "w") as f:
            f.write(config[:-1] + ', "chromium-args": "--mute-audio --disable-renderer-backgrounding"}')
        app.start(self.display)
        self.assertEqual(self.result(app, "shared"), "function")
        self.assertIn('--disable-renderer-backgrounding has no meaning here',
                      open(app.err_path).read())
