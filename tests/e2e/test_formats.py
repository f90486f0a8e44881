"""The export's other formats: the RPM package against the Debian package it is made from, and
installed into a scratch root; the single executable file started from a read-only folder as a
file manager starts it; the fixed runtime inside both."""

import json
import os
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest

from arbora_e2e import (PROGRAM, DisplayTestCase, stop_process, wait_until,
                        write_soundless_alsa_config)

BUILD_DIR = os.environ.get("ARBORA_BUILD_DIR", "")
NAME = "formats-game"
VERSION = "2.0.1-rc.1"
# The single file's trailer: cache folder name, archive offset and size, magic.
TRAILER = struct.Struct("<64sQQ16s")


def tools_ready():
    return bool(PROGRAM and os.path.exists(PROGRAM) and BUILD_DIR and shutil.which("rpmbuild"))


def run_checked(test, args, **kwargs):
    run = subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)
    test.assertEqual(run.returncode, 0, " ".join(args) + "\n" + run.stdout + run.stderr)
    return run.stdout


def deb_entries(deb):
    """path -> permissions string of every entry dpkg-deb lists."""
    entries = {}
    for line in subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        fields = line.split()
        path = fields[5].lstrip(".").rstrip("/")
        if path:
            entries[path] = fields[0].replace("h", "-")
    return entries


def rpm_entries(rpm):
    out = subprocess.run(["rpm", "-qp", "--queryformat", "[%{FILEMODES:perms} %{FILENAMES}\n]",
                          rpm], capture_output=True, text=True, check=True).stdout
    return {line.split(" ", 1)[1]: line.split(" ", 1)[0] for line in out.splitlines()}


def single_file_payload(path):
    """The trailer's cache name and the appended archive's member names."""
    with open(path, "rb") as f:
        f.seek(-TRAILER.size, os.SEEK_END)
        name, offset, size, magic = TRAILER.unpack(f.read(TRAILER.size))
        assert magic == b"ARBORA-SINGLE-1\n", magic
        f.seek(offset)
        with tempfile.TemporaryFile() as scratch:
            shutil.copyfileobj(f, scratch)
            scratch.truncate(size)
            scratch.seek(0)
            with tarfile.open(fileobj=scratch, mode="r:gz") as tar:
                return name.rstrip(b"\0").decode(), tar.getnames()


@unittest.skipUnless(tools_ready(), "arbora or rpmbuild missing")
class ExportFormats(DisplayTestCase):
    """One evergreen export in every format, made once by the installed tools."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.root = tempfile.mkdtemp(prefix="arbora-formats-")
        cls.prefix = os.path.join(cls.root, "prefix")
        for component in ("runtime", "tools"):
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix,
                            "--component", component], check=True, capture_output=True)
        cls.web = os.path.join(cls.root, "web")
        os.makedirs(cls.web)
        # The page reports where it runs and whether it has the page API, then ends the game, whose
        # exit code is then 0.
        with open(os.path.join(cls.web, "index.html"), "w") as f:
            f.write("<!doctype html><title>Formats page</title>"
                    "<body style='margin:0;background:#f00'>"
                    "<script>fetch('%s/result',{method:'POST',body:JSON.stringify("
                    "{href:location.href,api:typeof chrome==='object'&&!!chrome.webview})})"
                    ".then(()=>window.close());</script>" % cls.server.url)
        subprocess.run(["convert", "-size", "32x32", "xc:rgb(0,0,255)",
                        os.path.join(cls.web, "icon.png")], check=True)
        cls.package = os.path.join(cls.root, "package.json")
        with open(cls.package, "w") as f:
            json.dump({"name": NAME, "version": VERSION, "license": "MIT",
                       "homepage": "https://example.org/formats",
                       "description": "A page that reports and ends",
                       "window": {"title": "Formats page", "icon": "www/icon.png"}}, f)
        cls.out = os.path.join(cls.root, "out")
        cls.export = subprocess.run(
            [os.path.join(cls.prefix, "bin", "arbora-pack"), "export", "--format",
             "tar,deb,rpm,single", cls.web, cls.package, cls.out],
            capture_output=True, text=True, timeout=600)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.assertEqual(self.export.returncode, 0, self.export.stdout + self.export.stderr)
        self.scratch = tempfile.mkdtemp(prefix="arbora-formats-run-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.process = None

    def tearDown(self):
        stop_process(self.process)
        super().tearDown()

    def made(self, suffix):
        [path] = [os.path.join(self.out, n) for n in os.listdir(self.out) if n.endswith(suffix)]
        return path

    def fresh_env(self, **extra):
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        write_soundless_alsa_config(home)
        env = {k: v for k, v in self.display.env().items() if not k.startswith("XDG_")}
        env.update(HOME=home, ASAN_OPTIONS="detect_leaks=0", **extra)
        return env

    def no_display_env(self, **extra):
        return {k: v for k, v in self.fresh_env(**extra).items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}

    def run_game(self, program, env, cwd):
        """Starts `program` as a file manager does (no terminal, no input) and returns its exit
        code after the page has reported from the app's origin."""
        with self.server.condition:
            self.server.results.clear()
        err = open(os.path.join(self.scratch, "stderr.txt"), "w+")
        self.addCleanup(err.close)
        self.process = subprocess.Popen([program], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err,
                                        start_new_session=True)
        reported = self.server.wait_for(lambda result: "href" in result, 90)
        err.seek(0)
        self.assertTrue(reported, err.read())
        self.assertEqual(reported["href"], "arbora://app/index.html")
        self.reported = reported
        code = self.process.wait(60)
        err.seek(0)
        return code, err.read()

    def test_the_rpm_describes_the_game_and_holds_the_files_of_the_deb(self):
        rpm = self.made(".rpm")
        self.assertEqual(os.path.basename(rpm), "%s-2.0.1~rc.1-1.x86_64.rpm" % NAME)
        info = dict(line.split(":", 1) for line in
                    run_checked(self, ["rpm", "-qip", rpm]).splitlines()
                    if ":" in line and not line.startswith(" "))
        info = {k.strip(): v.strip() for k, v in info.items()}
        for key, value in [("Name", NAME), ("Version", "2.0.1~rc.1"), ("Release", "1"),
                           ("Architecture", "x86_64"), ("License", "MIT"),
                           ("URL", "https://example.org/formats"), ("Summary", "A page that reports and ends")]:
            self.assertEqual(info.get(key), value, key)

        # The same paths with the same permissions; the system's folders the deb lists on the
        # way (/usr, /usr/share/applications, the icon theme's) belong to the system, not to the
        # rpm, and the changelog is Debian's own.
        deb = deb_entries(self.made(".deb"))
        owned = "/usr/lib/" + NAME
        expected = {path: mode for path, mode in deb.items()
                    if (path == owned or path.startswith(owned + "/") or mode[0] != "d")
                    and not path.endswith("/changelog.gz")}
        for path in [owned + "/arbora", "/usr/share/applications/%s.desktop" % NAME,
                     "/usr/share/metainfo/%s.metainfo.xml" % NAME,
                     "/usr/share/icons/hicolor/48x48/apps/%s.png" % NAME,
                     "/usr/share/icons/hicolor/256x256/apps/%s.png" % NAME,
                     "/usr/share/doc/%s/copyright" % NAME]:
            self.assertIn(path, expected)
        self.assertEqual(rpm_entries(rpm), expected)

        requires = run_checked(self, ["rpm", "-qp", "--requires", rpm]).split("\n")
        self.assertIn("libwebkit2gtk-4.1.so.0()(64bit)", requires)
        self.assertIn("libgtk-3.so.0()(64bit)", requires)

    def test_the_rpm_installed_into_a_scratch_root_starts_the_game(self):
        root = os.path.join(self.scratch, "root")
        run_checked(self, ["rpm", "--root", root, "--initdb"])
        run_checked(self, ["rpm", "--root", root, "-i", "--nodeps", self.made(".rpm")])
        self.assertEqual(run_checked(self, ["rpm", "--root", root, "-q", NAME]).strip(),
                         "%s-2.0.1~rc.1-1.x86_64" % NAME)
        installed = os.path.join(root, "usr", "lib", NAME, "arbora")
        code, err = self.run_game(installed, self.fresh_env(), self.scratch)
        self.assertEqual(code, 0, err)

    def test_the_single_file_starts_the_game_from_a_read_only_folder_and_leaves_nothing(self):
        games = os.path.join(self.scratch, "Downloads")
        os.makedirs(games)
        single = os.path.join(games, NAME + ".run")
        shutil.copy2(self.made(".run"), single)
        self.assertTrue(os.access(single, os.X_OK))
        # Root ignores permissions; a read-only mount holds for root too.
        subprocess.run(["mount", "--bind", games, games], check=True)
        # Lazily: a web process of the game may still be leaving the folder.
        self.addCleanup(subprocess.run, ["umount", "--lazy", games], check=True)
        subprocess.run(["mount", "-o", "remount,ro,bind", games], check=True)
        self.assertFalse(os.access(games, os.W_OK))

        tmp = os.path.join(self.scratch, "tmp")
        cache = os.path.join(self.scratch, "cache")
        os.makedirs(tmp)
        env = self.fresh_env(TMPDIR=tmp, XDG_CACHE_HOME=cache)
        code, err = self.run_game(single, env, games)
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(games), [NAME + ".run"])
        self.assertEqual(os.listdir(tmp), [])
        name, members = single_file_payload(single)
        self.assertEqual(os.listdir(os.path.join(cache, "arbora-apps")), [name])
        self.assertRegex(name, "^%s-[0-9a-f]{16}$" % NAME)
        self.assertIn("./www/assets.dat", members)
        program = os.path.join(cache, "arbora-apps", name, "arbora")
        unpacked = os.stat(program).st_ino

        # The second start runs what the first unpacked.
        code, err = self.run_game(single, env, games)
        self.assertEqual(code, 0, err)
        self.assertEqual(os.stat(program).st_ino, unpacked)
        self.assertEqual(os.listdir(os.path.join(cache, "arbora-apps")), [name])

    def test_the_single_file_starts_the_game_from_a_cache_folder_whose_name_is_not_utf8(self):
        # A cache folder named in an old encoding ("cache-\xe9" in Latin-1).
        cache = os.path.join(self.scratch, os.fsdecode(b"cache-\xe9"))
        code, err = self.run_game(self.made(".run"), self.fresh_env(XDG_CACHE_HOME=cache),
                                  self.scratch)
        self.assertEqual(code, 0, err)
        self.assertTrue(self.reported["api"], err)
        self.assertNotIn("CRITICAL", err)
        [name] = os.listdir(os.path.join(cache, "arbora-apps"))
        self.assertTrue(os.path.exists(os.path.join(cache, "arbora-apps", name, "arbora")))

    def test_the_single_file_passes_the_games_exit_code_and_message_through(self):
        cache = os.path.join(self.scratch, "cache")
        no_display = self.no_display_env(XDG_CACHE_HOME=cache)
        single = subprocess.run([self.made(".run")], env=no_display, capture_output=True,
                                text=True, timeout=120)
        unpacked = os.path.join(self.out, NAME, "arbora")
        direct = subprocess.run([unpacked], env=no_display, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(direct.returncode, 1, direct.stderr)
        self.assertEqual((single.returncode, single.stderr), (direct.returncode, direct.stderr))

    def test_a_damaged_single_file_says_so_and_unpacks_nothing(self):
        damaged = os.path.join(self.scratch, "damaged.run")
        with open(self.made(".run"), "rb") as f:
            data = f.read()
        name, offset, size, magic = TRAILER.unpack(data[-TRAILER.size:])
        # The archive cut in its middle, the trailer made to match.
        cut = data[:offset + size // 2] + TRAILER.pack(name, offset, size // 2, magic)
        with open(damaged, "wb") as f:
            f.write(cut)
        os.chmod(damaged, 0o755)
        cache = os.path.join(self.scratch, "cache")
        run = subprocess.run([damaged], env=self.no_display_env(XDG_CACHE_HOME=cache),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 127)
        self.assertIn("this file is damaged", run.stderr)
        self.assertEqual(os.listdir(os.path.join(cache, "arbora-apps")), [])

    def test_no_bit_flip_of_the_single_file_is_ever_unpacked(self):
        with open(self.made(".run"), "rb") as f:
            data = f.read()
        _, offset, size, _ = TRAILER.unpack(data[-TRAILER.size:])
        # gzip's time and flags, the compressed files, its check and length, and the trailer.
        spots = [offset + 4, offset + 9] + [offset + size * k // 20 for k in range(1, 20)] + \
            [offset + size - 6, offset + size - 2, len(data) - TRAILER.size + 70]
        # From a terminal: the words on stderr (the window is looked at below).
        env = self.no_display_env()
        for spot in spots:
            with self.subTest(byte=spot):
                damaged = os.path.join(self.scratch, "damaged.run")
                flipped = bytearray(data)
                flipped[spot] ^= 1 << (spot % 8)
                with open(damaged, "wb") as f:
                    f.write(flipped)
                os.chmod(damaged, 0o755)
                cache = os.path.join(self.scratch, "cache-%d" % spot)
                env["XDG_CACHE_HOME"] = cache
                run = subprocess.run([damaged], env=env, capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, 127, run.stderr)
                self.assertIn("damaged", run.stderr)
                apps = os.path.join(cache, "arbora-apps")
                self.assertEqual(os.listdir(apps) if os.path.isdir(apps) else [], [])

    def test_a_damaged_single_file_started_from_a_file_manager_says_so_in_a_window(self):
        damaged = os.path.join(self.scratch, "damaged.run")
        with open(self.made(".run"), "rb") as f:
            flipped = bytearray(f.read())
        _, offset, size, _ = TRAILER.unpack(bytes(flipped[-TRAILER.size:]))
        flipped[offset + size // 2] ^= 0x10
        with open(damaged, "wb") as f:
            f.write(flipped)
        os.chmod(damaged, 0o755)
        err = open(os.path.join(self.scratch, "stderr.txt"), "w+")
        self.addCleanup(err.close)
        self.process = subprocess.Popen([damaged], env=self.fresh_env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err,
                                        start_new_session=True)
        # The message program is the starter's child, in its session.
        self.addCleanup(subprocess.run, ["pkill", "-s", str(self.process.pid)], check=False)

        def shown():
            if self.process.poll() is not None:
                return "ended"
            return self.display.window_ids("^This game cannot start$") or None
        state = wait_until(shown, 60, interval=0.25)
        err.seek(0)
        said = err.read()
        self.assertNotIn(state, (None, "ended"), said)
        self.assertIn("this file is damaged", said)

    def test_each_damage_to_the_unpacked_game_is_repaired_at_the_next_start(self):
        cache = os.path.join(self.scratch, "cache")
        env = self.fresh_env(XDG_CACHE_HOME=cache)
        code, err = self.run_game(self.made(".run"), env, self.scratch)
        self.assertEqual(code, 0, err)
        name, members = single_file_payload(self.made(".run"))
        game = os.path.join(cache, "arbora-apps", name)
        pristine = os.path.join(self.scratch, "pristine")
        shutil.copytree(game, pristine, symlinks=True)
        [module] = [m[2:] for m in members if m.endswith(".so")][:1]

        def garble(path):
            with open(path, "r+b") as f:
                f.seek(os.path.getsize(path) // 2)
                f.write(b"\xff\xfe")

        damages = [
            ("the program deleted", "arbora", lambda p: os.remove(p)),
            ("the bundle deleted", "www/assets.dat", lambda p: os.remove(p)),
            ("the bundle changed in place", "www/assets.dat", garble),
            ("a module cut short", module, lambda p: os.truncate(p, os.path.getsize(p) // 2)),
            ("package.json garbled", "package.json", garble),
        ]
        for what, path, damage in damages:
            with self.subTest(what):
                damage(os.path.join(game, path))
                code, err = self.run_game(self.made(".run"), env, self.scratch)
                self.assertEqual(code, 0, err)
                self.assertTrue(self.reported["api"], err)
                self.assertIn("unpacked again", err)
                with open(os.path.join(pristine, path), "rb") as a, \
                        open(os.path.join(game, path), "rb") as b:
                    self.assertEqual(a.read(), b.read())
                self.assertEqual(os.listdir(os.path.join(cache, "arbora-apps")), [name])

    def test_a_cache_where_programs_cannot_run_or_without_room_says_so(self):
        cases = [("noexec", "noexec", "mounted noexec"),
                 ("full", "size=1m", "no space left")]
        for folder, options, words in cases:
            with self.subTest(folder):
                disk = os.path.join(self.scratch, folder)
                os.makedirs(disk)
                subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", disk], check=True)
                self.addCleanup(subprocess.run, ["umount", "--lazy", disk], check=True)
                env = self.no_display_env(XDG_CACHE_HOME=os.path.join(disk, "cache"))
                run = subprocess.run([self.made(".run")], env=env, capture_output=True,
                                     text=True, timeout=60)
                self.assertEqual(run.returncode, 127, run.stderr)
                self.assertIn(words, run.stderr)
                self.assertIn("XDG_CACHE_HOME", run.stderr)
                # The folder it names is there for the player to look at.
                named = run.stderr.split("arbora: ", 1)[1].split(" ")
                self.assertTrue(any(os.path.isdir(word) for word in named), run.stderr)
                apps = os.path.join(disk, "cache", "arbora-apps")
                leftovers = os.listdir(apps) if os.path.isdir(apps) else []
                self.assertEqual(leftovers, [])


@unittest.skipUnless(tools_ready(), "arbora or rpmbuild missing")
class FixedFormats(unittest.TestCase):
    def test_the_fixed_runtime_travels_in_the_rpm_and_the_single_file(self):
        root = tempfile.mkdtemp(prefix="arbora-formats-fixed-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        prefix = os.path.join(root, "prefix")
        for component in ("runtime", "tools"):
            run_checked(self, ["cmake", "--install", BUILD_DIR, "--prefix", prefix,
                               "--component", component])
        web = os.path.join(root, "web")
        os.makedirs(web)
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<!doctype html><title>Fixed</title>")
        package = os.path.join(root, "package.json")
        with open(package, "w") as f:
            json.dump({"name": "fixed-game", "version": "1.0.0",
                       "settings": {"distribution-mode": "fixed"}}, f)
        out = os.path.join(root, "out")
        run_checked(self, [os.path.join(prefix, "bin", "arbora-pack"), "export", "--format",
                           "rpm,single", web, package, out])
        self.assertEqual(sorted(os.listdir(out)),
                         ["fixed-game", "fixed-game-1.0.0-1.x86_64.rpm", "fixed-game.run"])

        files = rpm_entries(os.path.join(out, "fixed-game-1.0.0-1.x86_64.rpm"))
        engine = "/usr/lib/fixed-game/webview2/lib/libwebkit2gtk-4.1.so.0"
        self.assertTrue(any(path.startswith(engine) for path in files), sorted(files)[:20])
        # What the package ships it does not ask of the system.
        requires = run_checked(self, ["rpm", "-qp", "--requires",
                                      os.path.join(out, "fixed-game-1.0.0-1.x86_64.rpm")])
        self.assertNotIn("libwebkit2gtk", requires)
        self.assertIn("libgtk-3.so.0()(64bit)", requires)

        _, members = single_file_payload(os.path.join(out, "fixed-game.run"))
        self.assertTrue(any(m.startswith("./webview2/lib/libwebkit2gtk-4.1.so.0")
                            for m in members), members[:20])


if __name__ == "__main__":
    unittest.main()
