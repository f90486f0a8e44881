"""arbora as a native Wayland client of Weston's headless compositor: the page-protocol window
commands for resizable, fixed-size and frameless windows, as the page observes them. No
command may end arbora; fullscreen round trips keep the exact size; placement is ignored and
the handshake says so; minimising pauses the page until it is restored. Also the app's identity
to the desktop (Wayland app id, X11 WM_CLASS and icon) and the message when no display opens."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from arbora_e2e import (PAGE_MESSAGING_SCRIPT, PROGRAM, App, Display, ResultServer,
                        WaylandDisplay, wait_until)

WINDOW = (800, 600)
SCREEN = (1280, 800)

PAGE = PAGE_MESSAGING_SCRIPT + """<script>
const SCREEN = [%d, %d];
let frameCount = 0;
(function tick() { frameCount++; requestAnimationFrame(tick); })();
// The size once it has not changed for 400 ms.
async function settled() {
  for (let last = inner(), i = 0; i < 25; i++) {
    await pause(400);
    if (inner().join() === last.join()) return last;
    last = inner();
  }
  return inner();
}
async function framesIn(ms) { const before = frameCount; await pause(ms); return frameCount - before; }
const inner = () => [innerWidth, innerHeight];
const isSize = size => () => innerWidth === size[0] && innerHeight === size[1];
// Messages are handled in order: once a handshake is answered, every earlier one was acted on.
async function barrier() {
  const count = received.length;
  post({type: 'wrapper-init'});
  await waitFor(() => received.length > count, 20000);
  await pause(500);
}
addEventListener('load', async () => {
  await barrier();
  const start = inner();
  post({type: 'set-window-position', windowX: 10, windowY: 10});
  await barrier();
  const afterMove = inner();
  const roundTrips = [];
  for (let i = 0; i < 3; i++) {
    post({type: 'set-fullscreen', fullscreen: true});
    await waitFor(isSize(SCREEN), 5000);
    await pause(300);
    const full = inner();
    post({type: 'set-fullscreen', fullscreen: false});
    await waitFor(isSize(start), 5000);
    await pause(300);
    roundTrips.push([full, inner()]);
  }
  // A size that drifts does so a while after the window came back.
  await pause(3000);
  const afterRoundTrips = inner();
  post({type: 'maximize-window'});
  await barrier();
  const maximized = inner();
  post({type: 'restore-window'});
  await waitFor(isSize(start), 5000);
  const restored = inner();
  await pause(3000);
  const restoredLater = inner();
  // Last: Weston keeps a minimised window hidden, so nothing after it would reach the screen.
  const beforeMinimize = await settled();
  post({type: 'minimize-window'});
  await waitFor(() => document.visibilityState === 'hidden', 5000);
  await pause(300);
  const minimized = {visibility: document.visibilityState, frames: await framesIn(1000)};
  post({type: 'restore-window'});
  await waitFor(() => document.visibilityState === 'visible', 5000);
  await pause(300);
  const unminimized = {visibility: document.visibilityState, size: inner()};
  report({step: 'done', start, afterMove, roundTrips, afterRoundTrips, maximized, restored,
          restoredLater, beforeMinimize,
          minimized, unminimized,
          received: received.filter(m => !m.includes('directory-handles'))});
});
</script>""" % SCREEN


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and shutil.which("weston"),
                     "arbora or weston missing")
class WaylandWindowCommands(unittest.TestCase):
    KINDS = [
        # (name, window settings)
        ("resizable", {}),
        ("fixed size", {"resizable": False}),
        ("frameless", {"caption": False}),
    ]

    def run_kind(self, settings):
        display = WaylandDisplay(*SCREEN)
        self.addCleanup(display.close)
        server = ResultServer()
        self.addCleanup(server.close)
        app = App(PROGRAM)
        self.addCleanup(app.cleanup)
        app.package(name="wayland-commands",
                    window=dict({"title": "wayland", "width": WINDOW[0], "height": WINDOW[1]},
                                **settings))
        app.write("www/index.html", PAGE.replace(
            "<script>", "<script>function report(v){return fetch('%s/r',{method:'POST',"
            "body:JSON.stringify(v)});}\n" % server.url, 1))
        app.start(display)
        done = server.wait_for(lambda r: r.get("step") == "done", 120)
        running = app.process.poll() is None
        return done, running, app

    def test_window_commands_never_end_arbora_and_keep_the_size(self):
        response = ('{"canSetWindowPosition":false,"registeredComponentIds":[],'
                    '"type":"wrapper-init-response"}')
        for name, settings in self.KINDS:
            with self.subTest(window=name):
                done, running, app = self.run_kind(settings)
                with open(app.err_path) as f:
                    stderr = f.read()
                errors = stderr[-3000:]
                self.assertIsNotNone(done, errors)
                self.assertTrue(running, errors)
                start = done["start"]
                self.assertEqual(start, list(WINDOW))
                self.assertEqual(done["afterMove"], start)
                for full, back in done["roundTrips"]:
                    self.assertEqual(full, list(SCREEN))
                    self.assertEqual(back, start)
                self.assertEqual(done["afterRoundTrips"], start)
                self.assertEqual(done["restored"], start)
                self.assertEqual(done["restoredLater"], start)
                self.assertEqual(done["received"][0], response)
                self.assertIn('{"type":"window-maximized"}', done["received"])
                self.assertIn('{"type":"window-minimized"}', done["received"])
                # Paused while minimised. Weston keeps the window hidden after restore-window
                # (a client cannot bring itself back there), but the page runs again.
                self.assertEqual(done["minimized"], {"visibility": "hidden", "frames": 0})
                self.assertEqual(done["unminimized"],
                                 {"visibility": "visible", "size": done["beforeMinimize"]})
                self.assertEqual(warnings(stderr), [])


# What the test session lacks, not arbora: headless Weston has no seat (so no keyboard for GTK
# and WebKit to ask for), and there is no session bus for the settings portal or accessibility.
SESSION_WARNINGS = re.compile(r"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed|"
                              r"Settings portal not found|Can't connect to a11y bus")


def warnings(stderr):
    """GLib's warning and critical lines among a run's standard error, but the session's."""
    return [line for line in stderr.splitlines()
            if re.search(r"(-WARNING|-CRITICAL| WARNING) \*\*", line) and
            not SESSION_WARNINGS.search(line)]


def write_png(path):
    subprocess.run(["convert", "-size", "32x32", "xc:#3070c0", path], check=True, timeout=30)


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class DesktopIdentity(unittest.TestCase):
    """Each game is an application of its own to the desktop, named after package.json's name."""
    # Lower case first: GTK would make the class part "Space-game-" by itself.
    NAME = "space Game!"
    ID = "space-Game-"

    def start(self, display):
        server = ResultServer()
        self.addCleanup(server.close)
        app = App(PROGRAM)
        self.addCleanup(app.cleanup)
        write_png(os.path.join(app.folder, "icon.png"))
        app.package(name=self.NAME, window={"title": "identity", "width": 320, "height": 240,
                                            "icon": "icon.png"})
        app.write("www/index.html", "<script>addEventListener('load', () => fetch('%s/r', "
                  "{method: 'POST', body: '{\"loaded\":true}'}));</script>" % server.url)
        app.start(display)
        self.assertIsNotNone(server.wait_for(lambda r: r.get("loaded"), 60), app.output())
        return app

    @unittest.skipUnless(shutil.which("weston"), "weston missing")
    def test_the_compositor_sees_the_app_id(self):
        display = WaylandDisplay(protocol=True)
        self.addCleanup(display.close)
        self.start(display)
        # Each request the client sent, as weston logs it.
        ids = wait_until(lambda: re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)',
                                            display.log()), 10)
        self.assertEqual(set(ids), {self.ID})

    def test_the_x11_window_has_the_id_as_its_class_and_the_configured_icon(self):
        display = Display()
        self.addCleanup(display.close)
        self.start(display)
        windows = wait_until(lambda: display.window_ids("^identity$"), 10)
        self.assertTrue(windows)
        properties = subprocess.run(["xprop", "-id", windows[0], "WM_CLASS", "_NET_WM_ICON"],
                                    env=display.env(), capture_output=True, text=True).stdout
        self.assertIn(f'WM_CLASS(STRING) = "{self.ID}", "{self.ID}"', properties)
        self.assertIn("_NET_WM_ICON(CARDINAL) = \tIcon (32 x 32):", properties)


class NoDisplay:
    def __init__(self, runtime, **variables):
        self.runtime = runtime
        self.variables = variables

    def env(self):
        full = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
        return dict(full, XDG_RUNTIME_DIR=self.runtime, **self.variables)


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class WithoutADisplay(unittest.TestCase):
    CASES = [
        ({}, "WAYLAND_DISPLAY unset, DISPLAY unset, GDK_BACKEND unset"),
        ({"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": "gone", "DISPLAY": ":9999"},
         'WAYLAND_DISPLAY "gone", DISPLAY ":9999", GDK_BACKEND "wayland"'),
    ]

    def test_the_message_names_the_displays_and_the_backend(self):
        for variables, named in self.CASES:
            with self.subTest(variables=variables):
                runtime = tempfile.mkdtemp(prefix="arbora-nodisplay-")
                self.addCleanup(shutil.rmtree, runtime, True)
                app = App(PROGRAM)
                self.addCleanup(app.cleanup)
                app.package(name="headless", window={"title": "headless"})
                app.write("www/index.html", "<p>never shown</p>")
                app.start(NoDisplay(runtime, **variables))
                self.assertEqual(app.wait(60), 1)
                with open(app.err_path) as f:
                    self.assertIn(f"arbora: cannot open a display ({named})\n", f.read())


if __name__ == "__main__":
    unittest.main()
