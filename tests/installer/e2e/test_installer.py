"""The runtime installer end to end: a machine where WebKitGTK's library cannot be loaded (an
empty file mounted over it in a mount namespace of the test's), a signed installer script served
on 127.0.0.1 that makes it loadable again, and the dialogs answered the way a user would."""

import os
import shutil
import subprocess
import tempfile
import unittest

from arbora_e2e import DisplayTestCase, wait_until

HOST = os.environ.get("ARBORA_INSTALLER_HOST", "")
SIGN = os.environ.get("ARBORA_SIGN", "")
LOOPBACK_SERVER = os.environ.get("LOOPBACK_SERVER", "")
TITLE = "Installer E2E"
ENGINE_LIBRARY = "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0"
NAME = "installer-e2e"


class Loopback:
    """loopback_server.py over a folder; it stops by itself after a few minutes."""

    def __init__(self, folder):
        self.process = subprocess.Popen(["python3", LOOPBACK_SERVER, folder, "--lifetime", "300"],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


@unittest.skipUnless(HOST and os.path.exists(HOST) and SIGN and os.path.exists(SIGN),
                     "arbora-installer-e2e or arbora-sign not built")
@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and os.path.exists(ENGINE_LIBRARY),
                     "needs root and unshare to hide the engine")
class RuntimeInstaller(DisplayTestCase):
    def setUp(self):
        super().setUp()
        self.served = tempfile.mkdtemp(prefix="arbora-served-")
        self.loopback = Loopback(self.served)
        key = os.path.join(self.served, "..", os.path.basename(self.served) + ".pem")
        self.key = os.path.abspath(key)
        self.public_key = subprocess.run([SIGN, "keygen", self.key], capture_output=True,
                                         text=True, check=True).stdout.strip()

    def tearDown(self):
        self.loopback.close()
        shutil.rmtree(self.served, ignore_errors=True)
        os.remove(self.key)
        super().tearDown()

    def start_app_without_runtime(self, tamper):
        app = self.make_app(HOST, extra_files=["arbora-download.so"])
        wrapper = os.path.join(app.root, "without-engine.sh")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nexec unshare -m --propagation private sh -c "
                    f"'mount --bind /dev/null {ENGINE_LIBRARY} && exec {app.program}'\n")
        os.chmod(wrapper, 0o755)
        app.program = wrapper
        app.package(name=NAME, window={"title": TITLE})
        app.write("www/index.html", self.report_script() + "<script>report({page: 'shown'})</script>")
        self.marker = os.path.join(app.root, "installer-ran")
        installer = os.path.join(self.served, "setup.sh")
        with open(installer, "w") as f:
            f.write(f"#!/bin/sh\npwd > '{self.marker}'\numount {ENGINE_LIBRARY}\n")
        subprocess.run([SIGN, "sign", self.key, installer], check=True)
        if tamper:
            with open(installer, "rb") as f:
                content = f.read()
            with open(installer, "wb") as f:
                f.write(content.replace(b"installer-ran", b"installer-RAN", 1))
        # The user data folder's parent exists, as the local application data folder does.
        self.user_data = os.path.join(app.home, ".local/share", NAME)
        os.makedirs(os.path.dirname(self.user_data), exist_ok=True)
        return app.start(self.display, env={
            "ARBORA_TEST_SIGNER_KEY": self.public_key,
            "ARBORA_TEST_DOWNLOAD_URL": self.loopback.url("redirect/setup.sh"),
        })

    def answer_box(self, app, seen=()):
        """Presses Return in the next window captioned with the title; returns its id."""
        box = wait_until(lambda: [w for w in self.display.window_ids(f"^{TITLE}$") if w not in seen],
                         30)
        self.assertTrue(box, "no box appeared: " + app.output())
        self.display.key(box[0], "Return")
        return box[0]

    def test_a_signed_installer_runs_in_the_user_data_folder_and_the_page_shows(self):
        app = self.start_app_without_runtime(tamper=False)
        self.answer_box(app)

        self.assertTrue(self.server.wait_for(lambda r: r.get("page") == "shown", 60),
                        "the page never showed")
        with open(self.marker) as f:
            self.assertEqual(f.read().strip(), os.path.realpath(self.user_data))
        self.assertTrue(os.path.exists(os.path.join(self.user_data, "Webview2Setup.exe")))
        self.assertIsNone(app.process.poll())

    def test_a_tampered_installer_is_not_run_and_the_failure_box_ends_the_app(self):
        app = self.start_app_without_runtime(tamper=True)
        prompt = self.answer_box(app)
        self.answer_box(app, seen=[prompt])

        self.assertEqual(app.wait(30), 1)
        self.assertFalse(os.path.exists(self.marker))
        self.assertFalse(os.path.exists(self.marker.replace("installer-ran", "installer-RAN")))
        self.assertIsNone(self.server.wait_for(lambda r: "page" in r, 1))


if __name__ == "__main__":
    unittest.main()
