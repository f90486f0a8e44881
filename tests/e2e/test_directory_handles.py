"""The real arbora and the page's directory handles: thirteen entries after the handshake, a save
file written under the test's own home, read back after a restart and removed, the same folder
as a plug-in's "<documents>", links that are not followed, a FIFO swapped in for a save, a full
disk, and frames of other origins that get nothing."""

import json
import os
import shutil
import subprocess
import threading
import unittest

from arbora_e2e import BIN_DIR, PAGE_MESSAGING_SCRIPT, PROGRAM, DisplayTestCase
from test_page_bridge import servers_with_prefix_ports

ECHO_PLUGIN = os.environ.get("ARBORA_ECHO_PLUGIN", "")
TRELLIS = os.path.join(BIN_DIR, "Trellis.so")

PAGE_HELPERS = PAGE_MESSAGING_SCRIPT + """<script>
addEventListener('unhandledrejection', e => report({step: 'failed', reason: String(e.reason)}));
let handles = null;
chrome.webview.addEventListener('message', e => {
  if (e.data && e.data.type === 'directory-handles') handles = e.additionalObjects;
});
async function handshake() {
  post({type: 'wrapper-init'});
  await waitFor(() => handles !== null, 20000);
  return handles;
}
async function attempt(action) {
  try { return {value: await action()}; } catch (e) { return {error: e.name}; }
}
async function names(folder) {
  const list = [];
  for await (const [name, handle] of folder.entries()) list.push([name, handle.kind]);
  return list;
}
async function saveFolder() {
  const documents = (await handshake())[6];
  return documents.getDirectoryHandle('Arbora Test', {create: true});
}
// Waits until the test opens the gate `name` on the result server.
async function gate(name) {
  while (!(await fetch(RESULTS + '/' + name)).ok) await pause(100);
}
async function save(file, data) {
  const writable = await file.createWritable();
  await writable.write(data);
  await writable.close();
}
</script>"""


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class DirectoryHandles(DisplayTestCase):
    def make(self, body, extra_files=(), home=None, **config):
        app = self.make_app(PROGRAM, extra_files=extra_files, home=home)
        app.package(name="e2e-handles", window={"title": "Handles page", "width": 640,
                                                "height": 480}, **config)
        self.write_page(app, body)
        config_home = os.path.join(app.home, ".config")
        os.makedirs(config_home, exist_ok=True)
        with open(os.path.join(config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_PICTURES_DIR="$HOME/Pictures"\n')
        for folder in ("Documents", "Pictures"):
            os.makedirs(os.path.join(app.home, folder), exist_ok=True)
        return app

    def write_page(self, app, body):
        app.write("www/index.html", "<!doctype html><title>Handles page</title>"
                  + self.report_script()
                  + "<script>const RESULTS = '%s';</script>" % self.server.url + PAGE_HELPERS
                  + "<script>addEventListener('load', async () => {" + body + "});</script>")

    def step(self, app, name, timeout=60):
        result = self.server.wait_for(lambda r: r.get("step") in (name, "failed"), timeout)
        if result is None:
            with open(app.err_path) as f:
                self.fail(f"no step {name}\n{app.output()}\n{f.read()[-2000:]}")
        self.assertNotEqual(result.get("step"), "failed", result)
        return result

    def test_thirteen_entries_in_token_order_after_the_answer(self):
        app = self.make("""
            const all = await handshake();
            await waitFor(() => received.length >= 2, 20000);
            report({step: 'handles', received,
                    entries: all.map(h => h === null ? null : [h.kind, h.name]),
                    permission: await all[0].queryPermission({mode: 'readwrite'})});""")
        app.start(self.display)
        result = self.step(app, "handles")
        home = app.home
        self.assertEqual(result["received"][0], '{"type":"directory-handles"}')
        self.assertEqual(result["received"][1],
                         '{"canSetWindowPosition":true,"registeredComponentIds":[],"type":"wrapper-init-response"}')
        self.assertEqual(result["entries"], [
            ["directory", "app"], ["directory", "www"], ["directory", "e2e-handles"],
            # No Desktop folder exists, though GLib names one; Screenshots is not made yet.
            ["directory", "share"], ["directory", ".config"], None,
            ["directory", "Documents"], None, ["directory", "Pictures"],
            ["directory", os.path.basename(home)], ["directory", "Saved Games"],
            ["directory", "Screenshots"], None])
        self.assertEqual(result["permission"], "granted")

    def test_a_save_file_survives_a_restart_and_is_removed(self):
        app = self.make("""
            const folder = await saveFolder();
            const file = await folder.getFileHandle('save.json', {create: true});
            const writable = await file.createWritable();
            await writable.write(JSON.stringify({level: 3}));
            await writable.write({type: 'write', position: 0, data: '{'});
            await writable.close();
            report({step: 'written', list: await names(folder)});""")
        app.start(self.display)
        self.assertEqual(self.step(app, "written")["list"], [["save.json", "file"]])
        save = os.path.join(app.home, "Documents", "Arbora Test", "save.json")
        with open(save) as f:
            self.assertEqual(json.load(f), {"level": 3})
        app.stop()

        with self.server.condition:
            self.server.results.clear()
        self.write_page(app, """
            const folder = await saveFolder();
            const file = await (await folder.getFileHandle('save.json')).getFile();
            const text = await file.text();
            await folder.removeEntry('save.json');
            report({step: 'read', text, size: file.size, name: file.name, type: file.type,
                    list: await names(folder),
                    again: await attempt(() => folder.getFileHandle('save.json'))});""")
        app.start(self.display)
        read = self.step(app, "read")
        self.assertEqual(read["text"], '{"level":3}')
        self.assertEqual((read["size"], read["name"], read["type"]),
                         (11, "save.json", "application/json"))
        self.assertEqual(read["list"], [])
        self.assertEqual(read["again"], {"error": "NotFoundError"})
        self.assertFalse(os.path.exists(save))

    def test_links_out_of_the_folder_are_not_followed(self):
        app = self.make("""
            const folder = await saveFolder();
            report({step: 'links', list: await names(folder),
                    folder: await attempt(() => folder.getDirectoryHandle('escape')),
                    file: await attempt(() => folder.getFileHandle('secret.txt', {create: true})),
                    remove: await attempt(() => folder.removeEntry('escape', {recursive: true})),
                    badName: await attempt(() => folder.getFileHandle('../x', {create: true}))});""")
        outside = os.path.join(app.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        folder = os.path.join(app.home, "Documents", "Arbora Test")
        os.makedirs(folder)
        os.symlink(outside, os.path.join(folder, "escape"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(folder, "secret.txt"))
        app.start(self.display)
        self.assertEqual(self.step(app, "links"), {
            "step": "links", "list": [], "folder": {"error": "NotAllowedError"},
            "file": {"error": "NotAllowedError"}, "remove": {"error": "NotAllowedError"},
            "badName": {"error": "TypeError"}})
        self.assertEqual(os.listdir(outside), ["secret.txt"])
        self.assertTrue(os.path.islink(os.path.join(folder, "escape")))

    @unittest.skipUnless(os.path.exists(TRELLIS) and ECHO_PLUGIN and os.path.exists(ECHO_PLUGIN),
                         "Trellis.so or the echo plug-in not built")
    def test_a_plugin_finds_the_folder_the_page_wrote_to(self):
        app = self.make("""
            const folder = await saveFolder();
            const file = await folder.getFileHandle('save.json', {create: true});
            const writable = await file.createWritable();
            await writable.write('saved');
            await writable.close();
            post({type: 'extension-message', componentId: 'echo', messageId: 'directory',
                  asyncId: 7, params: ['<documents>']});
            await waitFor(() => received.some(m => m.includes('"directory"')), 20000);
            report({step: 'plugin', received});""", extra_files=["Trellis.so"])
        shutil.copy2(ECHO_PLUGIN, os.path.join(app.folder, "echo.ext.so"))
        app.start(self.display)
        received = [json.loads(m) for m in self.step(app, "plugin")["received"]]
        answer = next(m for m in received if m.get("messageId") == "directory")
        documents = answer["params"]["path"]
        with open(os.path.join(documents, "Arbora Test", "save.json")) as f:
            self.assertEqual(f.read(), "saved")
        self.assertEqual(documents, os.path.join(app.home, "Documents"))

    def open_gate(self, name):
        self.server.pages["/" + name] = "open"

    def test_a_fifo_swapped_in_for_the_save_is_refused_and_nothing_hangs(self):
        app = self.make("""
            const folder = await saveFolder();
            const file = await folder.getFileHandle('save.json', {create: true});
            report({step: 'created'});
            await gate('fifo');
            const writable = await attempt(() => file.createWritable());
            const read = await attempt(() => file.getFile());
            const other = await folder.getFileHandle('other.json', {create: true});
            await save(other, 'still works');
            report({step: 'fifo', writable: writable.error || 'opened', read: read.error || 'read',
                    other: await (await other.getFile()).text(), list: await names(folder)});
            window.close();""")
        app.start(self.display)
        self.step(app, "created")
        save = os.path.join(app.home, "Documents", "Arbora Test", "save.json")
        os.remove(save)
        os.mkfifo(save)
        self.open_gate("fifo")
        self.assertEqual(self.step(app, "fifo", timeout=30), {
            "step": "fifo", "writable": "NotAllowedError", "read": "NotAllowedError",
            "other": "still works", "list": [["other.json", "file"]]})
        self.assertEqual(app.wait(30), 0, app.output())

    def test_a_full_disk_keeps_the_save_and_leaves_no_swap_file(self):
        app = self.make("""
            const folder = await saveFolder();
            const file = await folder.getFileHandle('save.json', {create: true});
            await save(file, 'old save');
            const failing = await file.createWritable();
            const big = await attempt(() => failing.write(new Uint8Array(6 << 20)));
            const kept = await (await file.getFile()).text();
            // Without the space of the failed stream back, this save would not fit.
            const small = await attempt(() => save(file, '{"level":3}'));
            await failing.abort();
            report({step: 'full', big: big.error, kept, small: small.error || 'saved'});
            await gate('aborting');
            const aborted = await file.createWritable();
            await aborted.write(new Uint8Array(1 << 20));
            report({step: 'writing'});
            await gate('abort');
            await aborted.abort();
            report({step: 'aborted'});
            await gate('pending');
            const pending = await file.createWritable();
            await pending.write(new Uint8Array(1 << 20));
            report({step: 'pending', list: await names(folder)});""")
        documents = os.path.join(app.home, "Documents")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", documents],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: " + mounted.stderr.decode())
        try:
            folder = os.path.join(documents, "Arbora Test")
            save = os.path.join(folder, "save.json")
            app.start(self.display)
            self.assertEqual(self.step(app, "full"), {
                "step": "full", "big": "QuotaExceededError", "kept": "old save",
                "small": "saved"})
            self.assertEqual(os.listdir(folder), ["save.json"])
            self.open_gate("aborting")
            self.step(app, "writing")
            self.assertEqual(len(os.listdir(folder)), 2)
            self.open_gate("abort")
            self.step(app, "aborted")
            self.assertEqual(os.listdir(folder), ["save.json"])
            self.open_gate("pending")
            # The swap file of an open stream is not the page's to see.
            self.assertEqual(self.step(app, "pending")["list"], [["save.json", "file"]])
            self.assertEqual(len(os.listdir(folder)), 2)
            app.process.kill()
            app.stop()

            with self.server.condition:
                self.server.results.clear()
            self.write_page(app, """
                const folder = await saveFolder();
                report({step: 'restarted', list: await names(folder),
                        text: await (await (await folder.getFileHandle('save.json')).getFile()).text()});
                window.close();""")
            app.start(self.display)
            self.assertEqual(self.step(app, "restarted"), {
                "step": "restarted", "list": [["save.json", "file"]], "text": '{"level":3}'})
            self.assertEqual(app.wait(30), 0, app.output())
            self.assertEqual(os.listdir(folder), ["save.json"])
            with open(save) as f:
                self.assertEqual(f.read(), '{"level":3}')
        finally:
            app.stop()
            subprocess.run(["umount", "-l", documents], check=False)

    def test_large_files_round_trip_in_pieces(self):
        app = self.make("""
            const folder = await saveFolder();
            const handle = await folder.getFileHandle('big.bin', {create: true});
            const size = 24 << 20;
            const bytes = new Uint8Array(size);
            for (let i = 0; i < size; i += 4096) bytes[i] = (i >> 12) & 255;
            const writable = await handle.createWritable();
            await writable.write(new Blob([bytes]));
            await writable.close();
            const file = await handle.getFile();
            const back = new Uint8Array(await file.arrayBuffer());
            let same = back.length === size;
            for (let i = 0; same && i < size; i += 4096) same = back[i] === bytes[i];
            const tail = new Uint8Array(await file.slice(-4096 * 2 + 1, -4096 + 1).arrayBuffer());
            report({step: 'big', size: file.size, same, file: file instanceof File,
                    tail: [tail.length, tail[tail.length - 1]]});""")
        app.start(self.display)
        result = self.step(app, "big", timeout=120)
        self.assertEqual(result, {"step": "big", "size": 24 << 20, "same": True, "file": True,
                                  "tail": [4096, ((24 << 20) - 4096 >> 12) & 255]})
        path = os.path.join(app.home, "Documents", "Arbora Test", "big.bin")
        self.assertEqual(os.path.getsize(path), 24 << 20)

    def test_the_stream_places_bytes_as_the_browser_does(self):
        # Each case writes to a file holding "abcdef" and reports what the file holds after
        # close(); the cursor, seek, positions, truncation and gaps are the browser's rules.
        cases = {
            "kept, seek past the end, position": ("{keepExistingData: true}", """
                await w.write('XY'); await w.seek(9); await w.write('Z');
                await w.write({type: 'write', position: 3, data: 'D'});""",
                b"XYcDef\0\0\0Z"),
            "truncate pulls the cursor back": ("{keepExistingData: true}", """
                await w.seek(8); await w.truncate(4); await w.write('!');""", b"abcd!"),
            "truncate grows with zeros": ("{}", """
                await w.write('abc'); await w.truncate(6); await w.write('d');""",
                b"abcd\0\0"),
            "every kind of data": ("{}", """
                await w.write(new TextEncoder().encode('12345').buffer);
                await w.write(new DataView(new Uint8Array([0, 54, 55, 0]).buffer, 1, 2));
                await w.write(new Blob(['8', '9']));
                await w.write({type: 'seek', position: 1});
                await w.write(new Uint16Array([0x6261]));""", b"1ab456789"),
            "nothing written": ("{}", "", b""),
        }
        body = """
            const folder = await saveFolder();
            const results = {};
            for (const [name, options, steps] of %s) {
              const file = await folder.getFileHandle(name, {create: true});
              await save(file, 'abcdef');
              const w = await file.createWritable(eval('(' + options + ')'));
              await eval('(async () => {' + steps + '})()');
              await w.close();
              results[name] = Array.from(new Uint8Array(await (await file.getFile()).arrayBuffer()));
            }
            report({step: 'placed', results});""" % json.dumps(
            [[name, options, steps] for name, (options, steps, _) in cases.items()])
        app = self.make(body)
        app.start(self.display)
        results = self.step(app, "placed")["results"]
        for name, (_, _, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(bytes(results[name]), expected)
                with open(os.path.join(app.home, "Documents", "Arbora Test", name), "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_pieces_in_flight_when_the_stream_ends(self):
        # abort() and close() called while a large write is still under way, without waiting for
        # it: the abort keeps the old file whole, the close puts every byte in place, and neither
        # leaves a swap file. The page's own buffers stay its own: they can be transferred after
        # they were written, and so can the pieces a file is read in.
        app = self.make("""
            const folder = await saveFolder();
            const size = 24 << 20;
            const bytes = new Uint8Array(size);
            for (let i = 0; i < size; i += 4096) bytes[i] = ((i >> 12) & 255) || 1;
            const sample = (array) => {
              let same = array.length === size;
              for (let i = 0; same && i < size; i += 4096) same = array[i] === bytes[i];
              return same;
            };
            const aborted = await folder.getFileHandle('aborted.bin', {create: true});
            await save(aborted, 'old save');
            const a = await aborted.createWritable();
            const blobWrite = a.write(new Blob([bytes]));
            const abort = a.abort();
            // Whether the write was under way or still queued when abort() came is the
            // engine's timing; either way none of it may reach the file.
            await blobWrite.catch(() => undefined);
            await abort;
            const closed = await folder.getFileHandle('closed.bin', {create: true});
            await save(closed, 'old save');
            const c = await closed.createWritable();
            const writes = [c.write(new Blob([bytes.subarray(0, size / 2)])),
                            c.write(bytes.subarray(size / 2))];
            await c.close();
            await Promise.all(writes);
            const own = new Uint8Array(1 << 20);
            const t = await closed.createWritable({keepExistingData: true});
            await t.write(own);
            structuredClone(own.buffer, {transfer: [own.buffer]});
            await t.abort();
            const file = await closed.getFile();
            const reader = file.stream().getReader();
            const {value} = await reader.read();
            const pieceTransferred = attempt(() => structuredClone(value.buffer,
                                                                   {transfer: [value.buffer]}));
            await reader.cancel();
            report({step: 'ended', abortedText: await (await aborted.getFile()).text(),
                    closedSame: sample(new Uint8Array(await file.arrayBuffer())),
                    ownDetached: own.byteLength === 0,
                    pieceDetached: (await pieceTransferred).error || value.byteLength === 0,
                    list: await names(folder)});""")
        app.start(self.display)
        result = self.step(app, "ended", timeout=120)
        self.assertEqual(result, {
            "step": "ended", "abortedText": "old save",
            "closedSame": True, "ownDetached": True, "pieceDetached": True,
            "list": [["aborted.bin", "file"], ["closed.bin", "file"]]})
        folder = os.path.join(app.home, "Documents", "Arbora Test")
        self.assertEqual(sorted(os.listdir(folder)), ["aborted.bin", "closed.bin"])
        self.assertEqual(os.path.getsize(os.path.join(folder, "closed.bin")), 24 << 20)

    def test_256_mib_round_trip_keeps_the_host_small(self):
        app = self.make("""
            const folder = await saveFolder();
            const handle = await folder.getFileHandle('huge.bin', {create: true});
            const piece = 4 << 20;
            const count = 64;
            const pattern = (n) => {
              const bytes = new Uint8Array(piece);
              for (let i = 0; i < piece; ++i) bytes[i] = (i * 31 + n * 7) & 255;
              return bytes;
            };
            report({step: 'idle'});
            await pause(1500);
            const writable = await handle.createWritable();
            for (let n = 0; n < count; ++n) await writable.write(pattern(n));
            await writable.close();
            const file = await handle.getFile();
            const reader = file.stream().getReader();
            let n = 0, at = 0, same = true, total = 0;
            let expected = pattern(0);
            for (;;) {
              const {done, value} = await reader.read();
              if (done) break;
              for (let i = 0; i < value.length && same; ++i) {
                same = value[i] === expected[at++];
                if (at === piece) { at = 0; expected = pattern(++n); }
              }
              total += value.length;
            }
            report({step: 'huge', size: file.size, total, same});""")
        app.start(self.display)
        self.step(app, "idle")
        idle = resident_kib(app.process.pid)
        peak = [idle]
        done = threading.Event()

        def sample():
            while not done.wait(0.05):
                peak[0] = max(peak[0], resident_kib(app.process.pid))
        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            result = self.step(app, "huge", timeout=600)
        finally:
            done.set()
            sampler.join()
        self.assertEqual(result, {"step": "huge", "size": 256 << 20, "total": 256 << 20,
                                  "same": True})
        self.assertLess(peak[0], 2 * idle, f"idle {idle} KiB, peak {peak[0]} KiB")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class CrossOriginFrames(DisplayTestCase):
    """Content mode "remote", so that a frame of another origin loads beside the main page."""

    FRAME = """<!doctype html>""" + "%s" + PAGE_MESSAGING_SCRIPT + """<script>
        chrome.webview.postMessage(JSON.stringify({type: 'wrapper-init'}));
        waitFor(() => false, 3000).then(() => report({frame: received}));
        </script>"""

    MAIN = """<!doctype html><title>Remote page</title>""" + "%s" + PAGE_HELPERS + """<script>
        addEventListener('load', async () => {
          const all = await handshake();
          report({main: all.filter(h => h !== null).length});
        });
        </script><iframe src="%s"></iframe>"""

    def test_a_frame_of_another_origin_gets_no_handles(self):
        pages = {}
        main_server, other_server = servers_with_prefix_ports(pages)
        self.addCleanup(other_server.close)
        self.addCleanup(main_server.close)
        frame_url = f"{other_server.url}/frame.html"
        pages["/frame.html"] = self.FRAME % self.report_script()
        pages["/"] = self.MAIN % (self.report_script(), frame_url)
        app = self.make_app(PROGRAM)
        app.package(name="e2e-remote-handles", main=main_server.url,
                    window={"title": "Remote page", "width": 640, "height": 480},
                    settings={"content-mode": "remote"})
        app.start(self.display)
        main = self.server.wait_for(lambda r: "main" in r)
        frame = self.server.wait_for(lambda r: "frame" in r)
        self.assertIsNotNone(main, app.output())
        self.assertGreaterEqual(main["main"], 6)
        self.assertEqual(frame, {"frame": []}, app.output())


if __name__ == "__main__":
    unittest.main()
