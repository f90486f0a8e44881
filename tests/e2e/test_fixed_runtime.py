"""The fixed distribution mode: a game exported with its own WebKitGTK runs where the system's
WebKitGTK, JavaScriptCore and GStreamer are hidden (a private mount namespace with empty files
and folders bound over them), paints, plays a WAV from its origin and keeps its save; the same
export without the fixed runtime tells the player that WebKitGTK is missing there."""

import glob
import io
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import wave

from arbora_e2e import (PROGRAM, DisplayTestCase, stop_process, wait_until,
                        write_soundless_alsa_config)

BUILD_DIR = os.environ.get("ARBORA_BUILD_DIR", "")
PAINT = (30, 144, 255)

# Run under `unshare -m`: everything of the system's engine and media stack is hidden.
HIDE = r"""
set -e
empty_file=$1; empty_dir=$2; shift 2
for lib in /usr/lib/*/libwebkit2gtk-4.1.so* /usr/lib/*/libjavascriptcoregtk-4.1.so* \
           /usr/lib/*/libgst*.so*; do
  [ -L "$lib" ] || mount --bind "$empty_file" "$lib"
done
for dir in /usr/lib/*/webkit2gtk-4.1 /usr/lib/*/gstreamer-1.0 /usr/lib/*/gstreamer1.0 \
           /usr/libexec/gstreamer-1.0; do
  [ -d "$dir" ] && mount --bind "$empty_dir" "$dir"
done
exec "$@"
"""


def tone_wav(seconds=2.0, rate=22050):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 2 * math.pi * 440 / rate)))
                               for i in range(int(seconds * rate))))
    return out.getvalue()


def write_game(web, server_url):
    """The small game's page and its sound in a new folder `web`; returns `web`."""
    os.makedirs(web)
    with open(os.path.join(web, "index.html"), "w") as f:
        f.write(game_page(server_url))
    with open(os.path.join(web, "tone.wav"), "wb") as f:
        f.write(tone_wav())
    return web


def install_runtime_and_tools(prefix):
    """The runtime and arbora-pack in `prefix`, laid out by their install rules as an app author
    has them."""
    for component in ("runtime", "tools"):
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix, "--component",
                        component], check=True, capture_output=True, timeout=300)


def game_page(server_url):
    """Counts its runs in localStorage, plays tone.wav to its end through an <audio> element,
    decodes the same file with WebAudio, reports, and closes its window."""
    return """<!doctype html><title>Fixed game</title>
<body style="margin:0;background:rgb(%d,%d,%d)"><audio id="a" src="tone.wav"></audio><script>
const report = v => fetch('%s/result', {method: 'POST', body: JSON.stringify(v)});
const runs = Number(localStorage.getItem('runs') || 0) + 1;
localStorage.setItem('runs', String(runs));
const a = document.getElementById('a');
const seen = [];
setInterval(() => seen.push(a.currentTime), 30);
a.addEventListener('ended', async () => {
  let decoded = null;
  try {
    const bytes = await (await fetch('tone.wav')).arrayBuffer();
    decoded = (await new OfflineAudioContext(1, 1, 22050).decodeAudioData(bytes)).duration;
  } catch (e) { decoded = String(e); }
  await report({runs, ended: true, duration: a.duration, seen, decoded});
  setTimeout(() => window.close(), 1500);
});
a.addEventListener('error', () => report({runs, error: a.error ? a.error.code : -1}));
a.play().catch(e => report({runs, error: String(e)}));
</script>""" % (PAINT + (server_url,))


def parent(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def web_process_maps(ancestor):
    """The program and mapped files of each WebKitWebProcess started below `ancestor`."""
    found = {}
    for exe in glob.glob("/proc/[0-9]*/exe"):
        try:
            target = os.readlink(exe)
            pid = int(exe.split("/")[2])
            if not target.endswith("WebKitWebProcess"):
                continue
            up = pid
            while up > 1 and up != ancestor:
                up = parent(up)
            if up == ancestor:
                with open("/proc/%d/maps" % pid) as f:
                    found[pid] = (target, {line.split()[-1] for line in f if "/" in line})
        except (OSError, ValueError, IndexError):
            continue
    return found


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and BUILD_DIR, "arbora not built")
@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("patchelf"),
                     "hiding the system's engine needs root, unshare and patchelf")
class FixedRuntime(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.root = tempfile.mkdtemp(prefix="arbora-fixed-")
        prefix = os.path.join(cls.root, "prefix")
        install_runtime_and_tools(prefix)
        web = write_game(os.path.join(cls.root, "web"), cls.server.url)
        cls.exports = {}
        cls.export_output = {}
        for mode in ("fixed", "evergreen"):
            package = os.path.join(cls.root, mode + ".json")
            with open(package, "w") as f:
                json.dump({"name": "fixed-game", "window": {"title": "Fixed game",
                                                            "width": 320, "height": 240},
                           "settings": {"distribution-mode": mode}}, f)
            out = os.path.join(cls.root, mode)
            started = time.monotonic()
            run = subprocess.run([os.path.join(prefix, "bin", "arbora-pack"), "export",
                                  "--no-archive", web, package, out], capture_output=True,
                                 text=True, timeout=900)
            if run.returncode != 0:
                raise AssertionError(run.stdout + run.stderr)
            cls.exports[mode] = os.path.join(out, "fixed-game")
            cls.export_output[mode] = (run.stdout, time.monotonic() - started)
        cls.empty_dir = os.path.join(cls.root, "empty")
        os.makedirs(cls.empty_dir)
        cls.empty_file = os.path.join(cls.root, "empty.so")
        open(cls.empty_file, "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        super().tearDownClass()

    def start_hidden(self, mode, home, display=True):
        env = {k: v for k, v in self.display.env().items() if k != "DISPLAY" or display}
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        err = tempfile.TemporaryFile(mode="w+")
        self.addCleanup(err.close)
        process = subprocess.Popen(
            ["unshare", "-m", "sh", "-c", HIDE, "hide", self.empty_file, self.empty_dir,
             os.path.join(self.exports[mode], "arbora")],
            cwd="/", env=env, stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(stop_process, process)
        return process, err

    def fresh_home(self, name):
        home = os.path.join(self.root, name)
        os.makedirs(home)
        write_soundless_alsa_config(home)
        return home

    def test_the_fixed_export_carries_the_engine_and_names_what_it_needs(self):
        folder = self.exports["fixed"]
        runtime = os.path.join(folder, "webview2")
        for name in ("arbora-webkit.so", "arbora-webext", "lib/libwebkit2gtk-4.1.so.0",
                     "lib/libjavascriptcoregtk-4.1.so.0", "lib/libgstreamer-1.0.so.0",
                     "webkit/WebKitWebProcess", "webkit/WebKitNetworkProcess",
                     "gstreamer-1.0/libgstwavparse.so", "gst-plugin-scanner", "bwrap"):
            self.assertTrue(os.path.exists(os.path.join(runtime, name)), name)
        for base in ("libc.so.6", "libX11.so.6", "libEGL.so.1", "libgtk-3.so.0"):
            self.assertFalse(os.path.exists(os.path.join(runtime, "lib", base)), base)
        self.assertFalse(os.path.exists(os.path.join(folder, "arbora-webkit.so")))
        with open(os.path.join(runtime, "lib", "libwebkit2gtk-4.1.so.0"), "rb") as f:
            engine = f.read()
        self.assertNotIn(b"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1\0", engine)
        self.assertNotIn(b"/usr/bin/bwrap\0", engine)
        file_type = subprocess.run(["file", "-L", os.path.join(runtime, "lib",
                                                               "libwebkit2gtk-4.1.so.0")],
                                   capture_output=True, text=True).stdout
        self.assertIn("stripped", file_type)
        self.assertNotIn("not stripped", file_type)
        with open(os.path.join(folder, "README.txt")) as f:
            readme = f.read()
        self.assertRegex(readme, r"glibc \d+\.\d+ or newer, the C\+\+ run-time libstdc\+\+ with "
                                 r"GLIBCXX_3\.4\.\d+ or newer \(that of GCC \d+\) and GTK 3")
        self.assertIn("comes with the game, in webview2/", readme)
        with open(os.path.join(self.exports["evergreen"], "README.txt")) as f:
            self.assertIn("libwebkit2gtk-4.1-0", f.read())

    def test_with_the_system_engine_hidden_the_fixed_export_plays_and_keeps_its_save(self):
        home = self.fresh_home("home-fixed")
        results = []
        for run in (1, 2):
            with self.server.condition:
                self.server.results.clear()
            process, err = self.start_hidden("fixed", home)
            windows = wait_until(lambda: self.display.window_ids("^Fixed game$"), 60)
            err.seek(0)
            self.assertTrue(windows, err.read())
            shot = os.path.join(self.root, "fixed-%d.png" % run)
            self.assertTrue(wait_until(lambda: self.display.pixel(
                self.display.screenshot(shot, windows[0]), 5, 5) == PAINT, 20))
            if run == 1:
                maps = web_process_maps(process.pid)
                self.assertTrue(maps)
                for exe, files in maps.values():
                    self.assertTrue(exe.startswith(self.exports["fixed"]), exe)
                    engine = [f for f in files if "libwebkit2gtk" in f]
                    self.assertTrue(engine and all(f.startswith(self.exports["fixed"])
                                                   for f in engine), engine)
            result = self.server.wait_for(lambda r: "runs" in r, 60)
            err.seek(0)
            self.assertIsNotNone(result, err.read())
            results.append(result)
            self.assertEqual(process.wait(60), 0)
        first, second = results
        self.assertEqual((first["runs"], second["runs"]), (1, 2))
        self.assertTrue(first.get("ended"), first)
        self.assertAlmostEqual(first["duration"], 2.0, places=2)
        self.assertAlmostEqual(first["decoded"], 2.0, places=2)
        # The pipeline ran through the sink to its end and the position reached it. The sink
        # plays in real time and the page samples the position every 30 ms.
        self.assertAlmostEqual(max(first["seen"]), 2.0, delta=0.05)

    def test_the_fixed_export_plays_from_a_folder_whose_name_is_not_utf8(self):
        original = self.exports["fixed"]
        # "Spiel-\xe9" in Latin-1, as an old archive unpacks it.
        latin = os.path.join(os.path.dirname(original), os.fsdecode(b"Spiel-\xe9"))
        os.rename(original, latin)
        self.addCleanup(os.rename, latin, original)
        self.exports["fixed"] = latin
        self.addCleanup(self.exports.__setitem__, "fixed", original)
        process, err = self.start_hidden("fixed", self.fresh_home("home-latin"))
        windows = wait_until(lambda: self.display.window_ids("^Fixed game$"), 60)
        err.seek(0)
        self.assertTrue(windows, err.read())
        result = self.server.wait_for(lambda r: "runs" in r, 60)
        err.seek(0)
        errors = err.read()
        self.assertIsNotNone(result, errors)
        self.assertTrue(result.get("ended"), result)
        self.assertEqual(process.wait(60), 0, errors)
        self.assertNotIn("CRITICAL", errors)

    def test_with_the_system_engine_hidden_the_evergreen_export_names_webkitgtk(self):
        process, err = self.start_hidden("evergreen", self.fresh_home("home-evergreen"),
                                         display=False)
        self.assertEqual(process.wait(60), 1)
        err.seek(0)
        self.assertIn("WebKitGTK", err.read())


if __name__ == "__main__":
    unittest.main()
