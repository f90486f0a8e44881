"""The real arbora with Trellis and the example echo plug-in beside it: the handshake lists the
plug-in's id, what the plug-in sent during start-up waits for the handshake, and page requests
reach the plug-in and its replies and log lines come back."""

import os
import shutil
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, BIN_DIR, PROGRAM, DisplayTestCase

ECHO_PLUGIN = os.environ.get("ARBORA_ECHO_PLUGIN", "")
TRELLIS = os.path.join(BIN_DIR, "Trellis.so")
GREETING = "Grüße from package.json"

PAGE_HELPERS = PAGE_MESSAGING_SCRIPT + """<script>
async function handshake() {
  post({type: 'wrapper-init'});
  await waitFor(() => received.length >= 4, 20000);
}
</script>"""

HANDLES = '{"type":"directory-handles"}'
RESPONSE = '{"canSetWindowPosition":true,"registeredComponentIds":["echo"],"type":"wrapper-init-response"}'
LOADED = ('{"asyncId":-1,"componentId":"echo","messageId":"loaded","params":{"greeting":"%s"},'
          '"type":"extension-message"}' % GREETING)
ALL_LOADED = ('{"logType":"normal","message":"echo: every plug-in has been loaded",'
              '"type":"log-to-console"}')


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and os.path.exists(TRELLIS)
                     and ECHO_PLUGIN and os.path.exists(ECHO_PLUGIN),
                     "arbora, Trellis.so or the echo plug-in not built")
class Extensions(DisplayTestCase):
    def start(self, body):
        app = self.make_app(PROGRAM, extra_files=["Trellis.so"])
        shutil.copy2(ECHO_PLUGIN, os.path.join(app.folder, "echo.ext.so"))
        app.package(name="e2e-extensions", echo={"greeting": GREETING},
                    window={"title": "Extensions page", "width": 640, "height": 480})
        app.write("www/index.html", "<!doctype html><title>Extensions page</title>"
                  + self.report_script() + PAGE_HELPERS
                  + "<script>addEventListener('load', async () => {" + body + "});</script>")
        return app.start(self.display)

    def step(self, app, name):
        result = self.server.wait_for(lambda r: r.get("step") == name)
        self.assertIsNotNone(result, f"no step {name}\n{app.output()}")
        return result

    def test_start_up_messages_wait_for_the_handshake_and_follow_its_answer(self):
        app = self.start("""
            await pause(500);
            report({step: 'before', received: received.slice()});
            await handshake();
            await pause(500);
            report({step: 'after', received});""")
        self.assertEqual(self.step(app, "before")["received"], [], app.output())
        self.assertEqual(self.step(app, "after")["received"],
                         [HANDLES, RESPONSE, LOADED, ALL_LOADED], app.output())

    def test_page_requests_reach_the_plugin_and_bad_ones_are_dropped(self):
        app = self.start("""
            await handshake();
            const request = {type: 'extension-message', componentId: 'echo', messageId: 'echo',
                             params: []};
            post({...request, componentId: 'nobody', asyncId: 1});
            post({...request, params: undefined, asyncId: 2});
            post({...request, params: {}, asyncId: 3});
            post({...request, messageId: '', asyncId: 4});
            post({...request, type: 'Extension-Message', asyncId: 5});
            chrome.webview.postMessage({...request, asyncId: 6});
            post({...request, asyncId: 7, params: [true, 2.5, 'héllo ✓', null, {a: 1}, [1]]});
            post({...request, messageId: 'log', params: [1, 'hello']});
            await waitFor(() => received.length >= 6, 20000);
            await pause(500);
            report({step: 'done', received: received.slice(4)});""")
        echo = ('{"asyncId":7,"componentId":"echo","messageId":"echo","params":'
                '{"0":true,"1":2.5,"2":"héllo ✓","3":null,"4":null,"5":null},'
                '"type":"extension-message"}')
        log = '{"logType":"warning","message":"hello","type":"log-to-console"}'
        # Routing is in order on one thread: a reply to any dropped request would come first.
        self.assertEqual(self.step(app, "done")["received"], [echo, log], app.output())


if __name__ == "__main__":
    unittest.main()
