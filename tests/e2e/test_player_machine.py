"""The player's machine: a browser module that cannot load, a web engine that is missing (and
installed through a stand-in package service), a home folder that cannot hold saves, and the
libraries arbora itself needs. Each runs the real arbora."""

import json
import os
import pwd
import shlex
import shutil
import subprocess
import unittest

from arbora_e2e import PROGRAM, App, DisplayTestCase, wait_until

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STANDIN = os.path.join(SOURCE_DIR, "tests", "installer", "packagekit", "standin_packagekit.py")
DEBIAN_PYTHON = "/usr/bin/python3"
# Hidden from the loader by mounting an empty file over it, in a mount namespace of the test's.
ENGINE_LIBRARY = "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0"
NAME = "e2e-player"
PLAYER = "arbora-player"
# The player's passwd home: absent, and /home is not the player's to make it in.
PLAYER_HOME = "/home/arbora-player-never-made"
TITLE = "Player machine"
HAS_PROGRAM = bool(PROGRAM and os.path.exists(PROGRAM))
CAN_HIDE_ENGINE = (os.geteuid() == 0 and shutil.which("unshare") is not None
                   and os.path.exists(ENGINE_LIBRARY))


def build_library(folder, name, source, links=()):
    """A shared library made on the spot with cc; `links` are libraries in the same folder."""
    c_file = os.path.join(folder, name + ".c")
    with open(c_file, "w") as f:
        f.write(source)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(folder, name),
                    f"-Wl,-soname,{name}", c_file, "-L" + folder, "-Wl,-rpath,$ORIGIN"]
                   + [f"-l:{link}" for link in links], check=True)
    os.remove(c_file)


def module_needing_a_lost_library(folder):
    """An arbora-webkit.so that needs libgone.so.1, which is then taken away."""
    build_library(folder, "libgone.so.1", "int gone(void) { return 1; }\n")
    os.remove(os.path.join(folder, "arbora-webkit.so"))
    build_library(folder, "arbora-webkit.so",
                  "int gone(void);\nvoid *ArboraCreateBrowserRuntime(void) { gone(); return 0; }\n",
                  links=["libgone.so.1"])
    os.remove(os.path.join(folder, "libgone.so.1"))


def without_engine(command):
    """A shell command line that runs `command` where WebKitGTK's library cannot be loaded."""
    return ["unshare", "-m", "--propagation", "private", "sh", "-c",
            f"mount --bind /dev/null {ENGINE_LIBRARY} && exec {command}"]


def no_display_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(GDK_BACKEND="x11", ASAN_OPTIONS="detect_leaks=0", **extra)
    return env


def run(args, env, timeout=120):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def box_lines(stderr):
    """Without a display each box is one line on standard error, after the caption."""
    return [line[len(TITLE) + 2:] for line in stderr.splitlines() if line.startswith(TITLE + ": ")]


@unittest.skipUnless(HAS_PROGRAM, "arbora not built")
class ModuleThatCannotLoad(unittest.TestCase):
    def setUp(self):
        self.app = App(PROGRAM)
        self.addCleanup(self.app.cleanup)
        self.app.package(name=NAME, window={"title": TITLE})
        self.app.write("www/index.html", "<title>never</title>")
        # No package service answers here.
        self.env = no_display_env(HOME=self.app.home,
                                  DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/bus")

    def test_the_box_names_the_module_and_the_reason_not_the_engine(self):
        module = os.path.join(self.app.folder, "arbora-webkit.so")
        cases = {
            "the module is missing": (lambda: os.remove(module), "No such file or directory"),
            "a library it needs is missing": (lambda: module_needing_a_lost_library(
                self.app.folder), "libgone.so.1: cannot open shared object file"),
        }
        for name, (breakage, reason) in cases.items():
            with self.subTest(name):
                if not os.path.exists(module):
                    self.app.copy_from_bin("arbora-webkit.so")
                breakage()
                result = run([self.app.program], self.env)
                self.assertEqual(result.returncode, 1, result.stderr)
                [box] = box_lines(result.stderr)
                self.assertIn(f"module {module} could not be loaded", box)
                self.assertIn(reason, box)
                self.assertIn("reinstall the app", box)
                self.assertNotIn("install the package", box.lower())
                self.assertIn(f"arbora: {module}: ", result.stderr)

    @unittest.skipUnless(CAN_HIDE_ENGINE, "needs root and unshare to hide the engine")
    def test_a_missing_engine_without_a_package_service_says_what_to_install_and_promises_nothing(
            self):
        result = run(without_engine(shlex.quote(self.app.program)), self.env)
        self.assertEqual(result.returncode, 1, result.stderr)
        [box] = box_lines(result.stderr)
        self.assertTrue(box.startswith("This app cannot start without WebKitGTK 4.1"), box)
        # The test machine is Debian.
        self.assertIn("(sudo apt install libwebkit2gtk-4.1-0)", box)
        self.assertNotIn("will", result.stderr)
        self.assertIn("libwebkit2gtk-4.1.so.0: file too short", result.stderr)


@unittest.skipUnless(HAS_PROGRAM and CAN_HIDE_ENGINE and os.path.exists(DEBIAN_PYTHON)
                     and shutil.which("dbus-daemon"),
                     "needs arbora, root with unshare, Debian's python3 and dbus-daemon")
class EngineInstalledThroughThePackageService(DisplayTestCase):
    """A stand-in PackageKit on a private system bus, in the same mount namespace as arbora,
    "installs" the engine by making its library loadable again."""

    def start_bus(self):
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(daemon.wait)
        self.addCleanup(daemon.kill)
        return daemon.stdout.readline().strip()

    def start(self, app, scenario):
        self.log = os.path.join(app.root, "packagekit.log")
        ready = os.path.join(app.root, "standin-ready")
        system_bus, session_bus = self.start_bus(), self.start_bus()
        standin = " ".join(shlex.quote(part) for part in [
            DEBIAN_PYTHON, STANDIN, "--role", "system", "--scenario", scenario, "--log", self.log,
            "--on-install", f"umount {ENGINE_LIBRARY}"])
        script = (f"DBUS_SESSION_BUS_ADDRESS={shlex.quote(system_bus)} {standin} > {ready} & "
                  f"until grep -q ready {ready}; do sleep 0.1; done; "
                  f"{shlex.quote(app.program)}; code=$?; kill %1; exit $code")
        env = dict(self.display.env(), HOME=app.home, ASAN_OPTIONS="detect_leaks=0",
                   DBUS_SYSTEM_BUS_ADDRESS=system_bus, DBUS_SESSION_BUS_ADDRESS=session_bus)
        err = open(os.path.join(app.root, "stderr.txt"), "w+")
        self.addCleanup(err.close)
        app.process = subprocess.Popen(without_engine(f"sh -c {shlex.quote(script)}"),
                                       env=env, stdout=subprocess.DEVNULL, stderr=err)
        self.err = err

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def answer_box(self, key, seen=()):
        box = wait_until(lambda: [w for w in self.display.window_ids(f"^{TITLE}$")
                                  if w not in seen], 30)
        self.assertTrue(box, "no box appeared: " + self.stderr())
        self.display.key(box[0], key)
        return box[0]

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line)[0] for line in f]

    def make(self):
        app = self.make_app(PROGRAM)
        app.package(name=NAME, window={"title": TITLE})
        app.write("www/index.html",
                  self.report_script() + "<script>report({page: 'shown'})</script>")
        return app

    def test_yes_installs_the_package_through_the_service_and_the_page_shows(self):
        app = self.make()
        self.start(app, "ok")
        self.answer_box("Return")

        self.assertTrue(self.server.wait_for(lambda r: r.get("page") == "shown", 60),
                        "the page never showed: " + self.stderr())
        self.assertEqual(self.calls(), ["CreateTransaction", "SetHints", "Resolve",
                                        "CreateTransaction", "SetHints", "InstallPackages"])
        self.assertIsNone(app.process.poll())

    def test_no_and_a_refused_password_end_in_the_box_that_says_what_to_install(self):
        for answer, scenario, calls in (("Escape", "ok", []),
                                        ("Return", "decline", ["CreateTransaction", "SetHints",
                                                               "Resolve", "CreateTransaction",
                                                               "SetHints", "InstallPackages"])):
            with self.subTest(scenario=scenario, answer=answer):
                app = self.make()
                self.start(app, scenario)
                question = self.answer_box(answer)
                self.answer_box("Return", seen=[question])
                self.assertEqual(app.wait(30), 1, self.stderr())
                self.assertEqual(self.calls(), calls)
                self.assertIsNone(self.server.wait_for(lambda r: "page" in r, 1))


def ensure_player():
    """An unprivileged user whose passwd home does not exist and cannot be made; its uid and
    gid. Root can write anywhere, so every folder test runs as this user."""
    try:
        entry = pwd.getpwnam(PLAYER)
    except KeyError:
        subprocess.run(["useradd", "--no-create-home", "--home-dir", PLAYER_HOME,
                        "--shell", "/usr/sbin/nologin", PLAYER], check=True)
        entry = pwd.getpwnam(PLAYER)
    return entry.pw_uid, entry.pw_gid


@unittest.skipUnless(HAS_PROGRAM and os.geteuid() == 0 and shutil.which("useradd")
                     and shutil.which("setpriv"), "needs arbora, root, useradd and setpriv")
class HomeFolderThatCannotHoldSaves(DisplayTestCase):
    """Each way the data folder can be unusable ends before the engine starts: exit 1, the box
    names the folder and what to do, no signal. Without a display the box is a line on standard
    error; one case runs with a display and answers the real box."""

    def setUp(self):
        super().setUp()
        self.uid, self.gid = ensure_player()
        self.app = App(PROGRAM)
        self.addCleanup(self.app.cleanup)
        self.app.package(name=NAME, window={"title": TITLE})
        self.app.write("www/index.html", "<title>never</title>")
        # The app folder is the player's to read; the folders under test are made below.
        os.chmod(self.app.root, 0o755)
        self.place = os.path.join(self.app.root, "place")
        os.makedirs(self.place)

    def as_player(self, home, prefix=(), display=False):
        env = no_display_env(DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/bus")
        if display:
            env["DISPLAY"] = self.display.name
        env.pop("HOME", None)
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        if home is not None:
            env["HOME"] = home
        command = ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
                   self.app.program]
        if prefix:
            # The prefix ends in a shell script that the command line completes.
            command = [*prefix[:-1], prefix[-1] + " ".join(shlex.quote(part) for part in command)]
        if display:
            return subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        return run(command, env)

    def player_owned(self, path, mode=0o755):
        os.makedirs(path, exist_ok=True)
        os.chown(path, self.uid, self.gid)
        os.chmod(path, mode)
        return path

    def check(self, result, folder, advice):
        self.assertEqual(result.returncode, 1, f"exit {result.returncode}: {result.stderr}")
        boxes = box_lines(result.stderr.replace("Arbora: ", TITLE + ": "))
        self.assertEqual(len(boxes), 1, result.stderr)
        self.assertIn(folder, boxes[0])
        self.assertIn(advice, boxes[0])

    def test_every_unusable_home_ends_with_the_folder_named_and_exit_1(self):
        data = f".local/share/{NAME}"
        read_only = self.player_owned(os.path.join(self.place, "read-only"))
        self.player_owned(os.path.join(read_only, ".local/share"))
        subprocess.run(["chmod", "-R", "a-w", read_only], check=True)
        a_file = os.path.join(self.place, "a-file")
        open(a_file, "w").close()
        missing = os.path.join(self.place, "missing", "home")
        cases = [
            ("HOME unset, the passwd home missing", None, f"{PLAYER_HOME}/{data}",
             "does not exist and cannot be created"),
            ("HOME missing under a folder the player cannot write", missing,
             f"{missing}/{data}", "does not exist and cannot be created"),
            ("HOME is a file", a_file, f"{a_file}/{data}", f"but {a_file} is a file"),
            ("HOME read-only", read_only, f"{read_only}/{data}", "read-only"),
        ]
        for name, home, folder, advice in cases:
            with self.subTest(name):
                self.check(self.as_player(home), folder, advice)

    def test_with_a_display_the_box_is_shown_and_answered(self):
        a_file = os.path.join(self.place, "a-file")
        open(a_file, "w").close()
        process = self.as_player(a_file, display=True)
        box = wait_until(lambda: self.display.window_ids("^Arbora$"), 30)
        self.assertTrue(box, "no box appeared")
        self.display.key(box[0], "Return")
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn(f"arbora: {a_file}: it is a file", err)
        # The box's whole text, on standard error as well.
        boxes = box_lines(err.replace("Arbora: ", TITLE + ": "))
        self.assertEqual(len(boxes), 1, err)
        self.assertIn(f"{a_file}/.local/share/{NAME}", boxes[0])
        self.assertIn(f"but {a_file} is a file", boxes[0])

    @unittest.skipUnless(shutil.which("unshare"), "needs unshare for a small tmpfs")
    def test_a_full_disk_ends_with_the_folder_named_and_exit_1(self):
        # A 256 KiB tmpfs in a mount namespace of its own, filled up before the start.
        mount = self.player_owned(os.path.join(self.place, "disk"))
        home = os.path.join(mount, "home")
        script = (f"mount -t tmpfs -o size=256k,mode=755 tmpfs {mount} && "
                  f"mkdir -p {home}/.local/share && chown -R {self.uid}:{self.gid} {home} && "
                  f"(dd if=/dev/zero of={mount}/filler bs=4k 2>/dev/null || true) && exec ")
        result = self.as_player(home, prefix=["unshare", "-m", "--propagation", "private",
                                              "sh", "-c", script])
        self.check(result, f"{home}/.local/share/{NAME}", "disk it is on is full")


@unittest.skipUnless(HAS_PROGRAM and shutil.which("ldd"), "needs arbora and ldd")
class LibrariesArboraNeeds(unittest.TestCase):
    def test_neither_libcurl_nor_openssl_is_needed_to_start(self):
        needed = run(["ldd", PROGRAM], os.environ).stdout
        self.assertIn("libgtk-3.so", needed)
        for library in ("libcurl", "libssl", "libcrypto"):
            self.assertNotIn(library, needed)
        # They are the download module's, loaded only when a download happens.
        module = os.path.join(os.path.dirname(PROGRAM), "arbora-download.so")
        module_needs = run(["ldd", module], os.environ).stdout
        self.assertIn("libcurl", module_needs)
        self.assertIn("libcrypto", module_needs)


if __name__ == "__main__":
    unittest.main()
