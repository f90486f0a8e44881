"""The real arbora and its page: the handshake, the window commands and their effect on the
page's own view of the window, and the sender check that keeps other origins out."""

import http.server
import os
import random
import subprocess
import threading
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, PROGRAM, DisplayTestCase, wait_until

SCREEN = (1280, 800)
WINDOW = (640, 480)

PAGE_HELPERS = PAGE_MESSAGING_SCRIPT + """<script>
function inner() { return [innerWidth, innerHeight]; }
function sizeIs(w, h) { return () => innerWidth === w && innerHeight === h; }
// The host handles messages in order, so once the handshake is answered every earlier message
// has been acted on; the pause leaves the window manager time to show any effect.
async function barrier() {
  const count = received.length;
  post({type: 'wrapper-init'});
  await waitFor(() => received.length > count, 20000);
  await pause(700);
}
</script>"""


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class PageBridge(DisplayTestCase):
    def start(self, body, title="Bridge page", resizable=True, caption=True):
        app = self.make_app(PROGRAM)
        app.package(name="e2e-bridge", window={"title": title, "width": WINDOW[0],
                                               "height": WINDOW[1], "resizable": resizable,
                                               "caption": caption})
        app.write("www/index.html", f"<!doctype html><title>{title}</title>"
                  + self.report_script() + PAGE_HELPERS
                  + "<script>addEventListener('load', async () => {" + body + "});</script>")
        return app.start(self.display)

    def step(self, app, name, timeout=60):
        result = self.server.wait_for(lambda r: r.get("step") == name, timeout)
        self.assertIsNotNone(result, f"no step {name}\n{app.output()}")
        return result

    def window_state(self):
        """Geometry and window manager state of the page's window, for failure messages."""
        windows = self.display.window_ids("^Bridge page$")
        if not windows:
            return "no window"
        state = subprocess.run(["xprop", "-id", windows[0], "_NET_WM_STATE", "WM_NORMAL_HINTS"],
                               env=self.display.env(), capture_output=True, text=True).stdout
        return f"{self.display.window_geometry(windows[0])}\n{state}"

    def test_handshake_without_trellis_sends_handles_and_no_ids_and_repeats(self):
        app = self.start("""
            post({type: 'wrapper-init'});
            await waitFor(() => received.length >= 2, 20000);
            post({type: 'wrapper-init'});
            await waitFor(() => received.length >= 4, 20000);
            await pause(500);
            report({step: 'done', received});""")
        handles = '{"type":"directory-handles"}'
        response = '{"canSetWindowPosition":true,"registeredComponentIds":[],"type":"wrapper-init-response"}'
        # Each handshake sends fresh handles first, then the answer.
        self.assertEqual(self.step(app, "done")["received"], [handles, response, handles, response],
                         app.output())

    def test_messages_are_still_heard_after_a_cancelled_link_away(self):
        # The navigation away is cancelled and the app's page stays shown: its messages must
        # still pass the sender check, which reads the address of the document shown.
        app = self.start(f"""
            const a = document.createElement('a');
            a.href = '{self.server.url}/away';
            document.body.appendChild(a);
            a.click();
            await pause(1500);
            post({{type: 'set-window-size', windowWidth: 500, windowHeight: 400}});
            await waitFor(sizeIs(500, 400), 5000);
            await barrier();
            report({{step: 'done', received, inner: inner(), still: location.href}});""")
        handles = '{"type":"directory-handles"}'
        response = '{"canSetWindowPosition":true,"registeredComponentIds":[],"type":"wrapper-init-response"}'
        self.assertEqual(self.step(app, "done"),
                         {"step": "done", "received": [handles, response], "inner": [500, 400],
                          "still": "arbora://app/index.html"}, app.output())

    def test_set_window_size_sets_the_inner_size_and_bad_requests_change_nothing(self):
        app = self.start("""
            await waitFor(sizeIs(640, 480), 20000);
            report({step: 'initial', inner: inner()});
            post({type: 'set-window-size', windowWidth: 800, windowHeight: 600});
            await waitFor(sizeIs(800, 600), 20000);
            report({step: 'resized', inner: inner()});
            const request = {type: 'set-window-size', windowWidth: 900, windowHeight: 700};
            chrome.webview.postMessage(request);
            post({type: 'set-window-size', windowWidth: 900});
            post({type: 'Set-Window-Size', windowWidth: 900, windowHeight: 700});
            post({type: 'set-window-size', windowWidth: -900, windowHeight: 700});
            await barrier();
            report({step: 'unchanged', inner: inner()});""")
        self.assertEqual(self.step(app, "initial")["inner"], list(WINDOW), self.window_state())
        self.assertEqual(self.step(app, "resized")["inner"], [800, 600], self.window_state())
        window = self.display.window_ids("^Bridge page$")[0]
        geometry = self.display.window_geometry(window)
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (800, 600))
        self.assertEqual(self.step(app, "unchanged")["inner"], [800, 600], self.window_state())

    def test_set_fullscreen_fills_the_screen_and_comes_back(self):
        # A window without a sizing frame must fill the screen all the same.
        for resizable in (True, False):
            with self.subTest(resizable=resizable):
                self.check_set_fullscreen(resizable)

    def check_set_fullscreen(self, resizable):
        with self.server.condition:
            self.server.results.clear()
        app = self.start("""
            await waitFor(sizeIs(640, 480), 20000);
            post({type: 'set-fullscreen', fullscreen: true});
            await waitFor(sizeIs(screen.width, screen.height), 20000);
            report({step: 'full', inner: inner(), screen: [screen.width, screen.height]});
            post({type: 'set-window-size', windowWidth: 700, windowHeight: 500});
            await barrier();
            report({step: 'ignored', inner: inner()});
            post({type: 'set-fullscreen', fullscreen: false});
            await waitFor(sizeIs(640, 480), 20000);
            report({step: 'back', inner: inner()});""", resizable=resizable)
        full = self.step(app, "full")
        self.assertEqual(full["screen"], list(SCREEN))
        self.assertEqual(full["inner"], list(SCREEN), self.window_state())
        window = self.display.window_ids("^Bridge page$")[0]
        geometry = self.display.window_geometry(window)
        self.assertEqual((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]),
                         (0, 0) + SCREEN)
        # A size request in fullscreen is ignored, not saved for later.
        self.assertEqual(self.step(app, "ignored")["inner"], list(SCREEN), self.window_state())
        self.assertEqual(self.step(app, "back")["inner"], list(WINDOW), self.window_state())
        app.cleanup()

    def test_page_fullscreen_request_fills_the_screen_and_exit_comes_back(self):
        app = self.start("""
            document.body.style.height = '100vh';
            let refused = null;
            document.addEventListener('click', () => {
              document.documentElement.requestFullscreen().catch(e => { refused = String(e); });
            });
            await waitFor(sizeIs(640, 480), 20000);
            report({step: 'ready'});
            await waitFor(() => document.fullscreenElement || refused, 30000);
            await waitFor(sizeIs(screen.width, screen.height), 20000);
            const element = () => document.fullscreenElement !== null;
            report({step: 'full', inner: inner(), element: element(), refused});
            await document.exitFullscreen();
            await waitFor(sizeIs(640, 480), 20000);
            report({step: 'back', inner: inner(), element: element()});
            """)
        self.step(app, "ready")
        window = self.display.window_ids("^Bridge page$")[0]
        # The request needs a user gesture: a real click from the X server, not a sent event.
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.display.env(),
                       timeout=10)
        subprocess.run(["xdotool", "mousemove", "--window", window, "100", "100", "click", "1"],
                       env=self.display.env(), timeout=10)
        self.assertEqual(self.step(app, "full"), {"step": "full", "inner": list(SCREEN),
                                                  "element": True, "refused": None},
                         self.window_state())
        self.assertEqual(self.step(app, "back"), {"step": "back", "inner": list(WINDOW),
                                                  "element": False}, self.window_state())

    def test_maximize_window_maximises_and_the_page_is_told(self):
        app = self.start("""
            await waitFor(sizeIs(640, 480), 20000);
            post({type: 'maximize-window'});
            await waitFor(() => received.length >= 1, 20000);
            await waitFor(() => innerWidth > 640 && innerHeight > 480, 20000);
            report({step: 'maximized', inner: inner(), received});""")
        maximized = self.step(app, "maximized")
        self.assertEqual(maximized["received"], ['{"type":"window-maximized"}'],
                         self.window_state())
        inner = maximized["inner"]
        self.assertGreater(inner[0], 640)
        self.assertGreater(inner[1], 480)

    def test_a_frameless_window_follows_a_drag_the_page_starts(self):
        app = self.start("""
            addEventListener('pointerdown', e => {
              if (e.button === 0) post({type: 'start-window-drag'});
            });
            report({step: 'ready'});""", caption=False)
        self.step(app, "ready")
        window = self.display.window_ids("^Bridge page$")[0]
        before = self.display.window_geometry(window)
        env = self.display.env()
        x, y = before["X"] + 100, before["Y"] + 100
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1"],
                       env=env, timeout=10)
        for step in range(1, 11):
            subprocess.run(["xdotool", "sleep", "0.1", "mousemove", str(x + 15 * step),
                            str(y + 10 * step)], env=env, timeout=10)
        subprocess.run(["xdotool", "sleep", "0.3", "mouseup", "1"], env=env, timeout=10)
        moved = wait_until(lambda: self.display.window_geometry(window)["X"] != before["X"] and
                           self.display.window_geometry(window), 10)
        self.assertTrue(moved, self.window_state())
        # The window manager takes over from the pointer's place when the message arrives,
        # which on a busy machine may be several steps into the motion; from there the window
        # follows the pointer's path.
        dx, dy = moved["X"] - before["X"], moved["Y"] - before["Y"]
        self.assertTrue(15 <= dx <= 150 and dy * 3 == dx * 2, (dx, dy))
        self.assertEqual((moved["WIDTH"], moved["HEIGHT"]), WINDOW)


class PageServer:
    """Fixed pages on one loopback port of our choosing."""

    def __init__(self, port, pages):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                page = pages.get(self.path)
                self.send_response(200 if page is not None else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write((page or "").encode())

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.url = f"http://127.0.0.1:{port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def servers_with_prefix_ports(pages):
    """Two servers on ports P and P followed by a digit, so one address is a text prefix of
    the other."""
    for port in random.sample(range(1024, 6554), 200):
        try:
            first = PageServer(port, pages)
        except OSError:
            continue
        try:
            return first, PageServer(port * 10 + 1, pages)
        except OSError:
            first.close()
    raise RuntimeError("no free pair of ports")


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class RemotePageBridge(DisplayTestCase):
    """Content mode "remote": the page comes from a loopback server, so frames of other
    origins load (under the app origin the host cancels their navigation)."""

    FRAME = """<!doctype html>""" + "%s" + """<script>
        const api = typeof chrome === 'object' && chrome.webview
            && typeof chrome.webview.postMessage === 'function';
        chrome.webview.postMessage(JSON.stringify({type: 'maximize-window'}));
        chrome.webview.postMessage(JSON.stringify(
            {type: 'set-window-size', windowWidth: 900, windowHeight: 700}));
        report({frame: location.href, api}).then(() => parent.postMessage('frame-posted', '*'));
        </script>"""

    MAIN = """<!doctype html><title>Remote page</title>""" + "%s" + PAGE_HELPERS + """<script>
        addEventListener('message', async e => {
          if (e.data !== 'frame-posted') return;
          post({type: 'set-window-size', windowWidth: 700, windowHeight: 500});
          await waitFor(sizeIs(700, 500), 20000);
          await pause(1500);
          report({step: 'done', inner: inner(), received});
        });
        </script><iframe src="%s"></iframe>"""

    def setUp(self):
        super().setUp()
        self.pages = {}
        self.main_server, self.prefixed_server = servers_with_prefix_ports(self.pages)
        self.addCleanup(self.prefixed_server.close)
        self.addCleanup(self.main_server.close)

    def test_only_the_main_frame_of_the_configured_address_drives_the_window(self):
        # No trailing slash, so the configured address is a text prefix of the second frame's.
        main = self.main_server.url
        port = main.rsplit(":", 1)[1]
        frames = [
            ("another host", f"http://localhost:{port}/frame.html"),
            ("a port that extends the address", f"{self.prefixed_server.url}/frame.html"),
        ]
        self.pages["/frame.html"] = self.FRAME % self.report_script()
        for case, frame_url in frames:
            with self.subTest(case):
                with self.server.condition:
                    self.server.results.clear()
                self.pages["/"] = self.MAIN % (self.report_script(), frame_url)
                app = self.make_app(PROGRAM)
                app.package(name="e2e-remote", main=main,
                            window={"title": "Remote page", "width": WINDOW[0],
                                    "height": WINDOW[1]},
                            settings={"content-mode": "remote"})
                app.start(self.display)
                frame = self.server.wait_for(lambda r: "frame" in r)
                self.assertIsNotNone(frame, app.output())
                self.assertEqual(frame, {"frame": frame_url, "api": True})
                done = self.server.wait_for(lambda r: r.get("step") == "done")
                self.assertEqual(done, {"step": "done", "inner": [700, 500], "received": []},
                                 app.output())
                app.cleanup()


if __name__ == "__main__":
    unittest.main()
