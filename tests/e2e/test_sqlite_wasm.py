"""SQLite in WebAssembly, as web apps keep a database: @sqlite.org/sqlite-wasm, unmodified, keeps
a kvvfs database (in localStorage) across a restart of the app. Its two OPFS back ends need
createSyncAccessHandle, which WebKitGTK's storage process does not provide; they fail as
docs/compatibility.md says, and when they start to work, that page and this test are due."""

import os
import shutil
import unittest

from arbora_e2e import PROGRAM, DisplayTestCase
from test_engines import NODE_MODULES, installed_version

PACKAGE = "@sqlite.org/sqlite-wasm"

PAGE = r"""<!doctype html><title>sqlite</title>%(report)s<script type=module>
import sqlite3InitModule from './sqlite/index.mjs';
addEventListener('unhandledrejection', e => report({rows: 'rejected: ' + e.reason}));
const sqlite3 = await sqlite3InitModule();
const db = new sqlite3.oo1.JsStorageDb('local');
db.exec('create table if not exists runs(n)');
const rows = db.selectValues('select n from runs order by n');
db.exec({sql: 'insert into runs values (?)', bind: [rows.length + 1]});
db.close();
const worker = new Worker('opfs.mjs', {type: 'module'});
worker.onmessage = e => report({rows, opfs: e.data});
worker.onerror = e => report({rows, opfs: 'worker failed: ' + e.message});
</script>"""

WORKER = r"""import sqlite3InitModule from './sqlite/index.mjs';
const message = e => String(e && e.message || e);
const sqlite3 = await sqlite3InitModule();
const out = {installed: typeof sqlite3.oo1.OpfsDb};
try {
  const db = new sqlite3.oo1.OpfsDb('/game.db');
  db.exec('create table if not exists t(v)');
  db.close();
  out.opfs = 'works';
} catch (e) {
  out.opfs = message(e);
}
try {
  await sqlite3.installOpfsSAHPoolVfs({});
  out.pool = 'works';
} catch (e) {
  out.pool = message(e);
}
postMessage(out);
"""


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
@unittest.skipUnless(installed_version(PACKAGE), "sqlite-wasm is not installed")
class SqliteWasmTest(DisplayTestCase):
    def test_a_kvvfs_database_is_kept_across_a_restart(self):
        app = self.make_app(PROGRAM)
        app.package(name="sqlite-wasm")
        shutil.copytree(os.path.join(NODE_MODULES, PACKAGE, "dist"),
                        os.path.join(app.folder, "www", "sqlite"))
        app.write("www/opfs.mjs", WORKER)
        app.write("www/index.html", PAGE % {"report": self.report_script()})
        runs = []
        for _ in range(2):
            with self.server.condition:
                self.server.results.clear()
            app.start(self.display)
            found = self.server.wait_for(lambda r: "rows" in r, 90)
            app.stop()
            self.assertIsNotNone(found, app.output())
            runs.append(found)
        self.assertEqual([r["rows"] for r in runs], [[], [1]])
        # The engine's limit, as documented.
        self.assertEqual(runs[1]["opfs"], {
            "installed": "function",
            "opfs": "SQLITE_IOERR_READ: sqlite3 result code 266: disk I/O error",
            "pool": "Backend does not support this operation"})


if __name__ == "__main__":
    unittest.main()
