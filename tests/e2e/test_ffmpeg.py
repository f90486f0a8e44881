"""ffmpeg.wasm, unmodified from its pinned npm packages, run by a page of the app: its core loads
in a module worker, the page hands it a file through the documented
writeFile(name, await fetchFile(url)) (which transfers the fetched buffer to the worker), and the
worker transcodes it. The page fetches its input from the app folder and from the bundle."""

import os
import shutil
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase

from test_direct_fetch import tone_wav

NODE_MODULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web-fixtures",
                            "node_modules", "@ffmpeg")

PAGE = r"""<!doctype html><title>ffmpeg</title>%(report)s<script type="module">
import { FFmpeg } from './ffmpeg/index.js';
import { fetchFile } from './util/index.js';
const log = [];
try {
  const ffmpeg = new FFmpeg();
  ffmpeg.on('log', ({ message }) => { log.push(message); if (log.length > 40) log.shift(); });
  await ffmpeg.load({ coreURL: new URL('core/ffmpeg-core.js', location.href).href,
                      wasmURL: new URL('core/ffmpeg-core.wasm', location.href).href });
  const out = {};
  for (const url of ['tone.wav', 'packed/tone.wav']) {
    await ffmpeg.writeFile('input.wav', await fetchFile(url));
    const code = await ffmpeg.exec(['-i', 'input.wav', '-c:a', 'libmp3lame', 'output.mp3']);
    const mp3 = await ffmpeg.readFile('output.mp3');
    out[url] = { code, bytes: mp3.length, head: String.fromCharCode(...mp3.slice(0, 3)) };
    await ffmpeg.deleteFile('output.mp3');
  }
  report({ ffmpeg: out, direct: !Function.prototype.toString.call(fetch).includes('[native code]') });
} catch (e) {
  report({ ffmpeg: String(e), log });
}
</script>"""


class FfmpegTest(DisplayTestCase):
    def setUp(self):
        super().setUp()
        if not (PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK)):
            self.skipTest("arbora or arbora-pack not built")
        if not os.path.isdir(os.path.join(NODE_MODULES, "core")):
            self.skipTest("web fixtures not installed (scripts/install-web-fixtures.sh)")

    def test_a_page_transcodes_a_file_it_fetched(self):
        app = self.make_app(PROGRAM)
        app.package(name="ffmpeg")
        for package, target in (("ffmpeg", "ffmpeg"), ("util", "util"), ("core", "core")):
            shutil.copytree(os.path.join(NODE_MODULES, package, "dist", "esm"),
                            os.path.join(app.folder, "www", target))
        wav = tone_wav()
        app.write("www/tone.wav", wav)
        app.pack({"packed/tone.wav": wav})
        app.write("www/index.html", PAGE % {"report": self.report_script()})
        app.start(self.display)
        found = self.server.wait_for(lambda r: "ffmpeg" in r, 300)
        self.assertIsNotNone(found, app.output())
        self.assertTrue(found.get("direct"), found)
        for url, result in found["ffmpeg"].items():
            self.assertEqual((result["code"], result["head"]), (0, "ID3"), url)
            self.assertGreater(result["bytes"], 1000, url)


if __name__ == "__main__":
    unittest.main()
