"""The real arbora's start-up failures: the boxes the user sees and the exit code."""

import os
import subprocess
import unittest

from arbora_e2e import PROGRAM, DisplayTestCase, wait_until

LOAD_FAILED = "Failed to load package.json. Check the file is in the same folder as the app."
PARSE_FAILED = ("Failed to parse package.json. Check the file has valid JSON and that all "
                "parameters are correct.")


def without_display():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return env


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "arbora not built")
class StartupFailures(DisplayTestCase):
    def test_without_a_display_the_box_text_goes_to_standard_error(self):
        cases = [(None, LOAD_FAILED, "package.json: cannot be read: No such file or directory"),
                 ("", LOAD_FAILED, "package.json: empty"),
                 ("{}", PARSE_FAILED, "package.json: name: missing"),
                 ('{"name":"x",\n"window":{]}', PARSE_FAILED,
                  "package.json: parse error at line 2, column 11"),
                 ('{"name":"x","settings":{"content-mode":"web"}}', PARSE_FAILED,
                  'package.json: settings.content-mode: "web" is neither')]
        for package, text, detail in cases:
            with self.subTest(package=package):
                app = self.make_app(PROGRAM)
                if package is not None:
                    app.write("package.json", package)
                run = subprocess.run([app.program], env=without_display(), capture_output=True,
                                     text=True, timeout=60)
                self.assertEqual(run.returncode, 1)
                self.assertIn(text, run.stderr)
                self.assertIn(detail, run.stderr)

    def test_an_app_folder_near_the_path_limit_names_the_systems_reason(self):
        app = self.make_app(PROGRAM)
        app.package(name="deep")
        # 4,087 bytes: the program's own path still fits the system's limit, package.json's not.
        deep = app.root
        while len(deep) < 4087:
            deep = os.path.join(deep, "d" * min(200, 4087 - len(deep) - 1))
            os.mkdir(deep)
        os.rmdir(deep)
        os.rename(app.folder, deep)
        app.folder = deep
        app.program = os.path.join(deep, os.path.basename(PROGRAM))
        self.assertEqual(len(deep), 4087)
        run = subprocess.run([app.program], env=without_display(), capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertIn(LOAD_FAILED, run.stderr)
        self.assertIn("package.json: cannot be read: File name too long", run.stderr)

    def test_a_missing_package_shows_a_box_and_exits_1(self):
        app = self.make_app(PROGRAM)
        app.start(self.display)
        boxes = wait_until(lambda: self.display.window_ids("^Arbora$"), 30)
        self.assertTrue(boxes, "no message box appeared")
        self.assertIsNone(app.process.poll(), "the box must wait for the user")
        subprocess.run(["xdotool", "windowactivate", "--sync", boxes[0], "key", "Return"],
                       env=self.display.env(), check=False)
        self.assertEqual(app.wait(30), 1)


if __name__ == "__main__":
    unittest.main()
