#!/usr/bin/env python3
"""Media under the app origin, end to end, under Xvfb with WebKitGTK.

Builds an app folder (a bundle with a WAV file and a WebM video, an Ogg file in the www folder,
a sparse 1 GiB WAV file in the folder), opens media_page.html in it and checks what the page's
media elements report: durations, seeks near the end, the video's size, the error event of a
missing file, and that playing the end of the long file leaves most of it unread.

  media_e2e.py host <media-webkit-host> <web extensions folder>   the bare host, sandbox on
  media_e2e.py arbora <folder holding arbora and its modules>     the real program
"""

import ctypes
import json
import mmap
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LONG_SIZE = 1 << 30
LIMIT_SECONDS = 120


def bundle_bytes(files):
    """The asset bundle format: header, blob chunk, fdir chunk; integers big-endian."""
    blob = b""
    fdir = struct.pack(">I", len(files))
    for name, content in files:
        encoded = name.encode()
        fdir += struct.pack(">IIQQQBI", 0, 0, len(blob), len(content), 0, 0, len(encoded)) + encoded
        blob += content
    return (b"arbd" + struct.pack(">III", 0, 16, 0)
            + b"blob" + struct.pack(">Q", len(blob)) + blob
            + b"fdir" + struct.pack(">Q", len(fdir)) + fdir)


def wav_header(rate, data_size):
    return (b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
            + b"data" + struct.pack("<I", data_size))


def write_sparse_wav(path, size):
    """Samples left as a hole: nothing of them is cached until someone reads it."""
    with open(path, "wb") as out:
        out.write(wav_header(48000, size - 44))
        out.truncate(size)


def cached_bytes(path):
    """What the page cache holds of the file, i.e. what anyone has read of it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.mincore.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    size = os.path.getsize(path)
    page = mmap.PAGESIZE
    with open(path, "rb") as f:
        view = libc.mmap(None, size, mmap.PROT_READ, mmap.MAP_SHARED, f.fileno(), 0)
    if view in (None, ctypes.c_void_p(-1).value):
        raise OSError(ctypes.get_errno(), "mmap")
    try:
        vector = ctypes.create_string_buffer((size + page - 1) // page)
        if libc.mincore(view, size, vector) != 0:
            raise OSError(ctypes.get_errno(), "mincore")
        return sum(b & 1 for b in vector.raw) * page
    finally:
        libc.munmap(view, size)


def gst_launch(description):
    subprocess.run(["gst-launch-1.0", "-q"] + description.split(), check=True,
                   stdout=subprocess.DEVNULL)


class Display:
    """A private Xvfb server, stopped when the test ends."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.name = ":" + numbers.readline().strip()

    def stop(self):
        self.server.terminate()
        self.server.wait()


class MediaEndToEnd(unittest.TestCase):
    mode = None
    paths = []

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="arbora-media-")
        # Runs even when setUpClass fails, unlike tearDownClass.
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.app = os.path.join(cls.root, "app") + "/"
        www = os.path.join(cls.app, "www")
        os.makedirs(os.path.join(www, "media"))
        os.makedirs(os.path.join(www, "long"))
        made = os.path.join(cls.root, "made")
        os.makedirs(made)
        gst_launch(f"audiotestsrc num-buffers=66 samplesperbuffer=1000 ! audio/x-raw,rate=22000,channels=1 "
                   f"! wavenc ! filesink location={made}/chime.wav")
        gst_launch(f"audiotestsrc num-buffers=110 samplesperbuffer=1000 ! audio/x-raw,rate=22000,channels=1 "
                   f"! audioconvert ! vorbisenc ! oggmux ! filesink location={www}/media/loose.ogg")
        gst_launch(f"videotestsrc num-buffers=15 ! video/x-raw,width=160,height=120,framerate=15/1 "
                   f"! vp8enc deadline=1 ! webmmux ! filesink location={made}/clip.webm")
        with open(f"{made}/chime.wav", "rb") as wav, open(f"{made}/clip.webm", "rb") as webm:
            bundle = bundle_bytes([("media/bundled.wav", wav.read()), ("media/clip.webm", webm.read())])
        with open(os.path.join(www, "assets.dat"), "wb") as out:
            out.write(bundle)
        cls.long = os.path.join(www, "long", "long.wav")
        write_sparse_wav(cls.long, LONG_SIZE)

        home = os.path.join(cls.root, "home")
        runtime = os.path.join(cls.root, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        # No sound card, so the audio output falls back to a sink paced by the system clock.
        # ALSA's null device has no clock: the audio ring buffer spins on it and now and then a
        # stream never reaches its end.
        with open(os.path.join(home, ".asoundrc"), "w") as asound:
            asound.write("pcm.!default { type hw card 99 }\n")
        cls.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                       XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_CACHE_HOME=os.path.join(home, "cache"))
        cls.display = Display()
        cls.env["DISPLAY"] = cls.display.name
        try:
            cls.results = cls.run_page()
        finally:
            cls.display.stop()

    @classmethod
    def run_page(cls):
        page = os.path.join(HERE, "media_page.html")
        if cls.mode == "host":
            host, extensions = cls.paths
            done = subprocess.run([host, cls.app, extensions, page], env=cls.env,
                                  capture_output=True, text=True, timeout=LIMIT_SECONDS + 30)
            if done.returncode != 0:
                raise AssertionError(f"host exit {done.returncode}: {done.stderr[-3000:]}")
            return json.loads(done.stdout.strip()[len("done "):])
        return cls.run_arbora(page)

    @classmethod
    def run_arbora(cls, page):
        programs = cls.paths[0]
        # arbora finds its modules beside itself, and its app folder is its own folder.
        for name in ("arbora", "Trellis.so", "arbora-webkit.so", "arbora-webext"):
            source = os.path.join(programs, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(cls.app, name))
            elif os.path.exists(source):
                shutil.copy2(source, os.path.join(cls.app, name))
        shutil.copy(page, os.path.join(cls.app, "www", "index.html"))
        with open(os.path.join(cls.app, "package.json"), "w") as config:
            json.dump({"name": "arbora-media-e2e", "main": "index.html",
                       "window": {"title": "media"}}, config)
        program = subprocess.Popen([os.path.join(cls.app, "arbora")], env=cls.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + LIMIT_SECONDS
            while time.monotonic() < deadline:
                found = subprocess.run(["xdotool", "search", "--name", "^done "], env=cls.env,
                                       capture_output=True, text=True)
                window = found.stdout.split()
                if window:
                    title = subprocess.run(["xdotool", "getwindowname", window[0]], env=cls.env,
                                           capture_output=True, text=True).stdout.strip()
                    return json.loads(title[len("done "):])
                if program.poll() is not None:
                    raise AssertionError(f"arbora ended with {program.returncode}: "
                                         f"{program.stderr.read().decode()[-3000:]}")
                time.sleep(0.25)
            raise AssertionError("the page did not finish")
        finally:
            if program.poll() is None:
                program.send_signal(signal.SIGTERM)
                try:
                    program.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()

    def assert_played_and_seeked(self, name, duration):
        result = self.results[name]
        self.assertNotIn("failure", result, name)
        self.assertAlmostEqual(result["duration"], duration, delta=0.1, msg=name)
        self.assertAlmostEqual(result["position"], result["target"], delta=0.25, msg=name)

    def test_audio_from_the_bundle_reports_its_duration_and_seeks_near_the_end(self):
        self.assert_played_and_seeked("bundleAudio", 3.0)

    def test_audio_from_the_folder_reports_its_duration_and_seeks_near_the_end(self):
        self.assert_played_and_seeked("folderAudio", 5.0)

    def test_a_webm_video_from_the_bundle_reports_its_size(self):
        self.assertEqual(self.results["bundleVideo"], {"width": 160, "height": 120})

    def test_a_missing_file_fires_the_error_event(self):
        self.assertIn("error", self.results["missing"])

    def test_playing_the_end_of_a_long_file_reads_little_of_it(self):
        result = self.results["longEnd"]
        self.assertNotIn("failure", result)
        self.assertTrue(result["ended"])
        self.assertGreater(result["duration"], 3 * 3600)
        # The kernel reads ahead around each touched page; a file read whole is cached whole.
        self.assertLess(cached_bytes(self.long), LONG_SIZE // 16)


if __name__ == "__main__":
    MediaEndToEnd.mode = sys.argv[1]
    MediaEndToEnd.paths = [os.path.abspath(path) for path in sys.argv[2:]]
    unittest.main(argv=[sys.argv[0], "-v"])
