"""arbora as a native Wayland client of Weston's headless compositor: the page-protocol window
commands for resizable, fixed-size and frameless windows, as the page observes them. No
command may end arbora; fullscreen round trips keep the exact size; placement is ignored and
the handshake says so."""

import os
import shutil
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, PROGRAM, App, ResultServer, WaylandDisplay

WINDOW = (400, 300)
SCREEN = (1280, 800)

PAGE = PAGE_MESSAGING_SCRIPT + """<script>
const SCREEN = [%d, %d];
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
  post({type: 'maximize-window'});
  await barrier();
  const maximized = inner();
  post({type: 'restore-window'});
  await waitFor(isSize(start), 5000);
  const restored = inner();
  post({type: 'minimize-window'});
  await barrier();
  const minimizedVisibility = document.visibilityState;
  post({type: 'restore-window'});
  await barrier();
  report({step: 'done', start, afterMove, roundTrips, maximized, restored, minimizedVisibility,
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
                    errors = f.read()[-3000:]
                self.assertIsNotNone(done, errors)
                self.assertTrue(running, errors)
                start = done["start"]
                self.assertEqual(start, list(WINDOW))
                self.assertEqual(done["afterMove"], start)
                for full, back in done["roundTrips"]:
                    self.assertEqual(full, list(SCREEN))
                    self.assertEqual(back, start)
                self.assertEqual(done["restored"], start)
                self.assertEqual(done["received"][0], response)
                self.assertIn('{"type":"window-maximized"}', done["received"])


if __name__ == "__main__":
    unittest.main()
