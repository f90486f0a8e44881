"""A game on players' machines: minimal Debian roots holding only what a desktop has (made with
mmdebstrap, see player_roots.py), the game started there as an unprivileged player on the test's
Xvfb. On current Debian the fixed export and the evergreen .deb installed with apt paint, play
and keep their save; on Debian 11, below the floor, both modes say in a window and on standard
error what is too old, and end with exit 1; the fixed export plays every format games ship with
no GStreamer of the system's at all.

ARBORA_TEST_RELEASES names the current releases to run (default trixie; sid and bookworm also
work)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import player_roots
from arbora_e2e import (PROGRAM, DisplayTestCase, stop_process, wait_until,
                        write_soundless_alsa_config)
from test_fixed_runtime import PAINT, install_runtime_and_tools, write_game

BUILD_DIR = os.environ.get("ARBORA_BUILD_DIR", "")
CURRENT = os.environ.get("ARBORA_TEST_RELEASES", "trixie").split()
NAME = "fixed-game"
TITLE = "Fixed game"

# Each row: what games ship, the element, the file made below, the MSE type for MSE rows.
MEDIA = [
    ("WAV", "audio", "tone.wav", None),
    ("MP3", "audio", "tone.mp3", None),
    ("Ogg Vorbis", "audio", "tone.ogg", None),
    ("Opus", "audio", "tone.opus", None),
    ("FLAC", "audio", "tone.flac", None),
    ("AAC (M4A)", "audio", "tone.m4a", None),
    ("WebM VP8", "video", "vp8.webm", None),
    ("WebM VP9", "video", "vp9.webm", None),
    ("MP4 H.264", "video", "h264.mp4", None),
    ("playbackRate 2 on audio", "rate", "tone.ogg", None),
    ("MSE fMP4 H.264", "mse", "h264-fragmented.mp4", 'video/mp4; codecs="avc1.42E01E"'),
    ("MSE fMP4 AAC", "mse", "aac-fragmented.mp4", 'audio/mp4; codecs="mp4a.40.2"'),
    ("MSE WebM VP9", "mse", "vp9-live.webm", 'video/webm; codecs="vp9"'),
    ("MSE WebM Opus", "mse", "opus-live.webm", 'audio/webm; codecs="opus"'),
]
_AUDIO = ("audiotestsrc num-buffers=22 samplesperbuffer=2000 ! "
          "audio/x-raw,rate=44100,channels=2 ! audioconvert")
_VIDEO = ("videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
          "videoconvert ! video/x-raw,format=I420")
_OPUS = _AUDIO + " ! audioresample ! audio/x-raw,rate=48000 ! opusenc"
_H264 = _VIDEO + " ! openh264enc bitrate=500000 ! h264parse"
_FRAGMENTED = "mp4mux fragment-duration=500 streamable=true"
# gst-launch-1.0 pipelines of the host's encoders (base, good, bad, libav), each ending in the
# file named by {}. The MP4 carries sound too, as games' videos do.
MEDIA_PIPELINES = {
    "tone.mp3": _AUDIO + " ! lamemp3enc ! id3v2mux ! filesink location={}",
    "tone.ogg": _AUDIO + " ! vorbisenc ! oggmux ! filesink location={}",
    "tone.opus": _OPUS + " ! oggmux ! filesink location={}",
    "tone.flac": _AUDIO + " ! flacenc ! filesink location={}",
    "tone.m4a": _AUDIO + " ! avenc_aac ! mp4mux ! filesink location={}",
    "vp8.webm": _VIDEO + " ! vp8enc deadline=1 ! webmmux ! filesink location={}",
    "vp9.webm": _VIDEO + " ! vp9enc deadline=1 ! webmmux ! filesink location={}",
    "h264.mp4": ("mp4mux name=mux ! filesink location={} " + _H264 + " ! mux. " + _AUDIO +
                 " ! avenc_aac ! mux."),
    "h264-fragmented.mp4": _H264 + " ! " + _FRAGMENTED + " ! filesink location={}",
    "aac-fragmented.mp4": _AUDIO + " ! avenc_aac ! " + _FRAGMENTED + " ! filesink location={}",
    "vp9-live.webm": _VIDEO + " ! vp9enc deadline=1 ! webmmux streamable=true ! "
                     "filesink location={}",
    "opus-live.webm": _OPUS + " ! webmmux streamable=true ! filesink location={}",
}


def media_page(server_url):
    """Plays each row to its end, one after the other, and reports how each ended."""
    rows = json.dumps([list(row) for row in MEDIA])
    return """<!doctype html><title>Media table</title><body><script>
const rows = %s;
function playToEnd(el) {
  return new Promise(resolve => {
    const timer = setTimeout(() => resolve('no end, at ' + el.currentTime), 20000);
    const done = value => { clearTimeout(timer); resolve(value); };
    el.addEventListener('ended', () => done('ended'));
    el.addEventListener('error', () => done('error ' + (el.error ? el.error.code + ' ' +
                                                        el.error.message : '')));
    el.play().catch(e => done(String(e)));
  });
}
async function play([name, kind, file, type]) {
  const audio = kind === 'audio' || kind === 'rate' || (type || '').startsWith('audio/');
  const el = document.createElement(audio ? 'audio' : 'video');
  document.body.appendChild(el);
  try {
    if (kind === 'mse') {
      if (!MediaSource.isTypeSupported(type)) return 'isTypeSupported false';
      const source = new MediaSource();
      el.src = URL.createObjectURL(source);
      await new Promise(r => source.addEventListener('sourceopen', r, {once: true}));
      const buffer = source.addSourceBuffer(type);
      const bytes = await (await fetch(file)).arrayBuffer();
      const appended = new Promise((resolve, reject) => {
        buffer.addEventListener('updateend', resolve, {once: true});
        buffer.addEventListener('error', () => reject('appendBuffer failed'), {once: true});
      });
      buffer.appendBuffer(bytes);
      await appended;
      source.endOfStream();
    } else {
      el.src = file;
    }
    if (kind === 'rate') el.playbackRate = 2;
    // Frames drawn while it plays: the test pattern's first bar is light grey, never black.
    const canvas = document.createElement('canvas');
    canvas.width = 32;
    canvas.height = 24;
    const context = canvas.getContext('2d');
    let drawn = 'no frame drawn';
    const sample = () => {
      if (el.tagName !== 'VIDEO' || el.readyState < 2) return;
      context.drawImage(el, 0, 0, 32, 24);
      const [r, g, b] = context.getImageData(1, 1, 1, 1).data;
      if (drawn !== 'grey') drawn = r > 100 && g > 100 && b > 100 ? 'grey' : `rgb(${r},${g},${b})`;
    };
    el.addEventListener('timeupdate', sample);
    const end = await playToEnd(el);
    if (end !== 'ended' || el.tagName !== 'VIDEO') return end;
    return el.videoWidth === 320 && drawn === 'grey' ? 'ended'
        : `ended with ${el.videoWidth}x${el.videoHeight}, frames drawn: ${drawn}`;
  } catch (e) {
    return String(e);
  } finally {
    el.remove();
  }
}
(async () => {
  const media = {};
  for (const row of rows) media[row[0]] = await play(row);
  await fetch('%s/result', {method: 'POST', body: JSON.stringify({media})});
  window.close();
})();
</script>""" % (rows, server_url)


def make_media(folder):
    """The media files of the table, made with the host's encoders; the missing encoder's
    error when one is not installed."""
    for name, pipeline in MEDIA_PIPELINES.items():
        made = subprocess.run(["gst-launch-1.0", "-q",
                               *pipeline.format(os.path.join(folder, name)).split()],
                              capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            return f"{name}: {made.stderr.strip()[-300:]}"
    return None


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and BUILD_DIR, "arbora not built")
@unittest.skipUnless(player_roots.CAN_MAKE_ROOTS,
                     "needs root, mmdebstrap, bubblewrap, setpriv, unshare and useradd")
class PlayerSystems(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.root = tempfile.mkdtemp(prefix="arbora-systems-")
        os.chmod(cls.root, 0o755)
        prefix = os.path.join(cls.root, "prefix")
        install_runtime_and_tools(prefix)
        web = write_game(os.path.join(cls.root, "web"), cls.server.url)
        with open(os.path.join(web, "media.html"), "w") as f:
            f.write(media_page(cls.server.url))
        cls.media_missing = make_media(web)
        cls.exports = {}
        for mode, formats in (("fixed", "tar"), ("evergreen", "deb,single")):
            package = os.path.join(cls.root, mode + ".json")
            with open(package, "w") as f:
                json.dump({"name": NAME, "version": "1.0.0",
                           "window": {"title": TITLE, "width": 320, "height": 240},
                           "settings": {"distribution-mode": mode}}, f)
            out = os.path.join(cls.root, mode)
            run = subprocess.run([os.path.join(prefix, "bin", "arbora-pack"), "export",
                                  "--format", formats, web, package, out],
                                 capture_output=True, text=True, timeout=900)
            if run.returncode != 0:
                raise AssertionError(run.stdout + run.stderr)
            cls.exports[mode] = os.path.join(out, NAME)
            if mode == "evergreen":
                [cls.deb] = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".deb")]
                cls.single = os.path.join(out, NAME + ".run")
        # The player reads the game folders.
        subprocess.run(["chmod", "-R", "a+rX", cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        super().tearDownClass()

    def machine(self, release):
        machine = player_roots.Machine(release)
        self.addCleanup(machine.cleanup)
        write_soundless_alsa_config(machine.home)
        return machine

    def start(self, machine, command):
        err = tempfile.TemporaryFile(mode="w+")
        self.addCleanup(err.close)
        process = machine.start(command, self.display, err)
        self.addCleanup(stop_process, process)
        return process, err

    def first_window(self, process, err, title_pattern):
        """The game's first window; fails at once when the program ends before it shows one
        (a loader's error, a missing library)."""
        def seen():
            if process.poll() is not None:
                return "ended"
            return self.display.window_ids(title_pattern) or None
        state = wait_until(seen, 120, interval=0.25)
        err.seek(0)
        self.assertNotEqual(state, "ended",
                            f"exit {process.returncode} before a window: {err.read()[-4000:]}")
        self.assertTrue(state, "no window: " + err.read()[-4000:])
        return state[0]

    def plays_and_keeps_its_save(self, machine, command):
        results = []
        for run in (1, 2):
            with self.server.condition:
                self.server.results.clear()
            process, err = self.start(machine, command)
            window = self.first_window(process, err, f"^{TITLE}$")
            shot = os.path.join(machine.work, f"run-{run}.png")
            self.assertTrue(wait_until(lambda: self.display.pixel(
                self.display.screenshot(shot, window), 5, 5) == PAINT, 30))
            result = self.server.wait_for(lambda r: "runs" in r, 90)
            err.seek(0)
            self.assertIsNotNone(result, err.read()[-4000:])
            results.append(result)
            self.assertEqual(process.wait(60), 0, err.read()[-4000:])
        self.assertEqual([r["runs"] for r in results], [1, 2])
        self.assertTrue(results[0].get("ended"), results[0])
        self.assertAlmostEqual(results[0]["duration"], 2.0, places=2)

    def test_the_fixed_export_plays_and_keeps_its_save_on_current_debian(self):
        for release in CURRENT:
            with self.subTest(release):
                machine = self.machine(release)
                machine.lend(self.exports["fixed"], "/opt/game")
                self.plays_and_keeps_its_save(machine, ["/opt/game/arbora"])

    def test_the_evergreen_deb_installed_with_apt_plays_and_keeps_its_save(self):
        for release in CURRENT:
            with self.subTest(release):
                machine = self.machine(release)
                installed = machine.apt_install(self.deb)
                self.assertEqual(installed.returncode, 0, installed.stdout[-3000:] +
                                 installed.stderr[-3000:])
                self.plays_and_keeps_its_save(machine, [f"/usr/lib/{NAME}/arbora"])

    def test_below_the_floor_both_modes_and_the_single_file_say_what_is_too_old_in_a_window(self):
        machine = self.machine("bullseye")
        machine.lend(self.exports["fixed"], "/opt/fixed")
        machine.lend(self.exports["evergreen"], "/opt/evergreen")
        machine.lend(self.single, "/opt/game.run")
        for name, program in (("fixed", "/opt/fixed/arbora"),
                              ("evergreen", "/opt/evergreen/arbora"),
                              ("single file", "/opt/game.run")):
            with self.subTest(name):
                process, err = self.start(machine, [program])
                window = self.first_window(process, err, "^Too old for this game")
                self.assertRegex(self.display.window_title(window),
                                 r"^Too old for this game: glibc 2\.31, libstdc\+\+$")
                self.display.key(window, "Return")
                self.assertEqual(process.wait(30), 1)
                err.seek(0)
                said = err.read()
                self.assertRegex(said, r"glibc here is 2\.31; the game needs glibc 2\.3[4-9]")
                self.assertRegex(said, r"libstdc\+\+ here goes up to GLIBCXX_3\.4\.28; the game "
                                       r"needs GLIBCXX_3\.4\.3\d")
                self.assertNotIn("version `GLIBC", said)

    def test_the_fixed_export_plays_every_format_games_ship_without_a_system_gstreamer(self):
        if self.media_missing:
            self.skipTest("an encoder for the media files is missing: " + self.media_missing)
        machine = self.machine(CURRENT[0])
        # The same export, its start page the media table.
        with open(os.path.join(self.exports["fixed"], "package.json")) as f:
            package = json.load(f)
        package["main"] = "media.html"
        media_package = os.path.join(machine.work, "package.json")
        with open(media_package, "w") as f:
            json.dump(package, f)
        os.chmod(media_package, 0o644)
        machine.lend(self.exports["fixed"], "/opt/game")
        machine.lend(media_package, "/opt/game/package.json")
        self.assertFalse(os.path.exists(os.path.join(machine.lower, "usr/lib/x86_64-linux-gnu",
                                                     "libgstreamer-1.0.so.0")))
        process, err = self.start(machine, ["/opt/game/arbora"])
        self.first_window(process, err, "^Media table$")
        result = self.server.wait_for(lambda r: "media" in r, 400)
        err.seek(0)
        said = err.read()
        self.assertIsNotNone(result, said[-4000:])
        self.assertEqual(result["media"], {row[0]: "ended" for row in MEDIA}, said[-4000:])
        self.assertEqual(process.wait(60), 0)

    def test_the_evergreen_deb_names_what_each_format_needs(self):
        fields = {}
        for field in ("Depends", "Recommends"):
            fields[field] = subprocess.run(["dpkg-deb", "-f", self.deb, field],
                                           capture_output=True, text=True).stdout
        for package in ("gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
                        "libwebkit2gtk-4.1-0"):
            self.assertIn(package, fields["Depends"])
        for package in ("gstreamer1.0-libav", "gstreamer1.0-plugins-bad"):
            self.assertIn(package, fields["Recommends"])


if __name__ == "__main__":
    unittest.main()
