"""The real arbora from a game folder whose name is not UTF-8, as old archives unpack: the window
maps, the page runs, page messages go both ways, the directory handles read the game's files, media
plays from the app origin and window.close() ends the process."""

import os
import shutil
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, PROGRAM, DisplayTestCase, wait_until
from test_compatibility import tone_wav

# "Spiel-é" in Latin-1.
LATIN_NAME = os.fsdecode(b"Spiel-\xe9")
TITLE = "Folder names page"


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class FolderNames(DisplayTestCase):
    def test_a_game_folder_whose_name_is_not_utf8_shows_the_game(self):
        app = self.make_app(PROGRAM)
        app.package(name="e2e-folder-names", window={"title": TITLE, "width": 640, "height": 480})
        app.write("www/tone.wav", tone_wav())
        app.write("www/level.txt", "level one")
        app.write("www/index.html", "<!doctype html><title>" + TITLE + "</title>"
                  + self.report_script() + PAGE_MESSAGING_SCRIPT
                  + "<script>const RESULTS = '%s';</script>" % self.server.url + """<script>
addEventListener('unhandledrejection', e => report({step: 'failed', reason: String(e.reason)}));
addEventListener('load', async () => {
  let handles = null;
  chrome.webview.addEventListener('message', e => {
    if (e.data && e.data.type === 'directory-handles') handles = e.additionalObjects;
  });
  post({type: 'wrapper-init'});
  await waitFor(() => handles !== null && received.length >= 2, 20000);
  const www = handles[1];
  const names = [];
  for await (const [name] of www.entries()) names.push(name);
  const level = await (await (await www.getFileHandle('level.txt')).getFile()).text();
  const sound = new Audio('tone.wav');
  const media = await new Promise(resolve => {
    sound.addEventListener('loadedmetadata', () => resolve(sound.duration), {once: true});
    sound.addEventListener('error', () => resolve('error ' + sound.error.code), {once: true});
  });
  await report({step: 'shown', received, app: handles[0] && handles[0].name,
                names: names.sort(), level, media,
                fetched: await (await fetch('level.txt')).text()});
  // The window stays until the test has seen it.
  while (!(await fetch(RESULTS + '/close')).ok) await pause(100);
  window.close();
});
</script>""")
        # The folder renamed as an archive that predates UTF-8 unpacks it.
        folder = os.path.join(app.root, LATIN_NAME)
        os.rename(app.folder, folder)
        app.folder = folder
        app.program = os.path.join(folder, os.path.basename(PROGRAM))
        app.start(self.display)

        result = self.server.wait_for(lambda r: r.get("step") in ("shown", "failed"), 60)
        with open(app.err_path) as f:
            errors = f.read()
        self.assertIsNotNone(result, "the page never reported\n" + errors[-2000:])
        self.assertEqual(result["step"], "shown", str(result) + "\n" + errors[-2000:])
        self.assertTrue(self.display.window_ids("^" + TITLE + "$"), "the window never mapped")
        self.assertEqual(result["received"][0], '{"type":"directory-handles"}')
        self.assertIn('"wrapper-init-response"', result["received"][1])
        self.assertEqual(result["app"], "Spiel-\ufffd")
        self.assertEqual(result["names"], ["index.html", "level.txt", "tone.wav"])
        self.assertEqual((result["level"], result["fetched"]), ("level one", "level one"))
        self.assertAlmostEqual(result["media"], 0.25, places=2)
        # The page's close ends the process; a process that stays is the fault.
        self.server.pages["/close"] = "open"
        code = app.wait(30)
        with open(app.err_path) as f:
            errors = f.read()
        self.assertEqual(code, 0, errors[-2000:])
        self.assertNotIn("CRITICAL", errors)


if __name__ == "__main__":
    unittest.main()
