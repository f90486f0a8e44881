"""Scaled X11 and Wayland desktops: the page sees its configured size in CSS pixels and the real
scale as devicePixelRatio, the window follows the scale (fitted to a screen too small for it),
and a canvas of innerWidth x devicePixelRatio pixels lands one to one on the screen (a 1-pixel
checkerboard stays sharp)."""

import math
import os
import re
import shutil
import subprocess
import unittest

from arbora_e2e import PROGRAM, App, Display, ResultServer, WaylandDisplay, wait_until

WIDTH, HEIGHT = 400, 300

# The canvas fills the page; its drawing buffer is innerWidth x devicePixelRatio pixels, each
# pixel black or white by parity, so any resampling shows as grey or a broken pattern.
CHECKERBOARD = """<!doctype html><title>scaled</title>
<body style="margin:0;overflow:hidden"><canvas id="c" style="display:block"></canvas>
<script>
addEventListener('load', () => setTimeout(() => {
  const c = document.getElementById('c');
  const w = Math.round(innerWidth * devicePixelRatio), h = Math.round(innerHeight * devicePixelRatio);
  c.width = w; c.height = h;
  c.style.width = innerWidth + 'px'; c.style.height = innerHeight + 'px';
  const ctx = c.getContext('2d');
  const image = ctx.createImageData(w, h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
    const v = (x + y) % 2 ? 255 : 0, i = 4 * (y * w + x);
    image.data[i] = image.data[i + 1] = image.data[i + 2] = v; image.data[i + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
  requestAnimationFrame(() => requestAnimationFrame(() => report({
    width: innerWidth, height: innerHeight, dpr: devicePixelRatio})));
}, 200));
</script>"""


def gray_image(path, crop=None):
    """The grey values of a screenshot (or of a crop "WxH+X+Y" of it), row by row."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    options = []
    if crop:
        options = ["-crop", crop, "+repage"]
        width, height = (int(v) for v in crop.split("+")[0].split("x"))
    raw = subprocess.run(["convert", path] + options + ["-colorspace", "gray", "-depth", "8",
                          "gray:-"], capture_output=True, check=True).stdout
    return [raw[row * width:(row + 1) * width] for row in range(height)]


def gray_patch(path, x, y, size):
    return [list(row) for row in gray_image(path, f"{size}x{size}+{x}+{y}")]


def is_checkerboard(patch):
    for y, row in enumerate(patch):
        for x, value in enumerate(row):
            if value not in (0, 255):
                return False
            if x > 0 and value == row[x - 1]:
                return False
            if y > 0 and value == patch[y - 1][x]:
                return False
    return True


ALTERNATING = re.compile(rb"\xff?(?:\x00\xff)+\x00?")


def checkerboard_box(rows):
    """(left, top, width, height) of the checkerboard in a screenshot: the rows holding a long run
    of alternating black and white pixels."""
    found = []
    for y, row in enumerate(rows):
        runs = [m.span() for m in ALTERNATING.finditer(row) if m.end() - m.start() >= 16]
        if runs:
            found.append((y, min(a for a, _ in runs), max(b for _, b in runs)))
    if not found:
        return None
    left, right = min(a for _, a, _ in found), max(b for _, _, b in found)
    return left, found[0][0], right - left, found[-1][0] - found[0][0] + 1


def page_with_report(server):
    return CHECKERBOARD.replace(
        "<script>", "<script>function report(v){return fetch('%s/r',{method:'POST',"
        "body:JSON.stringify(v)});}\n" % server.url, 1)


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class ScaledX11Desktop(unittest.TestCase):
    CASES = [
        # (Xft.dpi, environment, scale, screen, configured page size)
        (96, {}, 1.0, (1280, 800), (400, 300)),
        (120, {}, 1.25, (1280, 800), (400, 300)),
        (144, {}, 1.5, (1280, 800), (400, 300)),
        (192, {}, 2.0, (1280, 800), (400, 300)),
        (None, {"GDK_SCALE": "2"}, 2.0, (1280, 800), (400, 300)),
        # 1600 x 1200 does not fit: the window is made smaller as a whole, the page keeps its size.
        (192, {}, 1.5, (1280, 1024), (800, 600)),
    ]

    def setUp(self):
        self.server = ResultServer()
        self.addCleanup(self.server.close)

    def run_case(self, dpi, env, screen, size):
        with self.server.condition:
            self.server.results.clear()
        display = Display(*screen)
        self.addCleanup(display.close)
        if dpi is not None:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True,
                           env=display.env(), check=True, timeout=30)
        app = App(PROGRAM)
        self.addCleanup(app.cleanup)
        app.package(name="scaled", window={"title": "scaled", "width": size[0], "height": size[1]})
        app.write("www/index.html", page_with_report(self.server))
        app.start(display, env=env)
        seen = self.server.wait_for(lambda r: "dpr" in r, 60)
        self.assertIsNotNone(seen, app.output())
        windows = wait_until(lambda: display.window_ids("^scaled$"), 10)
        self.assertTrue(windows)
        geometry = display.window_geometry(windows[0])
        shot = display.screenshot(os.path.join(app.root, "shot.png"), windows[0])
        patch = gray_patch(shot, geometry["WIDTH"] // 2 - 16, geometry["HEIGHT"] // 2 - 16, 32)
        return seen, geometry, patch

    def test_page_size_scale_window_size_and_sharp_pixels(self):
        for dpi, env, scale, screen, size in self.CASES:
            with self.subTest(dpi=dpi, env=env, screen=screen):
                seen, geometry, patch = self.run_case(dpi, env, screen, size)
                self.assertEqual((seen["width"], seen["height"]), size)
                self.assertAlmostEqual(seen["dpr"], scale)
                self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]),
                                 (math.ceil(size[0] * scale), math.ceil(size[1] * scale)))
                self.assertTrue(is_checkerboard(patch), patch[:2])


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and shutil.which("weston") and
                     shutil.which("weston-screenshooter"), "arbora or weston missing")
class ScaledWaylandDesktop(unittest.TestCase):
    """Weston 10 offers integer output scales only (no fractional-scale protocol); desktop text
    scaling reaches GTK on Wayland through GSettings' text-scaling-factor."""
    SIZE = (400, 300)
    CASES = [
        # (output scale, text-scaling-factor, devicePixelRatio)
        (1, None, 1.0),
        (2, None, 2.0),
        (1, 1.5, 1.5),
        (2, 1.25, 2.5),
    ]

    def setUp(self):
        self.server = ResultServer()
        self.addCleanup(self.server.close)

    def run_case(self, scale, text_scaling):
        with self.server.condition:
            self.server.results.clear()
        display = WaylandDisplay(scale=scale, screenshots=True)
        self.addCleanup(display.close)
        app = App(PROGRAM)
        self.addCleanup(app.cleanup)
        env = {}
        if text_scaling is not None:
            settings = os.path.join(app.home, ".config", "glib-2.0", "settings")
            os.makedirs(settings)
            with open(os.path.join(settings, "keyfile"), "w") as f:
                f.write(f"[org/gnome/desktop/interface]\ntext-scaling-factor={text_scaling}\n")
            env["GSETTINGS_BACKEND"] = "keyfile"
        app.package(name="scaled",
                    window={"title": "scaled", "width": self.SIZE[0], "height": self.SIZE[1]})
        app.write("www/index.html", page_with_report(self.server))
        app.start(display, env=env)
        seen = self.server.wait_for(lambda r: "dpr" in r, 60)
        self.assertIsNotNone(seen, app.output())
        shot = os.path.join(app.root, "shot.png")

        def board():
            rows = gray_image(display.screenshot(shot))
            box = checkerboard_box(rows)
            return (box, rows) if box else None

        # The page's last frame reaches the output a little after the page reported.
        box, rows = wait_until(board, 10, 0.5) or (None, None)
        return seen, box, rows

    def test_page_size_scale_window_size_and_sharp_pixels(self):
        for scale, text_scaling, dpr in self.CASES:
            with self.subTest(scale=scale, text_scaling=text_scaling):
                seen, box, rows = self.run_case(scale, text_scaling)
                self.assertEqual((seen["width"], seen["height"]), self.SIZE)
                self.assertAlmostEqual(seen["dpr"], dpr)
                self.assertIsNotNone(box)
                left, top, width, height = box
                self.assertEqual((width, height),
                                 (math.ceil(self.SIZE[0] * dpr), math.ceil(self.SIZE[1] * dpr)))
                x, y = left + width // 2 - 16, top + height // 2 - 16
                patch = [list(row[x:x + 32]) for row in rows[y:y + 32]]
                self.assertTrue(is_checkerboard(patch), patch[:2])


if __name__ == "__main__":
    unittest.main()
