#!/usr/bin/env python3
"""Start/close soak: the real arbora under Xvfb with a window manager opens a page that calls
window.close() after load, again and again; every run must end with exit code 0.

Run it on an AddressSanitizer build (-DARBORA_SANITIZE=ON) to find faults at exit.
Usage: bench/close_cycles.py <build-dir> [--cycles N] [--delay MS] [--early]
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

CLOSING_PAGE = ("<script>addEventListener('load', () => setTimeout(() => window.close(), %d));"
                "</script><body style='margin:0;background:#123'>")
# Closes while the document is still being parsed, its images still being fetched.
EARLY_PAGE = ("<body style='margin:0'><script>window.close();</script>" +
              "".join("<img src='missing%d.png'>" % i for i in range(20)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--delay", type=int, default=0, help="ms from load to window.close()")
    parser.add_argument("--early", action="store_true", help="close before the page has loaded")
    args = parser.parse_args()
    os.environ["ARBORA_BIN_DIR"] = os.path.join(args.build_dir, "bin")
    import arbora_e2e

    display = arbora_e2e.Display()
    failures = []
    started = time.monotonic()
    try:
        for cycle in range(args.cycles):
            app = arbora_e2e.App(os.path.join(args.build_dir, "bin", "arbora"))
            try:
                app.package(name="close-cycles",
                            window={"title": "cycles", "width": 320, "height": 240})
                app.write("www/index.html", EARLY_PAGE if args.early else CLOSING_PAGE % args.delay)
                app.start(display)
                code = app.wait(120)
                if code != 0:
                    with open(app.err_path) as f:
                        failures.append((cycle, code, f.read()[-4000:]))
                    print(f"cycle {cycle}: exit {code}", flush=True)
            finally:
                app.cleanup()
    finally:
        display.close()
    elapsed = time.monotonic() - started
    print(f"{args.cycles} cycles in {elapsed:.0f} s, {len(failures)} failed")
    for cycle, code, stderr in failures[:3]:
        print(f"--- cycle {cycle}, exit {code}\n{stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
