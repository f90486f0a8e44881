"""Requests of the app scheme are read away from the UI thread: a file whose open waits (a FIFO
nobody writes yet) leaves page messages answered, and a page that navigates away or closes the
window while hundreds of its requests are still being read ends cleanly."""

import errno
import os
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, PROGRAM, DisplayTestCase, wait_until

IMAGES = 200
# A 1x1 GIF.
PIXEL = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
         b"\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")

STALLED_PAGE = """<!doctype html><title>stalled</title>%s%s<script>
addEventListener('load', async () => {
  const slow = new Image();
  slow.onload = slow.onerror = () => report({slow: 'settled'});
  slow.src = 'slow.gif';
  // Later requests still come through while the first waits.
  const quick = new Image();
  await new Promise(resolve => { quick.onload = quick.onerror = resolve; quick.src = 'pixel.gif'; });
  await pause(300);
  post({type: 'wrapper-init'});
  const answered = await waitFor(() => received.length > 0, 8000);
  report({answered, quick: quick.naturalWidth});
});
</script>"""

BURST = """<script>
function burst(tag) {
  for (let i = 0; i < %d; i++) {
    const image = new Image();
    image.src = 'images/' + i + '.gif?' + tag;
  }
  fetch('big.bin?' + tag).catch(() => {});
}
</script>""" % IMAGES

FIRST_PAGE = """<!doctype html><title>first</title>%s%s<script>
addEventListener('load', () => { burst('first'); location.replace('second.html'); });
</script>"""

SECOND_PAGE = """<!doctype html><title>second</title>%s%s<script>
addEventListener('load', () => {
  burst('second');
  report({second: true}).then(() => window.close());
});
</script>"""


def open_writer(fifo):
    """The FIFO's write end once arbora has it open for reading, else None."""
    try:
        return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno != errno.ENXIO:
            raise
        return None


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class SchemeWorkers(DisplayTestCase):
    def test_a_file_that_waits_leaves_page_messages_answered(self):
        app = self.make_app(PROGRAM)
        app.package(name="e2e-stalled", window={"title": "stalled"})
        app.write("www/index.html", STALLED_PAGE % (self.report_script(), PAGE_MESSAGING_SCRIPT))
        app.write("www/pixel.gif", PIXEL)
        fifo = os.path.join(app.folder, "www", "slow.gif")
        os.mkfifo(fifo)
        app.start(self.display)
        # The FIFO is written only once the page has reported: until then, opening it waits.
        result = self.server.wait_for(lambda r: "answered" in r, 60)
        writer = wait_until(lambda: open_writer(fifo), 30)
        self.assertIsNotNone(writer, "arbora never opened the FIFO")
        os.write(writer, PIXEL)
        os.close(writer)
        self.assertIsNotNone(result, app.output())
        self.assertEqual(result, {"answered": True, "quick": 1})
        self.assertIsNotNone(self.server.wait_for(lambda r: r.get("slow") == "settled", 30))

    def test_navigating_and_closing_with_requests_in_flight_ends_cleanly(self):
        app = self.make_app(PROGRAM)
        app.package(name="e2e-burst", window={"title": "burst"}, **{"direct-fetch": False})
        helpers = self.report_script() + BURST
        app.write("www/index.html", FIRST_PAGE % (helpers, ""))
        app.write("www/second.html", SECOND_PAGE % (helpers, ""))
        for i in range(IMAGES):
            app.write("www/images/%d.gif" % i, PIXEL + bytes(256 << 10))
        app.write("www/big.bin", bytes(64 << 20))
        app.start(self.display)
        self.assertIsNotNone(self.server.wait_for(lambda r: r.get("second"), 60), app.output())
        code = app.wait(60)
        with open(app.err_path) as f:
            errors = f.read()
        self.assertEqual(code, 0, errors)
        for fault in ("AddressSanitizer", "CRITICAL", "Segmentation"):
            self.assertNotIn(fault, errors)


if __name__ == "__main__":
    unittest.main()
