#!/usr/bin/env python3
"""Size and start-up of an export in the fixed mode beside the same export in the evergreen mode.

bench/fixed_runtime.py <build> [--runs N]: installs the build's runtime and arbora-pack, exports
a page that closes its window on `load` both ways (with archives), prints the sizes, then starts
each export N times in turn under Xvfb and prints the median time from start to exit (open the
window, load the page, close). Needs Xvfb; runs outside the end-to-end tests.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PAGE = ("<!doctype html><title>Bench</title><body style='background:#123456'>"
        "<script>addEventListener('load', () => setTimeout(() => window.close(), 0));</script>")


def size(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(path)
               for f in files if not os.path.islink(os.path.join(d, f)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="arbora-fixed-bench-")
    xvfb = None
    try:
        prefix = os.path.join(root, "prefix")
        for component in ("runtime", "tools"):
            subprocess.run(["cmake", "--install", args.build, "--prefix", prefix, "--component",
                            component], check=True, capture_output=True)
        web = os.path.join(root, "web")
        os.makedirs(web)
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write(PAGE)
        folders = {}
        for mode in ("evergreen", "fixed"):
            package = os.path.join(root, mode + ".json")
            with open(package, "w") as f:
                json.dump({"name": "bench-" + mode, "settings": {"distribution-mode": mode}}, f)
            out = os.path.join(root, mode)
            started = time.monotonic()
            subprocess.run([os.path.join(prefix, "bin", "arbora-pack"), "export", web, package,
                            out], check=True, capture_output=True)
            took = time.monotonic() - started
            folders[mode] = os.path.join(out, "bench-" + mode)
            print("%-9s export %5.1f s, folder %6.1f MiB, .tar.gz %6.1f MiB" % (
                mode, took, size(folders[mode]) / 2**20,
                size(folders[mode] + ".tar.gz") / 2**20))

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = ":" + pipe.readline().strip()
        times = {mode: [] for mode in folders}
        for _ in range(args.runs):
            for mode, folder in folders.items():
                home = os.path.join(root, "home-" + mode)
                os.makedirs(home, exist_ok=True)
                env = dict(os.environ, DISPLAY=display, HOME=home,
                           XDG_CACHE_HOME=os.path.join(home, ".cache"))
                started = time.monotonic()
                code = subprocess.run([os.path.join(folder, "arbora")], env=env, cwd="/",
                                      capture_output=True, timeout=120).returncode
                if code != 0:
                    sys.exit("%s exited with %d" % (mode, code))
                times[mode].append(time.monotonic() - started)
        for mode, values in times.items():
            print("%-9s start, load, close: median %.2f s (min %.2f, max %.2f, %d runs)" % (
                mode, statistics.median(values), min(values), max(values), len(values)))
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
