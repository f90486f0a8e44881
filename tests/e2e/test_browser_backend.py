"""The GTK and WebKit backend under a small host of its own (arbora-gtk-driver), which serves
www/ under arbora://app/, echoes page messages and prints what the backend reports."""

import os
import unittest

from arbora_e2e import DRIVER, DisplayTestCase, wait_until


@unittest.skipUnless(DRIVER and os.path.exists(DRIVER), "arbora-gtk-driver not built")
class BrowserBackend(DisplayTestCase):
    def start(self, index_html, env=None):
        app = self.make_app(DRIVER)
        app.write("www/index.html", index_html)
        return app.start(self.display, env)

    def test_page_renders_over_the_background_colour_and_title_follows(self):
        app = self.start("<!doctype html><title>Backend page</title>"
                         "<body style='margin:0;background:rgb(0,128,0)'>"
                         "<div style='height:50%'></div></body>")
        self.assertTrue(app.wait_for_output("dom-content-loaded"), app.output())
        windows = wait_until(lambda: self.display.window_ids("^Backend page$"), 20)
        self.assertTrue(windows, app.output())
        # The first frame is painted a moment after the window is shown.
        shot = os.path.join(app.root, "shot.png")
        painted = lambda: self.display.pixel(self.display.screenshot(shot, windows[0]), 20, 20)
        self.assertTrue(wait_until(lambda: painted() == (0, 128, 0), 10), painted())

    def test_messages_go_both_ways_with_the_real_source(self):
        app = self.start(self.report_script() + """<script>
            chrome.webview.addEventListener('message', e => report({data: e.data,
                extra: Array.isArray(e.additionalObjects) ? e.additionalObjects.length : -1}));
            chrome.webview.postMessage('ping');
            chrome.webview.postMessage({type: 'not a string'});
            </script>""")
        result = self.server.wait_for(lambda r: "data" in r)
        self.assertEqual(result, {"data": {"echo": "ping"}, "extra": 0}, app.output())
        out = app.output()
        self.assertIn("message arbora://app/index.html ping", out)
        self.assertIn("message arbora://app/index.html <not a string>", out)

    def test_a_frame_of_another_origin_posts_under_its_own_uri(self):
        self.server.pages["/frame.html"] = """<script>
            chrome.webview.postMessage('from-frame');
            try { parent.chrome.webview.postMessage('posing'); }
            catch (e) { chrome.webview.postMessage('refused ' + e.name); }
            </script>"""
        app = self.start(f"<iframe src='{self.server.url}/frame.html'></iframe>",
                         env={"DRIVER_ALLOW_FRAMES": "1"})
        frame = f"{self.server.url}/frame.html"
        self.assertTrue(app.wait_for_output(f"message {frame} refused"), app.output())
        out = app.output()
        self.assertIn(f"message {frame} from-frame", out)
        self.assertNotIn("posing", out)

    def test_window_close_ends_the_program(self):
        app = self.start("<script>addEventListener('load', () =>"
                         " setTimeout(() => window.close(), 200));</script>")
        self.assertEqual(app.wait(60), 0, app.output())
        out = app.output()
        self.assertIn("close-requested", out)
        self.assertIn("destroy", out)

    def test_navigation_away_from_the_origin_is_left_to_the_host(self):
        app = self.start(self.report_script() + f"""<script>
            addEventListener('load', () => {{ location.href = '{self.server.url}/away';
                setTimeout(() => report({{still: location.href}}), 1500); }});</script>""")
        result = self.server.wait_for(lambda r: "still" in r)
        self.assertEqual(result, {"still": "arbora://app/index.html"}, app.output())
        self.assertIn(f"navigation {self.server.url}/away cancelled", app.output())

    def test_missing_file_is_404_and_fetch_sees_the_response(self):
        app = self.start(self.report_script() + """<script>
            fetch('arbora://app/missing.txt').then(r => r.text().then(t =>
                report({status: r.status, text: t, type: r.headers.get('Content-Type')})))
              .catch(e => report({error: String(e)}));</script>""")
        result = self.server.wait_for(lambda r: "status" in r or "error" in r)
        self.assertEqual(result, {"status": 404, "text": "missing", "type": "text/plain"},
                         app.output())

    def test_local_storage_persists_across_runs(self):
        page = self.report_script() + """<script>
            const before = localStorage.getItem('k');
            localStorage.setItem('k', 'kept');
            report({before}).then(() => setTimeout(() => window.close(), 300));</script>"""
        first = self.make_app(DRIVER)
        data = {"DRIVER_USER_DATA": os.path.join(first.home, "user-data")}
        first.write("www/index.html", page)
        first.start(self.display, data)
        self.assertEqual(first.wait(60), 0, first.output())
        second = self.make_app(DRIVER, home=first.home)
        second.write("www/index.html", page)
        with self.server.condition:
            self.server.results.clear()
        second.start(self.display, data)
        result = self.server.wait_for(lambda r: "before" in r)
        self.assertEqual(result, {"before": "kept"}, second.output())

    def test_f12_reaches_the_developer_tools_key_handler(self):
        app = self.start("<!doctype html><title>Keys page</title><body>keys</body>")
        self.assertTrue(app.wait_for_output("dom-content-loaded"))
        windows = wait_until(lambda: self.display.window_ids("^Keys page$"), 20)
        self.assertTrue(windows)
        self.display.key(windows[0], "F12")
        self.assertTrue(app.wait_for_output("devtools-key"), app.output())


if __name__ == "__main__":
    unittest.main()
