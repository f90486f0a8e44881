"""Saves while the game runs, as an unprivileged player: when the data folder turns read-only or
its disk fills up, localStorage.setItem throws the QuotaExceededError of a full store and a page
file handle's write rejects with the old file kept; once the folder takes writes again, a save
lands, reaches the other documents as a storage event and survives a restart."""

import os
import shutil
import subprocess
import time
import unittest

from arbora_e2e import PAGE_MESSAGING_SCRIPT, PROGRAM, App, DisplayTestCase, stop_process
from test_player_machine import ensure_player

NAME = "e2e-saves"
TITLE = "Saves page"

PAGE_HELPERS = PAGE_MESSAGING_SCRIPT + """<script>
addEventListener('unhandledrejection', e => report({step: 'failed', reason: String(e.reason)}));
let handles = null;
chrome.webview.addEventListener('message', e => {
  if (e.data && e.data.type === 'directory-handles') handles = e.additionalObjects;
});
async function dataFolder() {
  post({type: 'wrapper-init'});
  await waitFor(() => handles !== null, 20000);
  return handles[2];
}
async function gate(name) {
  while (!(await fetch(RESULTS + '/' + name)).ok) await pause(100);
}
async function attempt(action) {
  try { await action(); return 'done'; } catch (e) { return e.name; }
}
async function save(file, text) {
  const writable = await file.createWritable();
  await writable.write(text);
  await writable.close();
}
const textOf = async file => (await file.getFile()).text();
function trySet(storage, key, value, setItem) {
  try {
    return {returned: String((setItem || storage.setItem).call(storage, key, value))};
  } catch (e) {
    // By its tag: a frame's DOMException is another realm's.
    return {name: e.name, code: e.code, message: e.message,
            dom: Object.prototype.toString.call(e) === '[object DOMException]'};
  }
}
// The host notices a change within about a second: tries for up to 10 s, until the save throws
// (or lands), and gives the last outcome; a save that throws must leave the stored value alone.
async function saveUntil(key, value, throws) {
  const start = Date.now();
  for (;;) {
    const before = localStorage.getItem(key);
    const outcome = trySet(localStorage, key, value);
    if ('name' in outcome) outcome.unchanged = localStorage.getItem(key) === before;
    if ('name' in outcome === throws || Date.now() - start > 10000) return outcome;
    await pause(100);
  }
}
// Storage events another document of the app sees.
var events = [];
function listeningFrame() {
  const frame = document.createElement('iframe');
  frame.src = 'frame.html';
  document.body.append(frame);
  return new Promise(resolve => frame.addEventListener('load', resolve));
}
</script>"""

FRAME = ("<script>addEventListener('storage', e => e.storageArea === localStorage && "
         "parent.events.push([e.key, e.oldValue, e.newValue]));</script>")

# What the engine itself throws when a value exceeds its store's quota (5 MB in WebKit), while
# the disk has room.
ENGINE_FULL = "trySet(localStorage, 'huge', 'x'.repeat(6 << 20))"
QUOTA_ERROR = {"name": "QuotaExceededError", "code": 22, "message": "The quota has been exceeded.",
               "dom": True}
# A save that throws leaves what was stored.
REFUSED = dict(QUOTA_ERROR, unchanged=True)


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and os.geteuid() == 0
                     and shutil.which("useradd") and shutil.which("setpriv"),
                     "needs arbora, root, useradd and setpriv")
class SavesWhenTheFolderStopsTakingWrites(DisplayTestCase):
    def setUp(self):
        super().setUp()
        self.uid, self.gid = ensure_player()
        # Cleaned up last, after the process has ended and the disk is unmounted.
        self.app = App(PROGRAM)
        self.addCleanup(self.app.cleanup)
        self.app.package(name=NAME, window={"title": TITLE, "width": 400, "height": 300})
        self.app.write("www/frame.html", FRAME)
        os.chmod(self.app.root, 0o755)
        self.share = os.path.join(self.app.home, ".local", "share")
        os.makedirs(self.share)
        for path in (self.app.home, os.path.dirname(self.share), self.share):
            os.chown(path, self.uid, self.gid)
        self.data = os.path.join(self.share, NAME)

    def write_page(self, body):
        with self.server.condition:
            self.server.results.clear()
            self.server.pages.clear()
        self.app.write("www/index.html", "<!doctype html><title>Saves page</title><body>"
                       + self.report_script()
                       + "<script>const RESULTS = '%s';</script>" % self.server.url + PAGE_HELPERS
                       + "<script>addEventListener('load', async () => {" + body + "});</script>")

    def start(self):
        env = {k: v for k, v in self.display.env().items()
               if not k.startswith("XDG_") and k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(HOME=self.app.home, ASAN_OPTIONS="detect_leaks=0",
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/bus")
        self.err = open(os.path.join(self.app.root, "stderr.txt"), "w+")
        self.addCleanup(self.err.close)
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
             self.app.program], cwd=self.app.folder, env=env, stdout=subprocess.DEVNULL,
            stderr=self.err)
        self.addCleanup(stop_process, self.process)

    def step(self, name, timeout=60):
        result = self.server.wait_for(lambda r: r.get("step") in (name, "failed"), timeout)
        if result is None:
            self.err.seek(0)
            self.fail(f"no step {name}: {self.err.read()[-2000:]}")
        self.assertNotEqual(result.get("step"), "failed", result)
        return result

    def open_gate(self, name):
        self.server.pages["/" + name] = "open"

    def saved_file(self):
        with open(os.path.join(self.data, "save.json")) as f:
            return f.read()

    def data_disk(self, size):
        """The player's data folders on a disk of `size` of their own."""
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o",
                                  f"size={size},mode=755,uid={self.uid},gid={self.gid}", "tmpfs",
                                  self.share], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: " + mounted.stderr)
        self.addCleanup(subprocess.run, ["umount", "-l", self.share], check=False)

    def restart_and_read(self):
        """The second run's localStorage and save file, once the first has closed."""
        self.assertEqual(self.process.wait(30), 0)
        self.write_page("""
            const file = await (await dataFolder()).getFileHandle('save.json');
            report({step: 'restarted', level: localStorage.getItem('level'),
                    big: localStorage.getItem('big'), file: await textOf(file)});
            window.close();""")
        self.start()
        return self.step("restarted")

    def test_a_read_only_folder_refuses_saves_until_it_is_writable_again(self):
        self.write_page("""
            await listeningFrame();
            const file = await (await dataFolder()).getFileHandle('save.json', {create: true});
            await save(file, 'old save');
            report({step: 'ready', first: trySet(localStorage, 'level', '1'), engine: %s});
            await gate('locked');
            const locked = await saveUntil('level', '2', true);
            report({step: 'locked', locked,
                    session: trySet(sessionStorage, 'small', 'x'),
                    fileWrite: await attempt(() => save(file, 'lost save')),
                    file: await textOf(file)});
            await gate('unlocked');
            const unlocked = await saveUntil('level', '3', false);
            const fileWrite = await attempt(() => save(file, 'new save'));
            await waitFor(() => events.length && events[events.length - 1][2] === '3', 5000);
            report({step: 'unlocked', unlocked, fileWrite, events});
            window.close();""" % ENGINE_FULL)
        self.start()
        ready = self.step("ready")
        self.assertEqual(ready["first"], {"returned": "undefined"})
        self.assertEqual(ready["engine"], QUOTA_ERROR)

        os.chmod(self.data, 0o500)
        try:
            self.open_gate("locked")
            locked = self.step("locked")
        finally:
            os.chmod(self.data, 0o700)
        self.assertEqual(locked["locked"], REFUSED)
        # sessionStorage never reaches the disk.
        self.assertEqual(locked["session"], {"returned": "undefined"})
        self.assertEqual((locked["fileWrite"], locked["file"]), ("NotAllowedError", "old save"))
        self.assertEqual(self.saved_file(), "old save")

        self.open_gate("unlocked")
        unlocked = self.step("unlocked")
        self.assertEqual(unlocked["unlocked"], {"returned": "undefined"})
        self.assertEqual(unlocked["fileWrite"], "done")
        # A save made before the host saw the change may have landed ("2").
        self.assertEqual(unlocked["events"][0], ["level", None, "1"])
        self.assertIn(unlocked["events"][1:], ([["level", "1", "3"]],
                                               [["level", "1", "2"], ["level", "2", "3"]]))
        self.assertEqual(self.restart_and_read(),
                         {"step": "restarted", "level": "3", "big": None, "file": "new save"})

    def test_a_full_disk_refuses_what_cannot_land_and_takes_saves_once_freed(self):
        self.data_disk("2m")
        self.write_page("""
            const file = await (await dataFolder()).getFileHandle('save.json', {create: true});
            await save(file, 'old save');
            // 3 MiB as the engine keeps it: within its own quota, beyond the 2 MiB disk.
            report({step: 'ready', small: trySet(localStorage, 'level', '1'),
                    big: trySet(localStorage, 'big', 'x'.repeat(3 << 19))});
            await gate('filled');
            const full = await saveUntil('level', 'y'.repeat(1000), true);
            // The engine's setItem of a fresh frame on this document's store, and this
            // document's on the frame's: the same store, so the same refusal.
            const blank = document.createElement('iframe');
            document.body.append(blank);
            const other = blank.contentWindow;
            const before = localStorage.getItem('level');
            const viaFrame = trySet(localStorage, 'level', 'z'.repeat(1000),
                                    other.Storage.prototype.setItem);
            const onFrame = trySet(other.localStorage, 'level', 'z'.repeat(1000));
            report({step: 'full', full, viaFrame, onFrame,
                    kept: localStorage.getItem('level') === before,
                    fileWrite: await attempt(() => save(file, 'lost save')),
                    file: await textOf(file)});
            await gate('freed');
            report({step: 'freed', freed: await saveUntil('level', '2', false)});
            window.close();""")
        self.start()
        ready = self.step("ready")
        self.assertEqual(ready["small"], {"returned": "undefined"})
        self.assertEqual(ready["big"], QUOTA_ERROR)

        filler = os.path.join(self.share, "filler")
        subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=64k"], capture_output=True)
        self.open_gate("filled")
        full = self.step("full")
        os.remove(filler)
        self.assertEqual(full["full"], REFUSED)
        self.assertEqual((full["viaFrame"], full["onFrame"]), (QUOTA_ERROR, QUOTA_ERROR))
        self.assertTrue(full["kept"])
        self.assertEqual((full["fileWrite"], full["file"]), ("QuotaExceededError", "old save"))

        self.open_gate("freed")
        self.assertEqual(self.step("freed")["freed"], {"returned": "undefined"})
        self.assertEqual(self.restart_and_read(),
                         {"step": "restarted", "level": "2", "big": None, "file": "old save"})

    def test_a_save_is_on_disk_within_the_bound_and_one_after_the_disk_fills_is_refused(self):
        # The engine writes a batch of saves 0.5 s after its first; 1 s leaves room for a busy
        # machine.
        bound = 1.0
        self.data_disk("16m")
        # A new game: its first save makes the engine's database.
        self.write_page("""
            report({step: 'saved', saved: trySet(localStorage, 'level', 'kept')});
            await gate('filled');
            report({step: 'full', right: trySet(localStorage, 'level', 'lost'),
                    level: localStorage.getItem('level')});
            window.close();""")
        self.start()
        self.assertEqual(self.step("saved")["saved"], {"returned": "undefined"})
        time.sleep(bound)
        filler = os.path.join(self.share, "filler")
        subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=64k"], capture_output=True)
        # At once, before the host's own look at the disk.
        self.open_gate("filled")
        full = self.step("full")
        self.assertEqual(full["right"], QUOTA_ERROR)
        self.assertEqual(full["level"], "kept")
        self.assertEqual(self.process.wait(30), 0)
        os.remove(filler)
        self.write_page("""
            report({step: 'restarted', level: localStorage.getItem('level')});
            window.close();""")
        self.start()
        self.assertEqual(self.step("restarted")["level"], "kept")


# The same calls in an app document and in a remote one, whose setItem is the engine's own.
SET_ITEM_PROBE = """<script>
function outcome(action) {
  try { return String(action()); } catch (e) { return e.name; }
}
function probe() {
  const setItem = Storage.prototype.setItem;
  const calls = [];
  const key = {toString() { calls.push('key'); return 'k'; }, valueOf() { calls.push('keyValueOf'); }};
  const value = {toString() { calls.push('value'); return 'v'; }};
  const throwing = {toString() { throw new RangeError('conversion'); }};
  return {
    name: setItem.name, length: setItem.length, hasPrototype: 'prototype' in setItem,
    descriptor: Object.getOwnPropertyDescriptor(Storage.prototype, 'setItem').enumerable,
    construct: outcome(() => new setItem('a', 'b')),
    returned: outcome(() => localStorage.setItem(key, value)), calls,
    stored: localStorage.getItem('k'),
    oneArgument: outcome(() => localStorage.setItem('a')),
    symbolKey: outcome(() => localStorage.setItem(Symbol('s'), 'x')),
    throwingValue: outcome(() => localStorage.setItem('t', throwing)),
    notAStorage: outcome(() => setItem.call({}, 'a', 'b')),
    session: outcome(() => setItem.call(sessionStorage, 's', 1)) + sessionStorage.getItem('s'),
    numbers: outcome(() => localStorage.setItem(1, 2)) + localStorage.getItem('1'),
  };
}
</script>"""


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class SetItemAsTheEngines(DisplayTestCase):
    def test_an_app_document_and_a_remote_one_see_the_same_set_item(self):
        self.server.pages["/remote"] = (self.report_script() + SET_ITEM_PROBE
                                        + "<script>report({where: 'remote', ...probe()});</script>")
        app = self.make_app(PROGRAM)
        app.package(name=NAME, window={"title": TITLE, "width": 400, "height": 300})
        app.write("www/index.html", self.report_script() + SET_ITEM_PROBE
                  + "<script>report({where: 'app', ...probe()});</script>"
                  + f"<iframe src='{self.server.url}/remote'></iframe>")
        app.start(self.display)
        found = {where: self.server.wait_for(lambda r, w=where: r.get("where") == w, 60)
                 for where in ("app", "remote")}
        self.assertIsNotNone(found["app"], app.output())
        self.assertIsNotNone(found["remote"], app.output())
        self.assertEqual(found["app"]["calls"], ["key", "value"])
        self.assertEqual(dict(found["app"], where=None), dict(found["remote"], where=None))


if __name__ == "__main__":
    unittest.main()
