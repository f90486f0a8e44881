"""ARBORA_DEBUG: the developer's log names what arbora dropped or refused (requests answered
with an error, page messages it would not act on, plug-ins that did not load), and stays silent
without it."""

import os
import unittest

from arbora_e2e import BIN_DIR, PROGRAM, DisplayTestCase, wait_until

TRELLIS = os.path.join(BIN_DIR, "Trellis.so")

PAGE = """<!doctype html><title>debug</title><script>
addEventListener('load', async () => {
  await fetch('missing.png');
  await fetch('index.html', {headers: {Range: 'bytes=900000-'}});
  chrome.webview.postMessage('{"type":');
  chrome.webview.postMessage(JSON.stringify({type: 'no-such-command'}));
  chrome.webview.postMessage({type: 'maximize-window'});
  setTimeout(() => { document.title = 'done'; }, 500);
});
</script>"""

EXPECTED = [
    "arbora debug: request arbora://app/missing.png answered 404",
    "arbora debug: request arbora://app/index.html answered 416",
    "arbora debug: page message dropped: not a JSON object: {\"type\":",
    "arbora debug: page message dropped: unknown type \"no-such-command\"",
    "arbora debug: page message refused: not a string, from arbora://app/index.html",
    "arbora debug: cannot load ",
    "broken.ext.so",
]


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and os.path.exists(TRELLIS),
                     "arbora or Trellis.so not built")
class DebugLog(DisplayTestCase):
    def run_app(self, env):
        app = self.make_app(PROGRAM, extra_files=["Trellis.so"])
        app.package(name="e2e-debug", window={"title": "debug"})
        app.write("www/index.html", PAGE)
        app.write("broken.ext.so", b"not a shared library")
        app.start(self.display, env=env)
        self.assertTrue(wait_until(lambda: self.display.window_ids("^done$"), 60), app.output())
        app.stop()
        with open(app.err_path) as f:
            return f.read()

    def test_names_what_was_dropped_or_refused(self):
        errors = self.run_app({"ARBORA_DEBUG": "1"})
        for expected in EXPECTED:
            self.assertIn(expected, errors)

    def test_is_silent_unless_asked_for(self):
        for value in (None, "0"):
            with self.subTest(ARBORA_DEBUG=value):
                env = {} if value is None else {"ARBORA_DEBUG": value}
                self.assertNotIn("arbora debug:", self.run_app(env))


if __name__ == "__main__":
    unittest.main()
