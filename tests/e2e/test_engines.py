"""Real game engines from npm (Phaser, PixiJS, LittleJS), unmodified, in the real arbora. Each
game draws a red block on the left; Space moves it right and turns it blue. Every game runs from
the www folder and from the bundle; the engines' files are copied as installed by
scripts/install-web-fixtures.sh."""

import json
import os
import shutil
import subprocess
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase, wait_until

NODE_MODULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web-fixtures",
                            "node_modules")
WINDOW = (640, 480)
TITLE = "Engine game"
# The block's centre in a 640 by 480 window before the key, and once it has moved.
BEFORE = (160, 240)
AFTER = (480, 240)
RED = (255, 0, 0)
BLUE = (0, 0, 255)
BACKGROUND = (0, 0, 0)


def installed_version(package):
    """The version of an installed fixture package, or None when it is not installed."""
    try:
        with open(os.path.join(NODE_MODULES, package, "package.json")) as f:
            return json.load(f)["version"]
    except (OSError, ValueError, KeyError):
        return None


def close_to(actual, expected, tolerance=12):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


# Reports uncaught errors, failed loads (a script with the wrong type fails this way), rejected
# promises and the console's warnings and errors, so a failing case says what the page saw.
PAGE_WATCH = """<script>
addEventListener('error', e => report(e.target === window
    ? {error: String(e.message), at: e.filename + ':' + e.lineno}
    : {error: 'failed to load ' + (e.target.src || e.target.href || e.target.tagName)}), true);
addEventListener('unhandledrejection', e => report({error: 'rejection: ' + String(e.reason)}));
for (const level of ['error', 'warn']) {
  const original = console[level].bind(console);
  console[level] = (...args) => { report({console: level, text: args.map(String).join(' ')});
                                  original(...args); };
}
</script>"""

PAGE_STYLE = ("<style>html,body{margin:0;height:100%;overflow:hidden;background:#000}"
              "canvas{display:block}</style>")

# Like full-window games, each lays its scene out from the screen size it sees at start: the
# block, a quarter of the width wide, sits a quarter of the width from the left and moves to
# three quarters. A page that starts at 0 by 0 draws it in the wrong place, or not at all.
#
# A Phaser scene, with `Phaser` in scope however the page loaded it.
PHASER_GAME = """
let reported = false;
new Phaser.Game({
  type: Phaser.AUTO, backgroundColor: '#000000', scale: {mode: Phaser.Scale.RESIZE},
  scene: {
    create() {
      const w = this.scale.width, h = this.scale.height;
      const block = this.add.rectangle(w / 4, h / 2, w / 4, w / 4, 0xff0000);
      this.input.keyboard.on('keydown-SPACE', () => {
        block.setPosition(3 * w / 4, h / 2);
        block.setFillStyle(0x0000ff);
        report({key: 'Space'});
      });
      this.layout = [w, h];
    },
    update() {
      if (reported) return;
      reported = true;
      report({ready: true, version: Phaser.VERSION, layout: this.layout,
              inner: [innerWidth, innerHeight],
              renderer: this.game.renderer.type === Phaser.WEBGL ? 'webgl' : 'canvas'});
    },
  },
});
"""

# A LittleJS game: the camera looks at world (0, 0) from the canvas centre, `cameraScale` pixels
# a unit, with y up.
LITTLEJS_GAME = """
let x, size, layout, color = rgb(1, 0, 0), reported = false;
function gameInit() {
  layout = [mainCanvasSize.x, mainCanvasSize.y];
  x = -mainCanvasSize.x / 4 / cameraScale;
  size = mainCanvasSize.x / 4 / cameraScale;
}
function gameUpdate() {
  if (keyWasPressed('Space')) {
    x = -x;
    color = rgb(0, 0, 1);
    report({key: 'Space'});
  }
}
function gameUpdatePost() {}
function gameRender() {
  drawRect(vec2(x, 0), vec2(size), color);
  if (reported) return;
  reported = true;
  report({ready: true, version: engineVersion, layout, inner: [innerWidth, innerHeight],
          renderer: glEnable ? 'webgl' : 'canvas'});
}
function gameRenderPost() {}
engineInit(gameInit, gameUpdate, gameUpdatePost, gameRender, gameRenderPost);
"""

# A PixiJS game: PixiJS has no keyboard input of its own, so the game listens on the window.
PIXI_GAME = """
(async () => {
  const app = new PIXI.Application();
  await app.init({resizeTo: window, background: '#000000'});
  document.body.appendChild(app.canvas);
  const w = app.screen.width, h = app.screen.height;
  const block = new PIXI.Graphics().rect(-w / 8, -w / 8, w / 4, w / 4).fill(0xffffff);
  block.tint = 0xff0000;
  block.position.set(w / 4, h / 2);
  app.stage.addChild(block);
  addEventListener('keydown', e => {
    if (e.code !== 'Space') return;
    block.position.set(3 * w / 4, h / 2);
    block.tint = 0x0000ff;
    report({key: 'Space'});
  });
  app.ticker.addOnce(() => report({ready: true, version: PIXI.VERSION, layout: [w, h],
      inner: [innerWidth, innerHeight], renderer: app.renderer.name}));
})();
"""

LITTLEJS_IMPORTS = ("import {engineInit, engineVersion, drawRect, vec2, rgb, keyWasPressed,"
                    " mainCanvasSize, cameraScale, glEnable} from './littlejs.esm.min.js';\n")


def page(report_script, body):
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{TITLE}</title>"
            f"{PAGE_STYLE}{report_script}{PAGE_WATCH}</head><body>{body}</body></html>")


# Each game: the npm package, its files copied unmodified into www/, and the page's own files
# (a function of the report script). The module games load the engine's ES module build as
# exported games do: PixiJS ships its own `.mjs`, the LittleJS game is an `.mjs` of its own.
GAMES = {
    "phaser": {
        "package": "phaser",
        "engine": {"phaser.min.js": "dist/phaser.min.js"},
        "own": lambda rs: {"index.html": page(
            rs, "<script src='phaser.min.js'></script><script>" + PHASER_GAME + "</script>")},
    },
    "phaser_module": {
        "package": "phaser",
        "engine": {"phaser.esm.min.js": "dist/phaser.esm.min.js"},
        "own": lambda rs: {"index.html": page(
            rs, "<script type='module'>import * as Phaser from './phaser.esm.min.js';"
            + PHASER_GAME + "</script>")},
    },
    "pixi": {
        "package": "pixi.js",
        "engine": {"pixi.min.js": "dist/pixi.min.js"},
        "own": lambda rs: {"index.html": page(
            rs, "<script src='pixi.min.js'></script><script>" + PIXI_GAME + "</script>")},
    },
    "pixi_module": {
        "package": "pixi.js",
        "engine": {"pixi.min.mjs": "dist/pixi.min.mjs"},
        "own": lambda rs: {"index.html": page(
            rs, "<script type='module'>import * as PIXI from './pixi.min.mjs';" + PIXI_GAME
            + "</script>")},
    },
    "littlejs": {
        "package": "littlejsengine",
        "engine": {"littlejs.min.js": "dist/littlejs.min.js"},
        "own": lambda rs: {"index.html": page(
            rs, "<script src='littlejs.min.js'></script><script>" + LITTLEJS_GAME
            + "</script>")},
    },
    "littlejs_module": {
        "package": "littlejsengine",
        "engine": {"littlejs.esm.min.js": "dist/littlejs.esm.min.js"},
        "own": lambda rs: {"index.html": page(rs, "<script type='module' src='game.mjs'>"
                                                  "</script>"),
                           "game.mjs": LITTLEJS_IMPORTS + LITTLEJS_GAME},
    },
}


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class Engines(DisplayTestCase):
    def make_game(self, game, bundled):
        spec = GAMES[game]
        app = self.make_app(PROGRAM)
        app.package(name="e2e-engine", window={"title": TITLE, "width": WINDOW[0],
                                               "height": WINDOW[1]})
        source = os.path.join(app.root, "packed") if bundled else os.path.join(app.folder, "www")
        os.makedirs(source, exist_ok=True)
        for name, relative in spec["engine"].items():
            shutil.copyfile(os.path.join(NODE_MODULES, spec["package"], relative),
                            os.path.join(source, name))
        for name, content in spec["own"](self.report_script()).items():
            with open(os.path.join(source, name), "w") as f:
                f.write(content)
        if bundled:
            subprocess.run([PACK, "pack", source, os.path.join(app.folder, "www", "assets.dat")],
                           check=True, capture_output=True)
        return app

    def page_said(self):
        """What the page reported: its errors and console lines help explain a failure."""
        with self.server.condition:
            return "\n".join(json.dumps(r) for r in self.server.results)

    def check_pixels(self, app, window, name, expected):
        """Waits until each (x, y) of `expected` shows its colour on a screenshot."""
        shot = os.path.join(app.root, name)
        seen = {}

        def matches():
            self.display.screenshot(shot, window)
            seen.update({at: self.display.pixel(shot, *at) for at in expected})
            return all(close_to(seen[at], colour) for at, colour in expected.items())

        self.assertTrue(wait_until(matches, 20, 0.3),
                        f"pixels {seen}, expected {expected}\npage:\n{self.page_said()}")

    def run_game(self, game, bundled):
        version = installed_version(GAMES[game]["package"])
        app = self.make_game(game, bundled)
        app.start(self.display)
        ready = self.server.wait_for(lambda r: r.get("ready"), 60)
        self.assertIsNotNone(ready, f"the game never drew a frame\npage:\n{self.page_said()}\n"
                                    f"output:\n{app.output()}")
        self.assertEqual(ready["version"], version, self.page_said())
        self.assertEqual(ready["layout"], list(WINDOW),
                         f"the game did not see the window's size at start\n{self.page_said()}")
        windows = wait_until(lambda: self.display.window_ids(f"^{TITLE}$"), 30)
        self.assertTrue(windows, app.output())

        self.check_pixels(app, windows[0], "before.png", {BEFORE: RED, AFTER: BACKGROUND})

        self.display.key(windows[0], "space")
        self.assertIsNotNone(self.server.wait_for(lambda r: r.get("key") == "Space", 20),
                             f"the engine saw no Space\npage:\n{self.page_said()}")
        self.check_pixels(app, windows[0], "after.png", {BEFORE: BACKGROUND, AFTER: BLUE})


def add_cases():
    """One case for each game from the folder and one from the bundle."""
    packed = PACK and os.path.exists(PACK)
    for game, spec in GAMES.items():
        installed = installed_version(spec["package"]) is not None
        for bundled in (False, True):
            def case(self, game=game, bundled=bundled):
                self.run_game(game, bundled)
            name = f"test_{game}_from_{'bundle' if bundled else 'folder'}"
            case.__name__ = name
            case = unittest.skipUnless(installed, f"{spec['package']} not installed: run "
                                                  "scripts/install-web-fixtures.sh")(case)
            if bundled:
                case = unittest.skipUnless(packed, "arbora-pack not built")(case)
            setattr(Engines, name, case)


add_cases()

if __name__ == "__main__":
    unittest.main()
