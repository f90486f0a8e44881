"""End-to-end figures of the real arbora under Xvfb, each beside the bare WebKitGTK program
(bare_webkit.c) doing the same work from a file:// folder.

The pages report their own timings to a loopback server: wall-clock milliseconds
(performance.timeOrigin + performance.now()), compared with the wall clock taken just before
the process was started. Every figure is the median of a few runs, taken in turns so that a busy
machine slows all programs alike.
"""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import arbora_e2e  # noqa: E402
from pixel_watch import PixelWatch  # noqa: E402

MIB = 1 << 20
APP_FILES = 1000
APP_BYTES = 50 * MIB
SCRIPTS = 20
STYLES = 10
BIG_FILE = 256 * MIB
FETCH_SIZES = (32 * MIB, 128 * MIB, 256 * MIB)
BIG_BUNDLE = 1 << 30
ROUND_TRIPS = 2000
HANDLE_PIECE = 4 * MIB
HANDLE_CALLS = 2000
SAMPLE_STEP = 4096
BURST_FILES = 40
BURST_FETCHES = 2000
BURST_BYTES = 256 << 10
SETTLE_SECONDS = 10


class Programs:
    def __init__(self, build):
        self.bin = os.path.join(build, "bin")
        self.arbora = os.path.join(self.bin, "arbora")
        self.pack = os.path.join(self.bin, "arbora-pack")
        self.bare = os.path.join(build, "bench", "bare-webkit")
        self.echo = os.path.join(build, "plugins", "echo.ext.so")
        arbora_e2e.BIN_DIR = self.bin


def driver_page(server, body, head=""):
    """A page that defines report() and now() before anything else runs."""
    return ("<!doctype html><html><head><meta charset='utf-8'><title>bench</title><script>"
            "const now=()=>performance.timeOrigin+performance.now();"
            f"function report(v){{return fetch('{server.url}/result',{{method:'POST',"
            "body:JSON.stringify(v)});}</script>" + head + "</head><body><script>" + body +
            "</script></body></html>")


def write(folder, relative, content):
    path = os.path.join(folder, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)


def make_sized_file(path, size):
    """A file of `size` bytes that does not compress to nothing."""
    block = random.Random(size).randbytes(MIB)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:min(left, MIB)])
            left -= MIB


def generate_app(folder, server):
    """1,000 files, 50 MiB: scripts and styles the page waits for, and data it fetches after."""
    rng = random.Random(1000)
    names = []
    for i in range(SCRIPTS):
        names.append(f"js/module{i:02}.js")
        write(folder, names[-1], f"window.loaded{i}=true;\n" + "// filler\n" * 400)
    for i in range(STYLES):
        names.append(f"css/style{i:02}.css")
        write(folder, names[-1], f".c{i}{{color:#{i:06x}}}\n" * 100)
    data_count = APP_FILES - 1 - SCRIPTS - STYLES
    budget = APP_BYTES - sum(os.path.getsize(os.path.join(folder, n)) for n in names)
    weights = [rng.paretovariate(1.5) for _ in range(data_count)]
    scale = budget / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += budget - sum(sizes)
    data = []
    for i, size in enumerate(sizes):
        data.append(f"data/level{i // 100}/asset{i:04}.bin")
        write(folder, data[-1], rng.randbytes(size))
    head = "".join(f"<link rel='stylesheet' href='css/style{i:02}.css'>" for i in range(STYLES))
    head += "".join(f"<script src='js/module{i:02}.js'></script>" for i in range(SCRIPTS))
    body = """
      const files = %s;
      document.addEventListener('DOMContentLoaded', () => {
        const dcl = now();
        Promise.all(files.map(f => fetch(f).then(r => r.arrayBuffer())))
          .then(buffers => report({dcl, last: now(), navigation: performance.timeOrigin,
                                   bytes: buffers.reduce((n, b) => n + b.byteLength, 0)}))
          .catch(e => report({error: String(e)}));
      });""" % json.dumps(data)
    write(folder, "index.html", driver_page(server, body, head))
    return sum(sizes)


def throughput_page(server):
    body = """
      (async () => {
        const start = performance.now();
        const reader = (await fetch('big.bin')).body.getReader();
        let bytes = 0;
        for (;;) {
          const {done, value} = await reader.read();
          if (done) break;
          bytes += value.byteLength;
        }
        report({bytes, ms: performance.now() - start});
      })().catch(e => report({error: String(e)}));"""
    return driver_page(server, body)


def round_trip_page(server, bare):
    """Sequential round trips: each request waits for the reply to the one before."""
    if bare:
        channel = """
          let pending;
          window.bareReply = m => pending(m);
          const send = m => new Promise(r => { pending = r;
            window.webkit.messageHandlers.echo.postMessage(JSON.stringify(m)); });
          const ready = Promise.resolve();"""
    else:
        channel = """
          let pending, initDone;
          const ready = new Promise(r => initDone = r);
          chrome.webview.addEventListener('message', e => {
            if (e.data.type === 'wrapper-init-response') initDone();
            else if (e.data.type === 'extension-message' && e.data.messageId === 'echo') pending(e.data);
          });
          const send = m => new Promise(r => { pending = r;
            chrome.webview.postMessage(JSON.stringify(m)); });
          chrome.webview.postMessage(JSON.stringify({type: 'wrapper-init'}));"""
    body = channel + """
      (async () => {
        await ready;
        const count = %d;
        const start = performance.now();
        for (let i = 0; i < count; ++i) {
          const reply = await send({type: 'extension-message', componentId: 'echo',
                                    messageId: 'echo', asyncId: i, params: [i]});
          if (reply.asyncId !== i) throw new Error('reply out of order');
        }
        report({perSecond: count * 1000 / (performance.now() - start)});
      })().catch(e => report({error: String(e)}));""" % ROUND_TRIPS
    return driver_page(server, body)


def handle_page(server):
    """The page's directory handles on the home folder: sequential getFileHandle calls and echo
    round trips through the page channel, then a 256 MiB file written through createWritable in
    4 MiB pieces and read back by streaming getFile(), then whole with arrayBuffer(). The reads
    sum every 4096th byte, so the harness can check the bytes."""
    body = """
      let handles, pending, initDone;
      const ready = new Promise(r => initDone = r);
      chrome.webview.addEventListener('message', e => {
        if (e.data.type === 'directory-handles') handles = e.additionalObjects;
        else if (e.data.type === 'wrapper-init-response') initDone();
        else if (e.data.type === 'extension-message' && e.data.messageId === 'echo') pending(e.data);
      });
      const echo = m => new Promise(r => { pending = r;
        chrome.webview.postMessage(JSON.stringify(m)); });
      (async () => {
        const piece = new Uint8Array(await (await fetch('piece.bin')).arrayBuffer());
        chrome.webview.postMessage(JSON.stringify({type: 'wrapper-init'}));
        await ready;
        const calls = %(calls)d, pieces = %(pieces)d, step = %(step)d;
        const folder = await handles[9].getDirectoryHandle('handle-bench', {create: true});
        await folder.getFileHandle('small.json', {create: true});
        let start = performance.now();
        for (let i = 0; i < calls; ++i) await folder.getFileHandle('small.json');
        const getFileHandleMs = (performance.now() - start) / calls;
        start = performance.now();
        for (let i = 0; i < calls; ++i) {
          const reply = await echo({type: 'extension-message', componentId: 'echo',
                                    messageId: 'echo', asyncId: i, params: [i]});
          if (reply.asyncId !== i) throw new Error('reply out of order');
        }
        const echoMs = (performance.now() - start) / calls;

        const handle = await folder.getFileHandle('big.bin', {create: true});
        start = performance.now();
        const writable = await handle.createWritable();
        for (let n = 0; n < pieces; ++n) await writable.write(piece);
        const closing = performance.now();
        await writable.close();
        const written = performance.now();
        const file = await handle.getFile();
        const reader = file.stream().getReader();
        let bytes = 0, sum = 0;
        for (;;) {
          const {done, value} = await reader.read();
          if (done) break;
          for (let i = (step - bytes %% step) %% step; i < value.length; i += step) sum += value[i];
          bytes += value.length;
        }
        const read = performance.now();
        const whole = new Uint8Array(await (await handle.getFile()).arrayBuffer());
        const wholeRead = performance.now();
        let wholeSum = 0;
        for (let i = 0; i < whole.length; i += step) wholeSum += whole[i];
        report({getFileHandleMs, echoMs, writeMs: written - start, closeMs: written - closing,
                readMs: read - written, wholeMs: wholeRead - read, size: file.size, bytes, sum,
                wholeBytes: whole.length, wholeSum});
      })().catch(e => report({error: String(e)}));""" % {
        "calls": HANDLE_CALLS, "pieces": BIG_FILE // HANDLE_PIECE, "step": SAMPLE_STEP}
    return driver_page(server, body)


# The whole body as fetch() and as XMLHttpRequest (responseType "arraybuffer") give it.
WHOLE_BODY_READS = {
    "fetch": "(await fetch('big.bin')).arrayBuffer()",
    "xhr": """new Promise((resolve, reject) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', 'big.bin');
          xhr.responseType = 'arraybuffer';
          xhr.onload = () => resolve(xhr.response);
          xhr.onerror = () => reject(new Error('xhr failed'));
          xhr.send();
        })""",
}


def whole_body_page(server, how="fetch"):
    """Holds the whole body, as an engine holding its data pack does; reports when it is ready
    to start, so that the web process's resident size can be read before the fetch."""
    body = """
      window.held = null;
      report({ready: true});
      setTimeout(async () => {
        try {
          const start = performance.now();
          window.held = await %s;
          report({bytes: window.held.byteLength, ms: performance.now() - start});
        } catch (e) { report({error: String(e)}); }
      }, 1500);""" % WHOLE_BODY_READS[how]
    return driver_page(server, body)


def burst_page(server):
    """2,000 fetches at once, each body read whole and dropped as it arrives."""
    body = """
      report({ready: true});
      setTimeout(async () => {
        try {
          const start = performance.now();
          const sizes = await Promise.all(Array.from({length: %(fetches)d},
              (_, i) => fetch('d/f' + (i %% %(files)d) + '.bin').then(r => r.arrayBuffer())
                                                               .then(b => b.byteLength)));
          const bytes = sizes.reduce((sum, size) => sum + size, 0);
          report({bytes, ms: performance.now() - start});
        } catch (e) { report({error: String(e)}); }
      }, 1500);""" % {"fetches": BURST_FETCHES, "files": BURST_FILES}
    return driver_page(server, body)


def process_kib(pid, keys=("VmRSS", "VmHWM")):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in keys:
                values[key] = int(rest.split()[0])
    return values


def memory_page(server):
    return driver_page(server, "document.addEventListener('DOMContentLoaded', "
                               "() => report({dcl: now()}));")


def resident_kib(pid):
    """VmRSS, RssAnon and RssFile of one process, in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile"):
                values[key] = int(rest.split()[0])
    return values


class Bench:
    def __init__(self, programs, workdir):
        self.programs = programs
        self.workdir = workdir
        self.display = arbora_e2e.Display(1280, 800)
        self.server = arbora_e2e.ResultServer()
        # The same renderer for both programs, whatever this machine offers.
        self.env = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
        self.home = os.path.join(workdir, "home")
        os.makedirs(self.home, exist_ok=True)

    def close(self):
        self.server.close()
        self.display.close()

    def arbora_app(self, src, bundle, plugins=False, settings=None):
        """An app folder: www/ as folder copies (hard links) of src, or packed into assets.dat."""
        extra = ["Trellis.so"] if plugins else []
        app = arbora_e2e.App(self.programs.arbora, extra_files=extra, home=self.home)
        if plugins:
            shutil.copy2(self.programs.echo, os.path.join(app.folder, "echo.ext.so"))
        app.package(name="arbora-bench", title="bench", **({"settings": settings} if settings else {}))
        www = os.path.join(app.folder, "www")
        if bundle:
            subprocess.run([self.programs.pack, "pack", src, os.path.join(www, "assets.dat")],
                           check=True, capture_output=True)
        else:
            shutil.rmtree(www)
            shutil.copytree(src, www, copy_function=os.link)
        return app

    def run(self, command_or_app, predicate, timeout=120, on_result=None):
        """Starts one program, returns (start wall-clock ms, result) and stops it."""
        with self.server.condition:
            self.server.results.clear()
        started = time.time() * 1000
        if isinstance(command_or_app, arbora_e2e.App):
            app = command_or_app
            app.start(self.display, env=self.env)
            process = app.process
        else:
            app = None
            process = subprocess.Popen(command_or_app, env=dict(
                self.display.env(), HOME=self.home, **self.env),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            result = self.server.wait_for(predicate, timeout)
            if result is None or "error" in result:
                raise RuntimeError(f"no result from {command_or_app}: {result}")
            extra = on_result(process.pid) if on_result else None
            return started, result, extra
        finally:
            if app:
                app.stop()
            elif process.poll() is None:
                process.terminate()
                process.wait(10)

    def bare(self, folder, page="index.html", sandbox=False, scheme=False):
        """The bare program on file://, or, with scheme, on its own custom URI scheme."""
        options = (["--sandbox"] if sandbox else []) + (["--scheme", folder] if scheme else [])
        url = "bare://files/" + page if scheme else "file://" + os.path.join(folder, page)
        return [self.programs.bare, *options, url]


def take_turns(bench, runs, targets, predicate, sample, on_result=None):
    """{kind: [sample(kind, started, result, extra) of each run]}. The targets run in turns, so
    that load on the machine falls on all of them."""
    samples = {kind: [] for kind in targets}
    for _ in range(runs):
        for kind, target in targets.items():
            started, result, extra = bench.run(target, predicate, on_result=on_result)
            samples[kind].append(sample(kind, started, result, extra))
    return samples


def measure_startup(bench, runs):
    src = os.path.join(bench.workdir, "app1000")
    data_bytes = generate_app(src, bench.server)
    off = {"direct-fetch": False}
    apps = {"bundle": bench.arbora_app(src, bundle=True),
            "folder": bench.arbora_app(src, bundle=False),
            "bundle, scheme only": bench.arbora_app(src, bundle=True, settings=off),
            "folder, scheme only": bench.arbora_app(src, bundle=False, settings=off)}
    # The sandboxed bare program shows what WebKit's sandbox, which arbora turns on, costs.
    targets = {**apps, "bare": bench.bare(src), "bare sandboxed": bench.bare(src, sandbox=True)}

    def times(kind, started, result, _):
        if result["bytes"] != data_bytes:
            raise RuntimeError(f"{kind}: wrong byte count {result['bytes']}")
        return {m: result[m] - started for m in ("navigation", "dcl", "last")}

    try:
        samples = take_turns(bench, runs, targets, lambda r: "dcl" in r or "error" in r, times)
    finally:
        for app in apps.values():
            app.cleanup()
        shutil.rmtree(src, ignore_errors=True)
    return {k: {m: statistics.median(s[m] for s in v) for m in v[0]} for k, v in samples.items()}


def measure_throughput(bench, runs):
    src = os.path.join(bench.workdir, "big")
    os.makedirs(src)
    make_sized_file(os.path.join(src, "big.bin"), BIG_FILE)
    write(src, "index.html", throughput_page(bench.server))
    apps = {"bundle": bench.arbora_app(src, bundle=True),
            "folder": bench.arbora_app(src, bundle=False)}
    # The bare program's own custom scheme is the most any custom scheme gets from the engine.
    targets = {**apps, "bare": bench.bare(src),
               "bare scheme": bench.bare(src, sandbox=True, scheme=True)}

    def mib_per_second(kind, _, result, __):
        if result["bytes"] != BIG_FILE:
            raise RuntimeError(f"{kind}: fetched {result['bytes']} bytes")
        return BIG_FILE / MIB / (result["ms"] / 1000)

    try:
        samples = take_turns(bench, runs, targets, lambda r: "ms" in r or "error" in r,
                             mib_per_second)
    finally:
        for app in apps.values():
            app.cleanup()
        shutil.rmtree(src, ignore_errors=True)
    return {k: statistics.median(v) for k, v in samples.items()}


def measure_fetch(bench, runs):
    """A whole file held by the page: the direct path and the scheme path, from the bundle and
    the folder, beside bare file://; MiB/s and the web process's growth while fetching."""
    figures = {}
    for size in FETCH_SIZES:
        src = os.path.join(bench.workdir, f"fetch{size // MIB}")
        os.makedirs(src)
        make_sized_file(os.path.join(src, "big.bin"), size)
        write(src, "index.html", whole_body_page(bench.server))
        off = {"direct-fetch": False}
        apps = {"direct bundle": bench.arbora_app(src, bundle=True),
                "direct folder": bench.arbora_app(src, bundle=False),
                "scheme bundle": bench.arbora_app(src, bundle=True, settings=off),
                "scheme folder": bench.arbora_app(src, bundle=False, settings=off)}
        targets = {**apps, "bare": bench.bare(src)}
        samples = {kind: [] for kind in targets}
        try:
            for _ in range(runs):
                for kind, target in targets.items():
                    samples[kind].append(fetch_once(bench, target, size))
        finally:
            for app in apps.values():
                app.cleanup()
            shutil.rmtree(src, ignore_errors=True)
        figures[f"{size // MIB} MiB"] = {
            k: {m: statistics.median(s[m] for s in v) for m in v[0]} for k, v in samples.items()}
    return figures


def measure_xhr(bench, runs):
    """A whole file read by XMLHttpRequest into an ArrayBuffer: the direct path and the scheme
    path, from the bundle and the folder, beside bare file:// doing the same and beside the
    direct fetch of the same file."""
    figures = {}
    off = {"direct-fetch": False}
    for size in FETCH_SIZES:
        xhr_src = os.path.join(bench.workdir, f"xhr{size // MIB}")
        fetch_src = os.path.join(bench.workdir, f"xhr-fetch{size // MIB}")
        for src, how in ((xhr_src, "xhr"), (fetch_src, "fetch")):
            os.makedirs(src)
            make_sized_file(os.path.join(src, "big.bin"), size)
            write(src, "index.html", whole_body_page(bench.server, how))
        apps = {"xhr direct bundle": bench.arbora_app(xhr_src, bundle=True),
                "xhr direct folder": bench.arbora_app(xhr_src, bundle=False),
                "xhr scheme bundle": bench.arbora_app(xhr_src, bundle=True, settings=off),
                "xhr scheme folder": bench.arbora_app(xhr_src, bundle=False, settings=off),
                "fetch direct bundle": bench.arbora_app(fetch_src, bundle=True),
                "fetch direct folder": bench.arbora_app(fetch_src, bundle=False)}
        targets = {**apps, "xhr bare": bench.bare(xhr_src), "fetch bare": bench.bare(fetch_src)}
        samples = {kind: [] for kind in targets}
        try:
            for _ in range(runs):
                for kind, target in targets.items():
                    samples[kind].append(fetch_once(bench, target, size))
        finally:
            for app in apps.values():
                app.cleanup()
            shutil.rmtree(xhr_src, ignore_errors=True)
            shutil.rmtree(fetch_src, ignore_errors=True)
        figures[f"{size // MIB} MiB"] = {
            k: {m: statistics.median(s[m] for s in v) for m in v[0]} for k, v in samples.items()}
    return figures


def fetch_once(bench, target, size):
    with bench.server.condition:
        bench.server.results.clear()
    if isinstance(target, arbora_e2e.App):
        target.start(bench.display, env=bench.env)
        process = target.process
    else:
        process = subprocess.Popen(target, env=dict(bench.display.env(), HOME=bench.home,
                                                     **bench.env),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if bench.server.wait_for(lambda r: "ready" in r, 60) is None:
            raise RuntimeError(f"{target}: no page")
        web = arbora_e2e.wait_until(lambda: arbora_e2e.web_process(process.pid), 10)
        before = process_kib(web)["VmRSS"]
        result = bench.server.wait_for(lambda r: "ms" in r or "error" in r, 600)
        if result is None or result.get("bytes") != size:
            raise RuntimeError(f"{target}: {result}")
        after = process_kib(web)
        return {"MiB/s": size / MIB / (result["ms"] / 1000),
                "peak growth / body": (after["VmHWM"] - before) * 1024 / size,
                "held growth / body": (after["VmRSS"] - before) * 1024 / size}
    finally:
        if isinstance(target, arbora_e2e.App):
            target.stop()
        else:
            arbora_e2e.stop_process(process)


def measure_settle(bench, runs):
    """The web process's resident size before a 2,000-fetch burst of 256 KiB files, at its peak,
    and SETTLE_SECONDS after the page dropped the bodies (MiB), on both paths."""
    src = os.path.join(bench.workdir, "burst")
    for i in range(BURST_FILES):
        write(src, f"d/f{i}.bin", random.Random(i).randbytes(BURST_BYTES))
    write(src, "index.html", burst_page(bench.server))
    off = {"direct-fetch": False}
    apps = {"direct folder": bench.arbora_app(src, bundle=False),
            "direct bundle": bench.arbora_app(src, bundle=True),
            "scheme folder": bench.arbora_app(src, bundle=False, settings=off)}
    samples = {kind: [] for kind in apps}
    try:
        for _ in range(runs):
            for kind, app in apps.items():
                samples[kind].append(settle_once(bench, app))
    finally:
        for app in apps.values():
            app.cleanup()
        shutil.rmtree(src, ignore_errors=True)
    return {k: {m: statistics.median(s[m] for s in v) for m in v[0]} for k, v in samples.items()}


def settle_once(bench, app):
    with bench.server.condition:
        bench.server.results.clear()
    app.start(bench.display, env=bench.env)
    try:
        if bench.server.wait_for(lambda r: "ready" in r, 60) is None:
            raise RuntimeError("burst: no page")
        web = arbora_e2e.wait_until(lambda: arbora_e2e.web_process(app.process.pid), 10)
        before = process_kib(web)["VmRSS"]
        result = bench.server.wait_for(lambda r: "bytes" in r or "error" in r, 600)
        if result is None or result.get("bytes") != BURST_FETCHES * BURST_BYTES:
            raise RuntimeError(f"burst: {result}")
        time.sleep(SETTLE_SECONDS)
        after = process_kib(web)
        return {"before": before / 1024, "peak": after["VmHWM"] / 1024,
                "settled": after["VmRSS"] / 1024, "ms": result["ms"]}
    finally:
        app.stop()


def measure_round_trips(bench, runs):
    src = os.path.join(bench.workdir, "echo")
    bare_src = os.path.join(bench.workdir, "echo-bare")
    write(src, "index.html", round_trip_page(bench.server, bare=False))
    write(bare_src, "index.html", round_trip_page(bench.server, bare=True))
    app = bench.arbora_app(src, bundle=False, plugins=True)
    try:
        samples = take_turns(bench, runs, {"arbora": app, "bare": bench.bare(bare_src)},
                             lambda r: "perSecond" in r or "error" in r,
                             lambda _, __, result, ___: result["perSecond"])
    finally:
        app.cleanup()
        shutil.rmtree(src, ignore_errors=True)
        shutil.rmtree(bare_src, ignore_errors=True)
    return {k: statistics.median(v) for k, v in samples.items()}


def measure_memory(bench, runs, settle=3.0):
    """Resident memory of the program's own process once its page has loaded and settled."""
    src = os.path.join(bench.workdir, "small")
    big_src = os.path.join(bench.workdir, "small-big")
    write(src, "index.html", memory_page(bench.server))
    write(big_src, "index.html", memory_page(bench.server))
    make_sized_file(os.path.join(big_src, "filler.bin"), BIG_BUNDLE)
    apps = {"none": bench.arbora_app(src, bundle=False),
            "1 GiB": bench.arbora_app(big_src, bundle=True)}
    shutil.rmtree(big_src, ignore_errors=True)

    def settled(pid):
        time.sleep(settle)
        return resident_kib(pid)

    try:
        samples = take_turns(bench, runs, {**apps, "bare": bench.bare(src)},
                             lambda r: "dcl" in r or "error" in r,
                             lambda _, __, ___, rss: rss, on_result=settled)
    finally:
        for app in apps.values():
            app.cleanup()
        shutil.rmtree(src, ignore_errors=True)
    return {k: {key: statistics.median(s[key] for s in v) / 1024 for key in v[0]}
            for k, v in samples.items()}


def timed_copy(source, target, sync):
    """Seconds for `cp`, and with sync the fsync of the copy as well: the handle path's close
    syncs the file before it renames it into place."""
    start = time.perf_counter()
    subprocess.run(["cp", source, target], check=True)
    if sync:
        fd = os.open(target, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    return time.perf_counter() - start


def timed_read(path, fresh):
    """Seconds to read a file in HANDLE_PIECE pieces: into one buffer used again and again, or,
    as the page gets its pieces, into a new buffer for each."""
    buffer = bytearray(HANDLE_PIECE)
    start = time.perf_counter()
    with open(path, "rb", buffering=0) as f:
        if fresh:
            while f.read(HANDLE_PIECE):
                pass
        else:
            while f.readinto(buffer):
                pass
    return time.perf_counter() - start


def timed_whole_read(path):
    """Seconds to read a file whole into one new buffer, as arrayBuffer() gives it."""
    start = time.perf_counter()
    with open(path, "rb", buffering=0) as f:
        f.read()
    return time.perf_counter() - start


def measure_handles(bench, runs):
    """The handle path beside `cp` of the same file on the same disk, and the getFileHandle
    round trip beside the page-plug-in-page round trip, all in turns."""
    src = os.path.join(bench.workdir, "handles")
    os.makedirs(src)
    make_sized_file(os.path.join(src, "piece.bin"), HANDLE_PIECE)
    with open(os.path.join(src, "piece.bin"), "rb") as f:
        piece = f.read()
    expected_sum = BIG_FILE // HANDLE_PIECE * sum(piece[::SAMPLE_STEP])
    write(src, "index.html", handle_page(bench.server))
    folder = os.path.join(bench.home, "handle-bench")
    source = os.path.join(bench.home, "cp-source.bin")
    copy = os.path.join(bench.home, "cp-copy.bin")
    with open(source, "wb") as f:
        for _ in range(BIG_FILE // HANDLE_PIECE):
            f.write(piece)
        f.flush()
        os.fsync(f.fileno())
    app = bench.arbora_app(src, bundle=False, plugins=True)
    mib = BIG_FILE / MIB
    samples = {key: [] for key in ("write", "write, pieces only", "close", "read", "read whole",
                                   "getFileHandle", "echo", "cp", "cp + fsync", "plain read",
                                   "plain read, new pieces", "plain read, whole")}
    try:
        for _ in range(runs):
            shutil.rmtree(folder, ignore_errors=True)
            _, result, _ = bench.run(app, lambda r: "readMs" in r or "error" in r, timeout=600)
            if (result["size"], result["bytes"], result["sum"], result["wholeBytes"],
                    result["wholeSum"]) != (BIG_FILE, BIG_FILE, expected_sum, BIG_FILE,
                                            expected_sum):
                raise RuntimeError(f"handles: wrong bytes read back {result}")
            with open(os.path.join(folder, "big.bin"), "rb") as f:
                if any(f.read(HANDLE_PIECE) != piece for _ in range(BIG_FILE // HANDLE_PIECE)):
                    raise RuntimeError("handles: the written file differs")
            samples["write"].append(mib / (result["writeMs"] / 1000))
            samples["write, pieces only"].append(
                mib / ((result["writeMs"] - result["closeMs"]) / 1000))
            samples["close"].append(result["closeMs"])
            samples["read"].append(mib / (result["readMs"] / 1000))
            samples["read whole"].append(mib / (result["wholeMs"] / 1000))
            samples["getFileHandle"].append(result["getFileHandleMs"] * 1000)
            samples["echo"].append(result["echoMs"] * 1000)
            for key, sync in (("cp", False), ("cp + fsync", True)):
                samples[key].append(mib / timed_copy(source, copy, sync))
                os.remove(copy)
            samples["plain read"].append(mib / timed_read(source, fresh=False))
            samples["plain read, new pieces"].append(mib / timed_read(source, fresh=True))
            samples["plain read, whole"].append(mib / timed_whole_read(source))
    finally:
        app.cleanup()
        shutil.rmtree(src, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)
        for path in (source, copy):
            if os.path.exists(path):
                os.remove(path)
    return {k: statistics.median(v) for k, v in samples.items()}


def measure_first_frame(bench, runs):
    """Start to the page's first frame on the screen, seen by a pixel watcher, for arbora (app
    folder) and the bare program (file://), under each renderer. The page is one colour, which
    neither program shows before the page paints."""
    painted = (0, 128, 0)
    page = ("<!doctype html><title>bench</title>"
            "<body style='margin:0;background:rgb(0,128,0)'></body>")
    src = os.path.join(bench.workdir, "first-frame")
    write(src, "index.html", page)
    renderers = {"DMA-BUF": {}, "no DMA-BUF": {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}}
    figures = {}
    for renderer, env in renderers.items():
        samples = {"arbora": [], "bare": []}
        for _ in range(runs):
            for kind in samples:
                watch = PixelWatch(bench.display.name, "bench" if kind == "arbora"
                                   else "bare-webkit", painted, timeout=60).start()
                started = time.monotonic()
                app = None
                if kind == "arbora":
                    app = bench.arbora_app(src, bundle=False)
                    app.start(bench.display, env=env)
                    process = app.process
                else:
                    process = subprocess.Popen(bench.bare(src), env=dict(
                        bench.display.env(), HOME=bench.home, **env),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                watch.join()
                if app:
                    app.cleanup()
                else:
                    arbora_e2e.stop_process(process)
                if watch.stopped_at is None:
                    raise RuntimeError(f"{kind} never painted under {renderer}")
                samples[kind].append((watch.stopped_at - started) * 1000)
        arbora_ms = statistics.median(samples["arbora"])
        bare_ms = statistics.median(samples["bare"])
        figures[renderer] = {"arbora_ms": round(arbora_ms), "bare_ms": round(bare_ms),
                             "ratio": round(arbora_ms / bare_ms, 2), "samples": samples}
    return figures


MEASURES = {"startup": measure_startup, "first_frame": measure_first_frame,
            "throughput": measure_throughput, "fetch": measure_fetch, "xhr": measure_xhr,
            "settle": measure_settle,
            "round_trips": measure_round_trips, "memory": measure_memory,
            "handles": measure_handles}


def run_all(build, runs=3, only=None):
    """{measure: figures}; `only` names a subset of MEASURES."""
    programs = Programs(build)
    workdir = tempfile.mkdtemp(prefix="arbora-bench-", dir="/tmp")
    bench = Bench(programs, workdir)
    try:
        return {name: measure(bench, runs) for name, measure in MEASURES.items()
                if not only or name in only}
    finally:
        bench.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    print(json.dumps(run_all(sys.argv[1], int(sys.argv[2]), sys.argv[3:]), indent=2))
