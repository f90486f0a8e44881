"""The real arbora showing an app: pages from www/ and from the bundle, ranges, missing files,
navigation, closing, the title and local storage."""

import os
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase, wait_until
from pixel_watch import PixelWatch

BACKGROUND = [200, 30, 60]


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class BrowserHost(DisplayTestCase):
    def make(self, index_html=None, name="e2e-app", title="Host page", home=None):
        app = self.make_app(PROGRAM, home=home)
        app.package(name=name, window={"title": title, "width": 640, "height": 480,
                                       "background-color": BACKGROUND})
        if index_html is not None:
            app.write("www/index.html", index_html)
        return app

    def report(self, body):
        return self.report_script() + "<script>" + body + "</script>"

    def test_page_from_www_renders_over_the_configured_background(self):
        app = self.make("<!doctype html><title>Host page</title><body style='margin:0'>"
                        "<div style='height:100px;background:rgb(0,128,0)'></div></body>")
        app.start(self.display)
        windows = wait_until(lambda: self.display.window_ids("^Host page$"), 30)
        self.assertTrue(windows, app.output())
        shot = self.display.screenshot(os.path.join(app.root, "shot.png"), windows[0])
        wait_until(lambda: self.display.pixel(
            self.display.screenshot(shot, windows[0]), 20, 20) == (0, 128, 0), 10)
        self.assertEqual(self.display.pixel(shot, 20, 20), (0, 128, 0))
        # Below the content the page is transparent: the view's background colour shows.
        self.assertEqual(self.display.pixel(shot, 20, 300), tuple(BACKGROUND))

    def test_the_window_shows_only_the_background_colour_until_the_page_paints(self):
        # Every colour the window shows from its first map is recorded, until the page paints
        # its own; a light frame of the toolkit's, however short, is a fault. Both renderers.
        painted = (0, 128, 0)
        page = self.report("""
            addEventListener('load', () => setTimeout(() => {
              document.body.style.background = 'rgb(0,128,0)';
              requestAnimationFrame(() => report({painted: true}));
            }, 1500));""") + "<title>Host page</title><body style='margin:0'>"
        for renderer, env in (("DMA-BUF", {}),
                              ("without DMA-BUF", {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"})):
            with self.subTest(renderer=renderer):
                with self.server.condition:
                    self.server.results.clear()
                app = self.make(page)
                watch = PixelWatch(self.display.name, "Host page", painted).start()
                app.start(self.display, env)
                result = self.server.wait_for(lambda r: r.get("painted"))
                watch.join()
                output = app.output()
                # Closed before the next run, whose watch looks for a window of the same title.
                app.cleanup()
                self.assertIsNotNone(result, output)
                self.assertIsNotNone(watch.mapped_at, "the window was never mapped")
                self.assertEqual(watch.colours, [tuple(BACKGROUND), painted],
                                 f"{watch.samples} samples")

    @unittest.skipUnless(PACK and os.path.exists(PACK), "arbora-pack not built")
    def test_page_from_the_bundle_renders(self):
        app = self.make()
        app.pack({"index.html": self.report("report({from: 'bundle', title: document.title})")
                  + "<title>Bundled</title>"})
        app.start(self.display)
        result = self.server.wait_for(lambda r: r.get("from") == "bundle")
        self.assertIsNotNone(result, app.output())

    def test_range_request_gets_206_and_the_right_bytes(self):
        app = self.make(self.report("""
            fetch('data.bin', {headers: {Range: 'bytes=10-19'}})
              .then(r => r.arrayBuffer().then(b => report({status: r.status,
                  bytes: Array.from(new Uint8Array(b)), range: r.headers.get('Content-Range')})))
              .catch(e => report({error: String(e)}));"""))
        app.write("www/data.bin", bytes(range(256)))
        app.start(self.display)
        result = self.server.wait_for(lambda r: "status" in r or "error" in r)
        self.assertEqual(result, {"status": 206, "bytes": list(range(10, 20)),
                                  "range": "bytes 10-19/256"}, app.output())

    def test_missing_file_is_404(self):
        app = self.make(self.report("""
            fetch('nothing-here.js').then(r => report({status: r.status}))
              .catch(e => report({error: String(e)}));"""))
        app.start(self.display)
        self.assertEqual(self.server.wait_for(lambda r: "status" in r or "error" in r),
                         {"status": 404}, app.output())

    def test_link_to_another_origin_does_not_navigate_away(self):
        app = self.make(self.report(f"""
            addEventListener('load', () => {{
              const a = document.createElement('a');
              a.href = '{self.server.url}/away';
              document.body.appendChild(a);
              a.click();
              setTimeout(() => report({{still: location.href}}), 1500);
            }});"""))
        app.start(self.display)
        self.assertEqual(self.server.wait_for(lambda r: "still" in r),
                         {"still": "arbora://app/index.html"}, app.output())

    def test_window_close_ends_arbora_with_exit_code_0(self):
        app = self.make("<script>addEventListener('load', () => setTimeout(() => window.close(),"
                        " 300));</script>")
        app.start(self.display)
        self.assertEqual(app.wait(60), 0, app.output())

    def test_window_close_after_a_scripted_link_away_ends_arbora_with_0(self):
        # The link away is cancelled (no gesture: nothing is opened), and the page still shown
        # is the app's own, so it may close the window.
        for target in ("https://example.invalid/away", "server"):
            with self.subTest(target=target):
                href = self.server.url + "/away" if target == "server" else target
                app = self.make(self.report(f"""
                    addEventListener('load', () => {{
                      const a = document.createElement('a');
                      a.href = '{href}';
                      document.body.appendChild(a);
                      a.click();
                      setTimeout(() => report({{still: location.href}})
                          .then(() => window.close()), 1500);
                    }});"""))
                opened = app.desktop_stand_in()
                app.start(self.display)
                self.assertEqual(app.wait(60), 0, app.output())
                self.assertEqual(self.server.wait_for(lambda r: "still" in r, 1),
                                 {"still": "arbora://app/index.html"})
                self.assertEqual(opened(), [])
                with self.server.condition:
                    self.server.results.clear()

    def test_repeated_start_and_window_close_always_exit_0(self):
        # A fault at exit shows only now and then: one run proves little.
        for cycle in range(15):
            app = self.make("<script>addEventListener('load', () => window.close());</script>")
            app.start(self.display)
            self.assertEqual(app.wait(60), 0, f"cycle {cycle}: {app.output()}")
            app.cleanup()

    def test_title_follows_document_title(self):
        app = self.make("<title>First title</title><script>addEventListener('load', () =>"
                        " setTimeout(() => { document.title = 'Second title'; }, 500));</script>")
        app.start(self.display)
        self.assertTrue(wait_until(lambda: self.display.window_ids("^Second title$"), 30),
                        app.output())

    def test_local_storage_persists_across_two_runs(self):
        page = self.report("""
            const before = localStorage.getItem('k');
            localStorage.setItem('k', 'kept');
            report({before}).then(() => setTimeout(() => window.close(), 300));""")
        first = self.make(page)
        first.start(self.display)
        self.assertEqual(first.wait(60), 0, first.output())
        second = self.make(page, home=first.home)
        with self.server.condition:
            self.server.results.clear()
        second.start(self.display)
        self.assertEqual(self.server.wait_for(lambda r: "before" in r), {"before": "kept"},
                         second.output())


if __name__ == "__main__":
    unittest.main()
