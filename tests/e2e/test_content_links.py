"""Symbolic links in www/ are followed wherever they lead, on every road: the web process's
sandbox shows it www/ only, so the page's fetch() answered there must give the same answer as
XMLHttpRequest and as fetch() with the "direct-fetch" setting off (both through the app scheme,
answered by arbora itself), for links to files and folders outside www/, a dangling link, links
inside www/ and an assets.dat that is a link to a bundle kept elsewhere."""

import json
import os
import shutil
import tempfile
import unittest

from arbora_e2e import PACK, PROGRAM, DisplayTestCase

PAGE = """<!doctype html><title>links</title>%(report)s<script>
const urls = %(urls)s;
async function viaFetch(url) {
  try {
    const r = await fetch(url);
    return {status: r.status, headers: [...r.headers], body: await r.text(),
            road: Object.getPrototypeOf(r) === Response.prototype ? 'engine' : 'direct'};
  } catch (e) { return {error: e.name}; }
}
function viaXhr(url) {
  return new Promise(resolve => {
    const x = new XMLHttpRequest();
    x.open('GET', url);
    x.onload = () => resolve({status: x.status, body: x.responseText});
    x.onerror = () => resolve({error: 'error'});
    x.send();
  });
}
addEventListener('load', async () => {
  const answers = {};
  for (const url of urls) answers[url] = {fetch: await viaFetch(url), xhr: await viaXhr(url)};
  await report({answers, installed: !String(fetch).includes('[native code]')});
});
</script>"""

# What each link in www/ is, the URL that reaches it and the body arbora answers (None: 404).
CASES = [
    ("link to a file outside (/var/tmp)", "far.txt", "far away\n"),
    ("link to a folder outside (/var/tmp)", "farfolder/inner.txt", "in a far folder\n"),
    ("link to a file in the home folder", "home.txt", "at home\n"),
    ("link to a file beside www/", "beside.txt", "beside the content\n"),
    ("dangling link", "dangling.txt", None),
    ("link to a file inside www/", "inside.txt", "kept inside\n"),
    ("link to a folder inside www/", "alias/kept.txt", "kept inside\n"),
    ("file of assets.dat, a link", "packed.txt", "from the bundle\n"),
    ("file in assets.dat and in www/", "shadow.txt", "the bundle's copy\n"),
]


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK),
                     "arbora or arbora-pack not built")
class ContentLinks(DisplayTestCase):
    def place(self, prefix, folder):
        path = tempfile.mkdtemp(prefix=prefix, dir=folder)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def run_page(self, bundle_folder, settings):
        outside = self.place("arbora-links-", "/var/tmp")
        app = self.make_app(PROGRAM)
        app.package(name="e2e-links", settings=settings)
        www = os.path.join(app.folder, "www")

        def write(path, text):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

        write(os.path.join(outside, "far.txt"), "far away\n")
        write(os.path.join(outside, "farfolder", "inner.txt"), "in a far folder\n")
        write(os.path.join(app.home, "home.txt"), "at home\n")
        write(os.path.join(app.folder, "beside.txt"), "beside the content\n")
        write(os.path.join(www, "real", "kept.txt"), "kept inside\n")
        write(os.path.join(www, "shadow.txt"), "the folder's copy\n")
        os.symlink(os.path.join(outside, "far.txt"), os.path.join(www, "far.txt"))
        os.symlink(os.path.join(outside, "farfolder"), os.path.join(www, "farfolder"))
        os.symlink(os.path.join(app.home, "home.txt"), os.path.join(www, "home.txt"))
        os.symlink("../beside.txt", os.path.join(www, "beside.txt"))
        os.symlink(os.path.join(outside, "nothing.txt"), os.path.join(www, "dangling.txt"))
        os.symlink("real/kept.txt", os.path.join(www, "inside.txt"))
        os.symlink("real", os.path.join(www, "alias"))
        app.pack({"packed.txt": "from the bundle\n", "shadow.txt": "the bundle's copy\n"})
        bundle = os.path.join(bundle_folder, "assets.dat")
        shutil.move(os.path.join(www, "assets.dat"), bundle)
        os.symlink(bundle, os.path.join(www, "assets.dat"))

        urls = [url for _, url, _ in CASES]
        app.write("www/index.html", PAGE % {"report": self.report_script(),
                                             "urls": json.dumps(urls)})
        with self.server.condition:
            self.server.results.clear()
        app.start(self.display)
        result = self.server.wait_for(lambda r: "answers" in r, 90)
        self.assertIsNotNone(result, app.output())
        app.cleanup()
        return result

    def check_bundle_kept_in(self, bundle_folder):
        reference = self.run_page(bundle_folder, {"direct-fetch": False})
        direct = self.run_page(bundle_folder, {})
        self.assertFalse(reference["installed"])
        for case, url, body in CASES:
            with self.subTest(case):
                seen = direct["answers"][url]
                expected = reference["answers"][url]
                self.assertEqual(expected["fetch"]["status"], 200 if body else 404, expected)
                if body:
                    self.assertEqual(expected["fetch"]["body"], body)
                fetched = {k: v for k, v in seen["fetch"].items() if k != "road"}
                self.assertEqual(fetched, {k: v for k, v in expected["fetch"].items()
                                           if k != "road"})
                self.assertEqual(seen["xhr"], expected["xhr"])
                self.assertEqual(seen["xhr"]["status"], expected["fetch"]["status"])
                if body:
                    self.assertEqual(seen["xhr"]["body"], body)
        return direct

    def test_a_bundle_kept_elsewhere_is_let_into_the_sandbox(self):
        direct = self.check_bundle_kept_in(self.place("arbora-bundle-", "/var/tmp"))
        self.assertTrue(direct["installed"])
        # The bundle is read in the web process, as the content folder is; the links that lead
        # out of www/ are answered by the scheme.
        for url in ("packed.txt", "shadow.txt", "inside.txt"):
            self.assertEqual(direct["answers"][url]["fetch"]["road"], "direct", url)
        for url in ("far.txt", "farfolder/inner.txt", "home.txt", "beside.txt"):
            self.assertEqual(direct["answers"][url]["fetch"]["road"], "engine", url)

    def test_a_bundle_where_the_sandbox_cannot_follow_leaves_fetch_to_the_scheme(self):
        # Nothing under /dev may be mounted into the sandbox.
        direct = self.check_bundle_kept_in(self.place("arbora-bundle-", "/dev/shm"))
        self.assertFalse(direct["installed"])


if __name__ == "__main__":
    unittest.main()
