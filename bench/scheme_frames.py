"""Frame times of a page animating with requestAnimationFrame while it loads 200 images and a
64 MiB file, read cold from disk: the files are dropped from the page cache before every run.
Beside them, the round trips of page messages ("wrapper-init", answered by the UI thread) sent
one after another meanwhile: the frames also wait on the web process, the round trips mostly on
the UI thread. Each build given is run in turn, so that a busy machine slows all alike; the
figures are the medians over the runs.

    python3 bench/scheme_frames.py NAME=BIN_DIR[,SETTING=false...] [...] [--runs N]
        [--bare PROGRAM] [--images N] [--image-kib K] [--big-mib M]

BIN_DIR holds arbora, arbora-webkit.so, arbora-webext and arbora-pack (build/release/bin); the
settings after it are turned off in the app's package.json ("direct-fetch", "direct-images"),
so that one build can be measured with each path. With --bare (the bench's bare-webkit, sandbox
on), the same page and files are also loaded by the bare program over plain http, through its
own custom scheme and from file://: what the engine does with the same content when arbora is
not in the way. --images, --image-kib and --big-mib change the load (200 images of 256 KiB and
a 64 MiB file by default; a big file of 0 MiB is not fetched); --filler-images loads the
images of the earlier figures instead.
"""

import argparse
import functools
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import arbora_e2e  # noqa: E402

LOAD = {"images": 200, "image_bytes": 256 << 10, "big_bytes": 64 << 20, "filler_images": False}

# The bare program answers its "echo" handler by calling window.bareReply.
BARE_MESSAGES = """<script>
if (!window.chrome && window.webkit && window.webkit.messageHandlers.echo) {
  window.chrome = {webview: {
    addEventListener: (type, listener) => { window.bareReply = listener; },
    postMessage: text => window.webkit.messageHandlers.echo.postMessage(text)}};
}
</script>"""

PAGE = """<!doctype html><title>frames</title>%s<style>div{width:50px;height:50px;
background:#c33;position:absolute}</style><div id=box></div><script>
const deltas = [];
let last = 0, loading = true;
function frame(t) {
  if (last) deltas.push(t - last);
  last = t;
  document.getElementById('box').style.left = (t / 5 %% 500) + 'px';
  if (loading || deltas.length < 30) requestAnimationFrame(frame);
  else finish();
}
const trips = [];
let answered = null;
chrome.webview.addEventListener('message', () => { if (answered) answered(); });
async function roundTrips() {
  while (loading) {
    const sent = performance.now();
    await new Promise(resolve => {
      answered = resolve;
      chrome.webview.postMessage(JSON.stringify({type: 'wrapper-init'}));
    });
    trips.push(performance.now() - sent);
    await new Promise(resolve => setTimeout(resolve, 10));
  }
}
function figures(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const at = q => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return [at(0.5), at(0.99), sorted[sorted.length - 1]];
}
function finish() {
  const [p50, p99, max] = figures(deltas);
  const [rt50, rt99, rtMax] = figures(trips);
  report({p50, p99, max, rt50, rt99, rtMax, frames: deltas.length,
          load: performance.now() - started});
}
let started = 0;
addEventListener('load', () => setTimeout(() => {
  requestAnimationFrame(t0 => {
    last = t0;
    started = performance.now();
    requestAnimationFrame(frame);
    const loads = [];
    for (let i = 0; i < %d; i++) {
      loads.push(new Promise(resolve => {
        const image = new Image();
        image.onload = image.onerror = resolve;
        image.src = 'images/' + i + '.png';
      }));
    }
    if (%s) loads.push(fetch('big.bin').then(r => r.arrayBuffer()));
    Promise.all(loads).then(() => { loading = false; });
    roundTrips();
  });
}, 1000));
</script>"""


def png(index, filler=False):
    """A valid PNG of about the load's image size: 256 pixels wide, random pixels stored without
    compression, so that its bytes are pixel data as in a game's images. With `filler`, the
    shape of the earlier figures: a 1x1 image behind a private chunk of filler, which every
    engine's decoder checks through on arrival."""
    import struct
    import zlib

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    def head(width, height):
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6,
                                                                  0, 0, 0))

    if filler:
        start = head(1, 1)
        body = chunk(b"IDAT", zlib.compress(bytes([0, index % 256, 0, 0, 255])))
        fill = os.urandom(LOAD["image_bytes"] - len(start) - len(body) - 24)
        return start + chunk(b"fiLl", fill) + body + chunk(b"IEND", b"")
    width = 256
    height = max(1, LOAD["image_bytes"] // (width * 4))
    rows = b"".join(b"\x00" + os.urandom(width * 4) for _ in range(height))
    return head(width, height) + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b"")


def drop_from_cache(folder):
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                os.fsync(f.fileno())
                os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def report_script(server):
    return ("<script>function report(v){return fetch('%s/result',{method:'POST',"
            "body:JSON.stringify(v)});}</script>" % server.url)


def bench_files():
    files = {"images/%d.png" % i: png(i, LOAD["filler_images"]) for i in range(LOAD["images"])}
    if LOAD["big_bytes"]:
        files["big.bin"] = os.urandom(LOAD["big_bytes"])
    return files


def page(scripts):
    return PAGE % (scripts, LOAD["images"], "true" if LOAD["big_bytes"] else "false")


def wait_for_figures(server, what, output):
    result = server.wait_for(lambda r: "p99" in r, 300)
    if result is None:
        raise RuntimeError("no figures from " + what + ": " + output())
    return result


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_bare(program, display, server, how):
    """The bare program with the same page and files, over http, its own custom scheme or
    file://."""
    folder = tempfile.mkdtemp(prefix="bench-frames-bare-")
    httpd = None
    process = None
    try:
        for name, content in bench_files().items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(page(report_script(server) + BARE_MESSAGES))
        drop_from_cache(folder)
        if how == "http":
            httpd = http.server.ThreadingHTTPServer(
                ("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
            threading.Thread(target=httpd.serve_forever, daemon=True).start()
            command = [program, "--sandbox",
                       "http://127.0.0.1:%d/index.html" % httpd.server_address[1]]
        elif how == "file":
            command = [program, "--sandbox", "file://" + os.path.join(folder, "index.html")]
        else:
            command = [program, "--sandbox", "--scheme", folder, "bare://files/index.html"]
        with server.condition:
            server.results.clear()
        errors = tempfile.TemporaryFile(mode="w+")
        process = subprocess.Popen(command, env=display.env(), stdout=subprocess.DEVNULL,
                                   stderr=errors)

        def output():
            errors.seek(0)
            return errors.read()[-3000:]
        return wait_for_figures(server, program, output)
    finally:
        if process is not None:
            arbora_e2e.stop_process(process)
            errors.close()
        if httpd is not None:
            httpd.shutdown()
            httpd.server_close()
        shutil.rmtree(folder, ignore_errors=True)


def run_once(bin_dir, display, server, where, off):
    arbora_e2e.BIN_DIR = bin_dir
    arbora_e2e.PACK = os.path.join(bin_dir, "arbora-pack")
    app = arbora_e2e.App(os.path.join(bin_dir, "arbora"))
    try:
        app.package(name="bench-frames", window={"title": "frames"},
                    settings={setting: False for setting in off})
        files = bench_files()
        if where == "bundle":
            app.pack(files)
        else:
            for name, content in files.items():
                app.write("www/" + name, content)
        app.write("www/index.html", page(report_script(server)))
        drop_from_cache(os.path.join(app.folder, "www"))
        with server.condition:
            server.results.clear()
        app.start(display)
        return wait_for_figures(server, bin_dir, app.output)
    finally:
        app.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+", help="NAME=BIN_DIR[,SETTING=false...]")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--bare", help="the bench's bare-webkit program, as a reference")
    parser.add_argument("--images", type=int, default=LOAD["images"])
    parser.add_argument("--image-kib", type=int, default=LOAD["image_bytes"] >> 10)
    parser.add_argument("--big-mib", type=int, default=LOAD["big_bytes"] >> 20)
    parser.add_argument("--filler-images", action="store_true",
                        help="1x1 images behind a private chunk, as in the earlier figures")
    args = parser.parse_args()
    LOAD.update(images=args.images, image_bytes=args.image_kib << 10,
                big_bytes=args.big_mib << 20, filler_images=args.filler_images)
    builds = []
    for build in args.builds:
        name, spec = build.split("=", 1)
        bin_dir, *settings = spec.split(",")
        builds.append((name, bin_dir, [s.split("=", 1)[0] for s in settings]))
    targets = [(where, name, functools.partial(run_once, os.path.abspath(bin_dir), where=where,
                                               off=off))
               for where in ("bundle", "folder")
               for name, bin_dir, off in builds]
    if args.bare:
        targets += [(how, "bare", functools.partial(run_bare, os.path.abspath(args.bare), how=how))
                    for how in ("http", "scheme", "file")]
    display = arbora_e2e.Display()
    server = arbora_e2e.ResultServer()
    try:
        figures = {(where, name): [] for where, name, _ in targets}
        for _ in range(args.runs):
            for where, name, run in targets:
                figures[(where, name)].append(run(display=display, server=server))
        for (where, name), runs in figures.items():
            median = {k: statistics.median(r[k] for r in runs)
                      for k in ("p50", "p99", "max", "rt50", "rt99", "rtMax", "load")}
            print("%-7s %-7s frames p50 %5.1f p99 %6.1f max %6.1f ms | round trips p50 %5.1f "
                  "p99 %6.1f max %6.1f ms | all loaded %6.0f ms"
                  % (where, name, median["p50"], median["p99"], median["max"], median["rt50"],
                     median["rt99"], median["rtMax"], median["load"]), flush=True)
    finally:
        server.close()
        display.close()


if __name__ == "__main__":
    main()
