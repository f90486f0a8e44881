"""End-to-end harness: a virtual display with a window manager, an app folder made from the
built binaries, a loopback result server the page reports to, and the program's run.

Tests build an App, give it package.json and www/ files, start it, and read what the page
POSTed to `results`, what the program printed, screenshots and the window's title.
"""

import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

BIN_DIR = os.environ.get("ARBORA_BIN_DIR", "")
DRIVER = os.environ.get("ARBORA_GTK_DRIVER", "")
PROGRAM = os.environ.get("ARBORA_PROGRAM", "")
PACK = os.environ.get("ARBORA_PACK", "")
BUILD_DIR = os.environ.get("ARBORA_BUILD_DIR", "")
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO = os.path.join(SOURCE_DIR, "examples", "demo")
# The demo header's colour, set by style.css, which comes from the bundle.
DEMO_HEADER = (0x2A, 0x33, 0x44)
# The browser module and the page extension go with every program that shows a page.
BROWSER_FILES = ["arbora-webkit.so", "arbora-webext"]

# Page helpers for tests of the page API: post(obj) sends JSON text, as the host expects;
# `received` keeps each host message as JSON.stringify gives it, so member order counts;
# waitFor polls a condition until a deadline; pause waits.
PAGE_MESSAGING_SCRIPT = """<script>
const received = [];
chrome.webview.addEventListener('message', e => received.push(JSON.stringify(e.data)));
function post(value) { chrome.webview.postMessage(JSON.stringify(value)); }
function waitFor(condition, ms) {
  return new Promise(resolve => {
    const start = Date.now();
    (function poll() {
      if (condition()) resolve(true);
      else if (Date.now() - start > ms) resolve(false);
      else setTimeout(poll, 50);
    })();
  });
}
const pause = ms => new Promise(resolve => setTimeout(resolve, ms));
</script>"""


def write_soundless_alsa_config(home):
    """A machine without a sound card: GStreamer's automatic audio output falls back to a sink
    paced by the system clock. ALSA's null device takes samples without any clock, which lets
    the audio ring buffer spin, and now and then a stream never reaches its end."""
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n")


def demo_package(folder, changes):
    """The demo's package.json with `changes`, written into `folder`; returns its path."""
    with open(os.path.join(DEMO, "package.json")) as f:
        package = json.load(f)
    package.update(changes)
    path = os.path.join(folder, "package.json")
    with open(path, "w") as f:
        json.dump(package, f)
    return path


def demo_web(folder):
    """The demo's web files as an author has them, page and bundle sources in one folder."""
    web = os.path.join(folder, "web")
    shutil.copytree(os.path.join(DEMO, "www"), web)
    shutil.copytree(os.path.join(DEMO, "bundle"), web, dirs_exist_ok=True)
    return web


def export_demo(test, root, package, options=()):
    """The tools installed from the build export the demo's web files with `package` and
    `options`; only what they made beside the app folder (the archive, the Debian package) is
    kept, in `root`, and returned."""
    prefix = os.path.join(root, "prefix")

    def run(args):
        done = subprocess.run(args, capture_output=True, text=True, timeout=300)
        test.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    for component in ("runtime", "tools"):
        run(["cmake", "--install", BUILD_DIR, "--prefix", prefix, "--component", component])
    web = demo_web(root)
    out = os.path.join(root, "out")
    run([os.path.join(prefix, "bin", "arbora-pack"), "export", *options, web, package, out])
    made = [name for name in os.listdir(out) if os.path.isfile(os.path.join(out, name))]
    for name in made:
        shutil.move(os.path.join(out, name), os.path.join(root, name))
    for folder in (prefix, web, out):
        shutil.rmtree(folder)
    return [os.path.join(root, name) for name in made]


def wait_until(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def stop_process(process):
    """Terminates a process that still runs, killing it when it does not end in time."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def web_process(pid):
    """The WebKit web process started by `pid` (through the sandbox's launcher, if any)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            parents[int(entry)] = (int(fields[1]), name)

    def descends(child):
        while child in parents and child != pid:
            child = parents[child][0]
        return child == pid

    found = [p for p, (_, name) in parents.items()
             if name.startswith("WebKitWebProces") and descends(p)]
    return found[0] if found else None


def resident_kib(pid):
    """VmRSS of one process, in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Display:
    """Xvfb on a free display number, with openbox so windows get frames and states."""

    def __init__(self, width=1280, height=800):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.wm = subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def env(self):
        return dict(os.environ, DISPLAY=self.name, GDK_BACKEND="x11")

    def screenshot(self, path, window=None):
        subprocess.run(["import", "-window", window or "root", path], env=self.env(), check=True,
                       timeout=30)
        return path

    def pixel(self, path, x, y):
        """The (r, g, b) of one pixel of a screenshot."""
        out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                              f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]",
                              "info:"], capture_output=True, text=True, check=True).stdout
        return tuple(int(v) for v in out.split(","))

    def window_ids(self, name_pattern="."):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                             env=self.env(), capture_output=True, text=True).stdout
        return out.split()

    def window_title(self, window):
        return subprocess.run(["xdotool", "getwindowname", window], env=self.env(),
                              capture_output=True, text=True).stdout.strip()

    def window_geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env(),
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def key(self, window, keys):
        """Real key presses into the focused window (sent events are ignored by GTK)."""
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.env(), timeout=10)
        subprocess.run(["xdotool", "key", keys], env=self.env(), timeout=10)

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


class WaylandDisplay:
    """Weston's headless compositor on a socket of its own: arbora runs as a native Wayland
    client. Window placement is the compositor's business, so tests observe through the page,
    through screenshots of the whole output (`screenshots`: drawn with pixman, taken with
    weston-screenshooter) or through the requests clients sent (`protocol`: weston's log)."""

    def __init__(self, width=1280, height=800, scale=1, screenshots=False, protocol=False):
        self.runtime = tempfile.mkdtemp(prefix="arbora-wayland-")
        os.chmod(self.runtime, 0o700)
        self.name = "arbora-e2e"
        self.log_path = os.path.join(self.runtime, "weston.log")
        # width and height are in logical pixels: the output has scale times as many.
        options = ["--use-pixman", "--debug"] if screenshots else []
        if protocol:
            options.append("--logger-scopes=log,proto")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.name}",
             f"--width={width}", f"--height={height}", f"--scale={scale}", "--idle-time=0",
             f"--log={self.log_path}"] + options,
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        socket = os.path.join(self.runtime, self.name)
        if not wait_until(lambda: os.path.exists(socket), 10):
            self.close()
            raise RuntimeError("weston did not start")

    def env(self):
        full = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.name,
                    GDK_BACKEND="wayland")
        full.pop("DISPLAY", None)
        return full

    def screenshot(self, path):
        """The whole output in device pixels as a PNG at `path`."""
        folder = tempfile.mkdtemp(dir=self.runtime)
        subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env(), check=True,
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.move(os.path.join(folder, os.listdir(folder)[0]), path)
        return path

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def close(self):
        stop_process(self.weston)
        shutil.rmtree(self.runtime, ignore_errors=True)


class ResultServer:
    """127.0.0.1 HTTP server: the page POSTs JSON observations; GET serves `pages`."""

    def __init__(self):
        self.results = []
        self.pages = {}
        self.condition = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

            def do_OPTIONS(self):
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                try:
                    value = json.loads(body)
                except ValueError:
                    value = {"unparsed": body.decode("utf-8", "replace")}
                with server.condition:
                    server.results.append(value)
                    server.condition.notify_all()
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_GET(self):
                page = server.pages.get(self.path.split("?")[0])
                self.send_response(200 if page is not None else 404)
                self._cors()
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write((page or "").encode())

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def wait_for(self, predicate, timeout=30):
        """The first result that satisfies the predicate, or None."""
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for result in self.results:
                    if predicate(result):
                        return result
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.condition.wait(remaining)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class App:
    """An app folder in a temporary directory holding copies of the built program."""

    def __init__(self, program, extra_files=(), home=None):
        self.root = tempfile.mkdtemp(prefix="arbora-e2e-")
        self.folder = os.path.join(self.root, "app")
        self.home = home or os.path.join(self.root, "home")
        os.makedirs(os.path.join(self.folder, "www"))
        os.makedirs(self.home, exist_ok=True)
        write_soundless_alsa_config(self.home)
        self.program = os.path.join(self.folder, os.path.basename(program))
        shutil.copy2(program, self.program)
        for name in list(BROWSER_FILES) + list(extra_files):
            self.copy_from_bin(name)
        self.process = None
        self.stdout = ""
        self.stderr = ""

    def copy_from_bin(self, name):
        source = os.path.join(BIN_DIR, name)
        target = os.path.join(self.folder, name)
        if os.path.isdir(source):
            shutil.copytree(source, target)
        else:
            shutil.copy2(source, target)

    def write(self, relative, content):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(content, bytes) else "w") as f:
            f.write(content)
        return path

    def pack(self, files):
        """Packs `files` (name: text or bytes) into www/assets.dat with the real arbora-pack."""
        source = os.path.join(self.root, "packed")
        for name, content in files.items():
            path = os.path.join(source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb" if isinstance(content, bytes) else "w") as f:
                f.write(content)
        subprocess.run([PACK, "pack", source, os.path.join(self.folder, "www", "assets.dat")],
                       check=True, capture_output=True)

    def desktop_stand_in(self):
        """A default handler for https and mailto that writes each URI it gets to a file, so
        that nothing reaches a real browser; returns a reader of the URIs opened so far."""
        opened = os.path.join(self.root, "opened.txt")
        handler = os.path.join(self.root, "stand-in.sh")
        with open(handler, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
        os.chmod(handler, 0o755)
        apps = os.path.join(self.home, ".local/share/applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "stand-in.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/https;x-scheme-handler/http;"
                    "x-scheme-handler/mailto;\n" % handler)
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=stand-in.desktop\n"
                    "x-scheme-handler/http=stand-in.desktop\n"
                    "x-scheme-handler/mailto=stand-in.desktop\n")
        return lambda: open(opened).read().split() if os.path.exists(opened) else []

    def package(self, **config):
        self.write("package.json", json.dumps(config))

    def start(self, display, env=None):
        full = dict(display.env(), HOME=self.home,
                    XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                    XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                    XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                    ASAN_OPTIONS="detect_leaks=0", **(env or {}))
        self.out_path = os.path.join(self.root, "stdout.txt")
        self.err_path = os.path.join(self.root, "stderr.txt")
        self._out = open(self.out_path, "w")
        self._err = open(self.err_path, "w")
        self.process = subprocess.Popen([self.program], cwd=self.root, env=full,
                                        stdout=self._out, stderr=self._err)
        return self

    def output(self):
        with open(self.out_path) as f:
            return f.read()

    def wait_for_output(self, text, timeout=30):
        return wait_until(lambda: text in self.output(), timeout)

    def wait(self, timeout=60):
        """The exit code, or None when the program is still running after the timeout."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        stop_process(self.process)
        for f in (getattr(self, "_out", None), getattr(self, "_err", None)):
            if f:
                f.close()

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


class DisplayTestCase(unittest.TestCase):
    """One display and one result server per test class; apps are cleaned up per test."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.server = ResultServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.display.close()

    def setUp(self):
        self.apps = []
        with self.server.condition:
            self.server.results.clear()
            self.server.pages.clear()

    def tearDown(self):
        for app in self.apps:
            app.cleanup()

    def make_app(self, program, **kwargs):
        app = App(program, **kwargs)
        self.apps.append(app)
        return app

    def report_script(self):
        """A script that defines report(value): POST JSON to the result server."""
        return ("<script>function report(v){return fetch('%s/result',{method:'POST',"
                "body:JSON.stringify(v)});}</script>" % self.server.url)
