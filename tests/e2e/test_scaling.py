"""Scaled X11 desktops: the page sees its configured size in CSS pixels and the real scale as
devicePixelRatio, the window follows the scale, and a canvas of innerWidth x devicePixelRatio
pixels lands one to one on the screen (a 1-pixel checkerboard stays sharp)."""

import math
import os
import subprocess
import unittest

from arbora_e2e import PROGRAM, App, Display, ResultServer, wait_until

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


def gray_patch(path, x, y, size):
    """The grey values of a size x size patch of a screenshot, row by row."""
    raw = subprocess.run(["convert", path, "-crop", f"{size}x{size}+{x}+{y}", "-colorspace",
                          "gray", "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    return [list(raw[row * size:(row + 1) * size]) for row in range(size)]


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


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class ScaledX11Desktop(unittest.TestCase):
    CASES = [
        # (Xft.dpi, environment, scale)
        (96, {}, 1.0),
        (120, {}, 1.25),
        (144, {}, 1.5),
        (192, {}, 2.0),
        (None, {"GDK_SCALE": "2"}, 2.0),
    ]

    def setUp(self):
        self.server = ResultServer()
        self.addCleanup(self.server.close)

    def run_case(self, dpi, env):
        with self.server.condition:
            self.server.results.clear()
        display = Display()
        self.addCleanup(display.close)
        if dpi is not None:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True,
                           env=display.env(), check=True, timeout=30)
        app = App(PROGRAM)
        self.addCleanup(app.cleanup)
        app.package(name="scaled", window={"title": "scaled", "width": WIDTH, "height": HEIGHT})
        app.write("www/index.html", CHECKERBOARD.replace(
            "<script>", "<script>function report(v){return fetch('%s/r',{method:'POST',"
            "body:JSON.stringify(v)});}\n" % self.server.url, 1))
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
        for dpi, env, scale in self.CASES:
            with self.subTest(dpi=dpi, env=env):
                seen, geometry, patch = self.run_case(dpi, env)
                self.assertEqual((seen["width"], seen["height"]), (WIDTH, HEIGHT))
                self.assertAlmostEqual(seen["dpr"], scale)
                self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]),
                                 (math.ceil(WIDTH * scale), math.ceil(HEIGHT * scale)))
                self.assertTrue(is_checkerboard(patch), patch[:2])


if __name__ == "__main__":
    unittest.main()
