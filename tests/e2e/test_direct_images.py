"""The engine's own image loads answered in the web process against the same page through the app
scheme (the "direct-images" setting off), from the folder, the bundle, and bundles of older
packers (files 8-aligned without their frames, mapped one by one, or not aligned, copied): what
the page sees of its images, canvases, style sheets, fonts, scripts and modules, and what the
window shows, must be identical. The web process's memory map tells that the new path was
taken: there the folder's images are mapped one by one and the bundle a second time whole,
while through the scheme the web process never maps an image."""

import json
import os
import struct
import subprocess
import tempfile
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase, wait_until, web_process

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# Each image type arbora serves, made by ImageMagick: [file, arguments]. Noise makes them larger
# than the scheme's 8 KiB pieces.
IMAGES = [
    ["a.png", ["-size", "120x80", "-seed", "1", "xc:", "+noise", "Random"]],
    ["b.jpg", ["-size", "90x70", "gradient:red-blue"]],
    ["c.gif", ["-size", "33x17", "gradient:green-yellow"]],
    ["d.webp", ["-size", "64x48", "-seed", "2", "xc:", "+noise", "Random", "-quality", "90"]],
    ["e.avif", ["-size", "20x16", "gradient:white-black"]],
    ["f.bmp", ["-size", "31x9", "gradient:blue-white"]],
    ["g.ico", ["-size", "16x16", "gradient:red-white"]],
    ["pre.png", ["-size", "41x43", "xc:orange"]],
    ["poster.png", ["-size", "64x64", "xc:#ff00ff"]],
    ["bg.png", ["-size", "64x64", "xc:#00ffff"]],
]
SVG = ("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
       "<rect width='40' height='30' fill='#123456'/></svg>")

STYLE = """@font-face { font-family: "Probe"; src: url("fonts/probe.ttf"); }
#poster { position: fixed; left: 0; top: 0; width: 50vw; height: 100vh; object-fit: fill; }
#bg { position: fixed; left: 50vw; top: 0; width: 50vw; height: 100vh;
      background-image: url("img/bg.png"); background-size: 100% 100%; }
body { margin: 0; }
"""
CLASSIC = """window.classic = {src: document.currentScript.src,
  stack: String(new Error('x').stack).includes('arbora://app/classic.js')};"""
MODULE = """const dep = await import('./dep.mjs');
window.module = {url: import.meta.url, dep: dep.url, depValue: dep.value};
window.dispatchEvent(new Event('module-ready'));"""
DEP = "export const url = import.meta.url; export const value = 42;"

PAGE = r"""<!doctype html><title>images</title>
<link rel="stylesheet" href="style.css">
<link rel="preload" as="image" href="img/pre.png" onload="window.preloadEvent = 'load'"
      onerror="window.preloadEvent = 'error'">
%(report)s
<video id="poster" poster="img/poster.png" muted></video><div id="bg"></div>
<img id="a" src="img/a.png?q=1#f">
<script src="classic.js"></script>
<script type="module" src="mod.mjs"></script>
<script>
const kept = [];
const moduleReady = new Promise(resolve => {
  if (window.module) resolve(); else window.addEventListener('module-ready', resolve);
});
function attempt(f) {
  try { return f(); } catch (e) { return 'throws ' + e.name; }
}
function digest(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
  return h.toString(16) + ':' + bytes.length;
}
function pixels(img) {
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth || 1;
  canvas.height = img.naturalHeight || 1;
  const context = canvas.getContext('2d');
  context.drawImage(img, 0, 0);
  return attempt(() => digest(context.getImageData(0, 0, canvas.width, canvas.height).data));
}
function webgl(img) {
  const canvas = document.createElement('canvas');
  const gl = canvas.getContext('webgl');
  if (!gl) return 'no webgl';
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  const thrown = attempt(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA,
                                             gl.UNSIGNED_BYTE, img));
  const error = gl.getError();
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  const pixel = new Uint8Array(4);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  return [thrown === undefined ? 'ok' : thrown, error, Array.from(pixel)];
}
async function describe(img, event) {
  const decoded = await img.decode().then(() => 'decoded', e => 'rejects ' + e.name);
  const bitmap = await createImageBitmap(img).then(b => [b.width, b.height],
                                                    e => 'rejects ' + e.name);
  return {event, currentSrc: img.currentSrc, complete: img.complete,
          size: [img.naturalWidth, img.naturalHeight], decoded, bitmap,
          pixels: event === 'load' ? pixels(img) : null,
          webgl: event === 'load' ? webgl(img) : null};
}
function load(src, crossOrigin) {
  return new Promise(resolve => {
    const img = new Image();
    kept.push(img);
    if (crossOrigin) img.crossOrigin = crossOrigin;
    img.onload = () => resolve(describe(img, 'load'));
    img.onerror = () => resolve(describe(img, 'error'));
    img.src = src;
  });
}
window.addEventListener('load', async () => {
  await moduleReady;
  const results = {};
  const a = document.getElementById('a');
  results.element = await describe(a, a.complete && a.naturalWidth ? 'load' : 'error');
  for (const name of %(images)s) results[name] = await load('img/' + name);
  results.crossOrigin = await load('img/a.png', 'anonymous');
  results.missing = await load('img/missing.png');
  results.absolute = await load('arbora://app/img/b.jpg#x');
  results.preloadEvent = window.preloadEvent;
  results.preloaded = await load('img/pre.png');
  results.background = getComputedStyle(document.getElementById('bg')).backgroundImage;
  await document.fonts.ready;
  const probe = await document.fonts.load('20px Probe');
  const canvas = document.createElement('canvas').getContext('2d');
  canvas.font = '20px Probe, monospace';
  const withFont = canvas.measureText('Image path').width;
  canvas.font = '20px monospace';
  results.font = [probe.length, document.fonts.check('20px Probe'),
                  withFont !== canvas.measureText('Image path').width];
  results.classic = window.classic;
  results.module = window.module;
  results.timing = performance.getEntriesByType('resource').map(
      e => [e.name, e.initiatorType, e.transferSize, e.encodedBodySize, e.decodedBodySize]);
  results.poster = document.getElementById('poster').poster;
  // The web process's own resource names are not the page's to load.
  results.ownNames = [];
  for (const name of %(ownNames)s) results.ownNames.push((await load(name)).event);
  report({results});
});
</script>"""


def make_image(folder, name, arguments):
    path = os.path.join(folder, name)
    subprocess.run(["convert", *arguments, path], check=True, capture_output=True)
    with open(path, "rb") as f:
        return f.read()


def older_bundle(path, files, alignment):
    """A bundle as older packers wrote it: files back to back, without the frame the web process
    hands a file in, and either 8-aligned (each image then mapped on its own) or not (copied)."""
    blob, entries = b"", b""
    for name in sorted(files):
        data = files[name].encode() if isinstance(files[name], str) else files[name]
        encoded = name.encode()
        blob += b"\0" * (-(28 + len(blob)) % alignment)
        entries += struct.pack(">IIQQQBI", 0, 0, len(blob), len(data), 0, 0, len(encoded))
        entries += encoded
        blob += data
    fdir = struct.pack(">I", len(files)) + entries
    with open(path, "wb") as f:
        f.write(b"arbd" + struct.pack(">III", 0, 16, 0) + b"blob" + struct.pack(">Q", len(blob))
                + blob + b"fdir" + struct.pack(">Q", len(fdir)) + fdir)


def bundle_offset(path, wanted):
    """Where the file `wanted` starts in the bundle at `path`."""
    with open(path, "rb") as f:
        data = f.read()
    at, chunks = 16, {}
    while at < len(data):
        tag, size = data[at:at + 4], struct.unpack(">Q", data[at + 4:at + 12])[0]
        chunks[tag] = at + 12
        at += 12 + size
    at = chunks[b"fdir"] + 4
    while True:
        offset, size, _, _, length = struct.unpack(">QQQBI", data[at + 8:at + 37])
        name = data[at + 37:at + 37 + length].decode()
        if name == wanted:
            return chunks[b"blob"] + offset
        at += 37 + length


def whole_file(maps_line, size):
    """Whether the line of /proc/<pid>/maps maps a whole file of `size` bytes."""
    addresses, _, offset = maps_line.split()[:3]
    start, end = (int(a, 16) for a in addresses.split("-"))
    return int(offset, 16) == 0 and end - start >= size


def share(shot, colour):
    """The share of the screenshot's pixels that have exactly `colour`."""
    out = subprocess.run(["convert", shot, "-fill", "black", "+opaque", colour, "-fill", "white",
                          "-opaque", colour, "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


class DirectImagesTest(DisplayTestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.made = tempfile.mkdtemp(prefix="arbora-images-")
        cls.files = {"img/" + name: make_image(cls.made, name.replace("/", "_"), arguments)
                     for name, arguments in IMAGES}
        cls.files["img/h.svg"] = SVG
        with open(FONT, "rb") as f:
            cls.files["fonts/probe.ttf"] = f.read()
        cls.files.update({"style.css": STYLE, "classic.js": CLASSIC, "mod.mjs": MODULE,
                          "dep.mjs": DEP})

    def setUp(self):
        super().setUp()
        if not (PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK)):
            self.skipTest("arbora or arbora-pack not built")
        if not os.path.exists(FONT):
            self.skipTest("no DejaVu font")

    def run_page(self, settings, layout):
        """What the page reported, the web process's mappings of the app's images, and the
        share of the window showing the poster and the CSS background."""
        with self.server.condition:
            self.server.results.clear()
        app = self.make_app(PROGRAM)
        app.package(name="direct-images", window={"width": 800, "height": 600},
                    settings=settings)
        names = [name for name, _ in IMAGES if name not in ("poster.png", "bg.png")] + ["h.svg"]

        def page(own_names):
            return dict(self.files, **{"index.html": PAGE % {
                "report": self.report_script(), "images": json.dumps(names),
                "ownNames": json.dumps(["resource:///arbora-images/1/image.png", *own_names])}})
        bundle = layout != "folder"
        bundle_path = os.path.join(app.folder, "www", "assets.dat")
        files = page([])
        if layout == "bundle":
            # The image files sort before the page, so its second packing moves none of them.
            app.pack(files)
            files = page([f"resource:///arbora-bundle/{bundle_offset(bundle_path, 'img/a.png')}"
                          "/image.png"])
            app.pack(files)
        elif layout == "older bundle":
            older_bundle(bundle_path, files, 8)
        elif layout == "unaligned bundle":
            older_bundle(bundle_path, files, 1)
        else:
            for name, content in files.items():
                app.write("www/" + name, content)
        app.start(self.display)
        found = self.server.wait_for(lambda r: "results" in r, 90)
        self.assertIsNotNone(found, app.output())
        pid = web_process(app.process.pid)
        self.assertIsNotNone(pid)
        with open(f"/proc/{pid}/maps") as f:
            lines = [line for line in f
                     if ("assets.dat" if bundle else os.path.join("www", "img", "")) in line]
        mapped = {"lines": lines, "whole": [
            line for line in lines if bundle and whole_file(line, os.path.getsize(bundle_path))]}
        shot = os.path.join(app.root, "shot.png")

        def shown():
            self.display.screenshot(shot)
            return {"poster": share(shot, "#ff00ff") > 0.05,
                    "background": share(shot, "#00ffff") > 0.05}
        # The window paints a moment after the page reports.
        wait_until(lambda: all(shown().values()), 15, 0.5)
        painted = shown()
        app.stop()
        return found["results"], mapped, painted

    def test_the_page_sees_the_same_on_both_paths(self):
        for layout in ("folder", "bundle", "older bundle", "unaligned bundle"):
            with self.subTest(layout=layout):
                scheme, scheme_mapped, scheme_shown = self.run_page({"direct-images": False},
                                                                    layout)
                direct, direct_mapped, direct_shown = self.run_page({}, layout)
                differences = {key: [scheme.get(key), direct.get(key)]
                               for key in sorted(set(scheme) | set(direct))
                               if scheme.get(key) != direct.get(key)}
                self.assertEqual(differences, {}, json.dumps(differences, indent=1))
                self.assertEqual(direct_shown, scheme_shown)
                # The shared answers are real ones, not failures on both sides.
                self.assertEqual(direct_shown, {"poster": True, "background": True})
                self.assertEqual(direct["element"]["currentSrc"], "arbora://app/img/a.png?q=1#f")
                self.assertEqual(direct["element"]["size"], [120, 80])
                self.assertEqual(direct["element"]["decoded"], "decoded")
                self.assertEqual(direct["element"]["webgl"][:2], ["ok", 0])
                self.assertEqual(direct["crossOrigin"]["event"], "load")
                self.assertFalse(str(direct["crossOrigin"]["pixels"]).startswith("throws"))
                for name, size in (("b.jpg", [90, 70]), ("c.gif", [33, 17]),
                                   ("d.webp", [64, 48]), ("f.bmp", [31, 9]),
                                   ("h.svg", [40, 30]), ("pre.png", [41, 43])):
                    self.assertEqual(direct[name]["size"], size, name)
                    self.assertFalse(str(direct[name]["pixels"]).startswith("throws"), name)
                self.assertEqual(direct["missing"]["event"], "error")
                self.assertEqual(direct["preloadEvent"], "load")
                self.assertEqual(direct["background"], 'url("arbora://app/img/bg.png")')
                self.assertEqual(direct["font"], [1, True, True])
                self.assertEqual(direct["classic"],
                                 {"src": "arbora://app/classic.js", "stack": True})
                self.assertEqual(direct["module"], {"url": "arbora://app/mod.mjs",
                                                    "dep": "arbora://app/dep.mjs", "depValue": 42})
                self.assertEqual(direct["ownNames"], ["error"] * len(direct["ownNames"]))
                # The new path was taken, and only when on: the web process mapped the images
                # one by one, or the whole bundle a second time behind its table (those of an
                # unaligned bundle are mostly copied, the few 8-aligned by chance mapped).
                self.assertEqual(len(scheme_mapped["lines"]), 0 if layout == "folder" else 1,
                                 scheme_mapped)
                whole = len(direct_mapped["whole"])
                alone = len(direct_mapped["lines"]) - whole
                if layout == "bundle":
                    # An image asked before the table is made is mapped alone.
                    self.assertEqual(whole, 2, direct_mapped)
                elif layout != "unaligned bundle":
                    self.assertEqual(whole, 0 if layout == "folder" else 1, direct_mapped)
                    self.assertGreaterEqual(alone, 10, direct_mapped)


if __name__ == "__main__":
    unittest.main()
