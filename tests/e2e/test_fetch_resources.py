"""What the page's fetch() of app files costs the web process over many requests: descriptors
given back as bodies end, memory given back once the page drops the bodies, and the event loop
kept turning while a page fetches in a loop."""

import os
import random
import resource
import time
import unittest

from arbora_e2e import PROGRAM, DisplayTestCase, resident_kib, wait_until, web_process

FILES = 40
FILE_BYTES = 256 << 10
FETCHES = 2000

# Sequential fetches, each body read whole, read as a stream, cancelled or dropped unread; the
# page waits first, while the test counts the web process's descriptors.
SEQUENTIAL_PAGE = r"""<!doctype html><title>sequential</title>%(report)s<script>
async function streamed(body) {
  const reader = body.getReader();
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return total;
    total += value.length;
  }
}
(async () => {
  await report({ ready: true });
  await new Promise(resolve => setTimeout(resolve, 2000));
  let whole = 0;
  const failures = [];
  for (let i = 0; i < %(fetches)d; i++) {
    try {
      const r = await fetch('d/f' + (i %% %(files)d) + '.bin');
      let size = %(size)d;
      if (i %% 4 === 0) size = (await r.arrayBuffer()).byteLength;
      else if (i %% 4 === 1) size = await streamed(r.body);
      else if (i %% 4 === 2) await r.body.cancel();
      if (r.status === 200 && size === %(size)d) whole++;
      else failures.push([i, r.status, size]);
    } catch (e) {
      failures.push([i, e.name]);
    }
  }
  report({ done: true, whole, failures: failures.slice(0, 10) });
})();
</script>"""

# Every fetch at once, each body read whole and dropped as it arrives.
BURST_PAGE = r"""<!doctype html><title>burst</title>%(report)s<script>
(async () => {
  await report({ ready: true });
  await new Promise(resolve => setTimeout(resolve, 2000));
  const sizes = await Promise.all(Array.from({ length: %(fetches)d },
      (_, i) => fetch('d/f' + (i %% %(files)d) + '.bin').then(r => r.arrayBuffer())
                                                       .then(b => b.byteLength)));
  report({ burst: sizes.reduce((sum, size) => sum + size, 0) });
})();
</script>"""

LOOP_PAGE = r"""<!doctype html><title>loop</title>%(report)s<script>
(async () => {
  let stop = false, fetched = 0;
  setTimeout(() => { stop = true; }, 200);
  const start = performance.now();
  while (!stop && performance.now() - start < 5000) {
    await (await fetch('small.txt')).text();
    fetched++;
  }
  report({ loop: { stopped: stop, fetched: fetched > 0 } });
})();
</script>"""


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class FetchResourcesTest(DisplayTestCase):
    def setUp(self):
        super().setUp()
        if not (PROGRAM and os.path.exists(PROGRAM)):
            self.skipTest("arbora not built")

    def start(self, page, settings=None, limit=None):
        app = self.make_app(PROGRAM)
        app.package(name="fetch-resources", settings=settings or {})
        for i in range(FILES):
            app.write(f"www/d/f{i}.bin", random.Random(i).randbytes(FILE_BYTES))
        app.write("www/small.txt", "small")
        app.write("www/index.html", page % {"report": self.report_script(), "fetches": FETCHES,
                                             "files": FILES, "size": FILE_BYTES})
        saved = resource.getrlimit(resource.RLIMIT_NOFILE)
        if limit:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, saved[1]))
        try:
            app.start(self.display)
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, saved)
        return app

    def web_process_when_ready(self, app):
        self.assertIsNotNone(self.server.wait_for(lambda r: "ready" in r, 60), app.output())
        web = wait_until(lambda: web_process(app.process.pid), 10)
        self.assertIsNotNone(web)
        return web

    def test_sequential_fetches_give_their_descriptors_back(self):
        app = self.start(SEQUENTIAL_PAGE, limit=1024)
        web = self.web_process_when_ready(app)
        time.sleep(0.5)
        start = descriptors(web)
        found = self.server.wait_for(lambda r: "done" in r, 300)
        self.assertIsNotNone(found, app.output())
        self.assertEqual((found["whole"], found["failures"]), (FETCHES, []))
        self.assertLessEqual(descriptors(web), start + 16)

    def test_memory_settles_once_a_burst_is_dropped(self):
        app = self.start(BURST_PAGE)
        web = self.web_process_when_ready(app)
        time.sleep(0.5)
        start = resident_kib(web)
        found = self.server.wait_for(lambda r: "burst" in r, 300)
        self.assertIsNotNone(found, app.output())
        self.assertEqual(found["burst"], FETCHES * FILE_BYTES)
        time.sleep(10)
        settled = resident_kib(web)
        self.assertLessEqual(settled, 2 * start, f"{start} KiB at start, {settled} KiB after")

    def test_a_fetch_loop_lets_a_timer_end_it(self):
        for settings in ({"direct-fetch": False}, {}):
            with self.server.condition:
                self.server.results.clear()
            app = self.start(LOOP_PAGE, settings)
            found = self.server.wait_for(lambda r: "loop" in r, 60)
            self.assertIsNotNone(found, app.output())
            app.stop()
            self.assertEqual(found["loop"], {"stopped": True, "fetched": True}, settings)


if __name__ == "__main__":
    unittest.main()
