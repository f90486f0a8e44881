"""Shipping a game: the window icon from the bundle, the installed runtime folder running an app
put beside it, and the exported demo unpacked in a fresh folder with a fresh HOME, started
through its desktop entry."""

import json
import os
import shlex
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest

from arbora_e2e import (BUILD_DIR, DEMO, DEMO_HEADER, PACK, PROGRAM, DisplayTestCase,
                        demo_package, demo_web, export_demo, stop_process, wait_until,
                        write_soundless_alsa_config)

ECHO_PLUGIN = os.environ.get("ARBORA_ECHO_PLUGIN", "")
RED = 0xFFFF0000


def window_icon(display, window):
    """_NET_WM_ICON as a list of (width, height, first ARGB pixel)."""
    # The explicit format prints plain numbers instead of xprop's picture of the icon.
    out = subprocess.run(["xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c",
                          " = $0+\n", "_NET_WM_ICON"], env=display.env(), capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return []
    values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",") if v.strip()]
    icons = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons.append((width, height, values[2] if width * height else None))
        values = values[2 + width * height:]
    return icons


def menu_icon(display, entry, size, data_dirs, scratch):
    """What a desktop's menu shows for a desktop entry: GLib's GDesktopAppInfo for an entry id
    (which needs its Exec program installed) or the Icon of an entry file, looked up in GTK's
    icon theme over `data_dirs`. Returns the icon file found and whether its pixels at `size`
    are the demo icon's."""
    script = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk, GdkPixbuf
entry, size, source = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if entry.startswith("/"):
    keys = GLib.KeyFile()
    keys.load_from_file(entry, GLib.KeyFileFlags.NONE)
    icon = Gio.ThemedIcon.new(keys.get_string("Desktop Entry", "Icon"))
else:
    icon = Gio.DesktopAppInfo.new(entry).get_icon()
found = Gtk.IconTheme.get_default().lookup_by_gicon(icon, size, 0)
print(found.get_filename())
print(found.load_icon().get_pixels() == GdkPixbuf.Pixbuf.new_from_file(source).get_pixels())
"""
    # python3-gi belongs to the system's Python.
    run = subprocess.run(["/usr/bin/python3", "-c", script, entry, str(size),
                          os.path.join(DEMO, "www", "icon.png")],
                         env=dict(display.env(), XDG_DATA_DIRS=data_dirs,
                                  XDG_DATA_HOME=os.path.join(scratch, "no-data")),
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    return run.stdout.split("\n")[:2]


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and PACK and os.path.exists(PACK),
                     "arbora or arbora-pack not built")
class IconFromTheBundle(DisplayTestCase):
    def test_the_window_shows_the_icon_packed_in_the_bundle(self):
        app = self.make_app(PROGRAM)
        app.package(name="e2e-icon", window={"title": "Icon page", "icon": "www/img/icon.png"})
        web = os.path.join(app.root, "web")
        os.makedirs(os.path.join(web, "img"))
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<!doctype html><title>Icon page</title>")
        subprocess.run(["convert", "-size", "16x16", "xc:rgb(255,0,0)",
                        os.path.join(web, "img", "icon.png")], check=True)
        subprocess.run([PACK, "pack", web, os.path.join(app.folder, "www", "assets.dat")],
                       check=True, capture_output=True)
        self.assertFalse(os.path.exists(os.path.join(app.folder, "www", "img")))
        app.start(self.display)
        windows = wait_until(lambda: self.display.window_ids("^Icon page$"), 30)
        self.assertTrue(windows, app.output())
        self.assertIn((16, 16, RED), window_icon(self.display, windows[0]))


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and BUILD_DIR, "arbora not built")
class InstalledRuntime(DisplayTestCase):
    def test_the_installed_folder_runs_the_app_put_beside_it(self):
        root = tempfile.mkdtemp(prefix="arbora-install-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        prefix = os.path.join(root, "prefix")
        run = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix,
                              "--component", "runtime"], capture_output=True, text=True,
                             timeout=300)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        [folder] = [os.path.join(prefix, d, "arbora") for d in ("lib", "lib64")
                    if os.path.isdir(os.path.join(prefix, d, "arbora"))]
        with open(os.path.join(folder, "package.json"), "w") as f:
            json.dump({"name": "e2e-installed", "window": {"title": "Installed page"}}, f)
        os.makedirs(os.path.join(folder, "www"))
        with open(os.path.join(folder, "www", "index.html"), "w") as f:
            f.write("<!doctype html><title>Installed page</title>"
                    "<body style='margin:0;background:#f00'></body>")
        home = os.path.join(root, "home")
        os.makedirs(home)
        env = dict(self.display.env(), HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   ASAN_OPTIONS="detect_leaks=0")
        with open(os.path.join(root, "stderr.txt"), "w+") as err:
            process = subprocess.Popen([os.path.join(folder, "arbora")], cwd=root, env=env,
                                       stdout=subprocess.DEVNULL, stderr=err)
            self.addCleanup(stop_process, process)
            windows = wait_until(lambda: self.display.window_ids("^Installed page$"), 60)
            err.seek(0)
            self.assertTrue(windows, err.read())
            shot = os.path.join(root, "shot.png")
            self.assertTrue(wait_until(lambda: self.display.pixel(
                self.display.screenshot(shot, windows[0]), 5, 5) == (255, 0, 0), 20))


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and BUILD_DIR and ECHO_PLUGIN
                     and os.path.exists(ECHO_PLUGIN), "arbora or the echo plug-in not built")
class ExportedDemo(DisplayTestCase):
    def setUp(self):
        super().setUp()
        self.root = tempfile.mkdtemp(prefix="arbora-export-")
        self.process = None

    def tearDown(self):
        stop_process(self.process)
        shutil.rmtree(self.root, ignore_errors=True)
        super().tearDown()

    def run_checked(self, args, env=None):
        run = subprocess.run(args, capture_output=True, text=True, timeout=300, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run

    def export_demo(self, package=None, extra=()):
        """The demo exported with its plug-in by the installed tools (see export_demo)."""
        return export_demo(self, self.root, package or os.path.join(DEMO, "package.json"),
                           [*extra, "--plugin", ECHO_PLUGIN])

    def start_from_entry(self, entry_path, env):
        """Starts the Exec line of a desktop entry; returns the shown demo window."""
        with open(entry_path) as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        err = open(os.path.join(self.root, "stderr.txt"), "w+")
        self.addCleanup(err.close)
        self.process = subprocess.Popen(shlex.split(entry["Exec"]), cwd=entry["Path"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=err)
        windows = wait_until(lambda: self.display.window_ids("^Arbora demo$"), 60)
        err.seek(0)
        self.assertTrue(windows, err.read())
        shot = os.path.join(self.root, "demo.png")
        self.assertTrue(wait_until(lambda: self.display.pixel(
            self.display.screenshot(shot, windows[0]), 5, 5) == DEMO_HEADER, 20))
        self.assertIsNone(self.process.poll())
        return entry

    def fresh_home(self):
        home = os.path.join(self.root, "fresh", "home")
        os.makedirs(home)
        write_soundless_alsa_config(home)
        env = {k: v for k, v in self.display.env().items() if not k.startswith("XDG_")}
        env.update(HOME=home, ASAN_OPTIONS="detect_leaks=0")
        return home, env

    def test_the_exported_archive_unpacked_elsewhere_starts_from_its_desktop_entry(self):
        [archive] = self.export_demo()
        self.assertEqual(os.path.basename(archive), "arbora-demo.tar.gz")
        games = os.path.join(self.root, "fresh", "Games")
        os.makedirs(games)
        with tarfile.open(archive) as tar:
            tar.extractall(games)
        folder = os.path.join(games, "arbora-demo")
        self.assertEqual(sorted(os.listdir(folder)), sorted([
            "README.txt", "Trellis.so", "arbora", "arbora-demo.desktop", "arbora-demo.png", "arbora-webext",
            "arbora-main", "arbora-webkit.so", "echo.ext.so", "install-desktop-entry", "package.json",
            "system-needs.txt", "www"]))
        self.assertEqual(os.listdir(os.path.join(folder, "www")), ["assets.dat"])

        home, env = self.fresh_home()
        self.run_checked([os.path.join(folder, "install-desktop-entry")], env=env)
        entry = self.start_from_entry(
            os.path.join(home, ".local/share/applications/arbora-demo.desktop"), env)
        self.assertEqual(entry["Icon"], os.path.join(folder, "arbora-demo.png"))
        self.assertEqual(entry["Path"], folder)
        self.assertTrue(os.path.isdir(os.path.join(home, ".local/share/arbora-demo")))

    def test_an_export_players_could_not_start_is_refused_before_anything_is_written(self):
        """What npm init writes as "main", and an icon that is text under an image's name,
        each stop the export with the file named; a good export says what it packed."""
        web = demo_web(self.root)
        os.makedirs(os.path.join(web, "node_modules", "lib"))
        with open(os.path.join(web, "node_modules", "lib", "index.js"), "w") as f:
            f.write("module.exports = {};\n")
        with open(os.path.join(web, ".arboraignore"), "w") as f:
            f.write("# installed packages\nnode_modules/\n")
        with open(os.path.join(DEMO, "package.json")) as f:
            package = json.load(f)
        out = os.path.join(self.root, "out")

        def export(changes, icon_bytes=None):
            path = os.path.join(self.root, "package.json")
            with open(path, "w") as f:
                json.dump(dict(package, **changes), f)
            if icon_bytes is not None:
                with open(os.path.join(web, "icon.png"), "wb") as f:
                    f.write(icon_bytes)
            return subprocess.run([PACK, "export", "--no-archive", "--runtime",
                                   os.path.dirname(PROGRAM), web, path, out],
                                  capture_output=True, text=True, timeout=120)

        run = export({"main": "index.js"})
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn('the start page "index.js"', run.stderr)
        self.assertIn('players would see "File not found"', run.stderr)
        self.assertFalse(os.path.exists(out))

        with open(os.path.join(DEMO, "www", "icon.png"), "rb") as f:
            icon = f.read()
        run = export({}, b"an icon, in words")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn(os.path.join(web, "icon.png") + ": window.icon is not a PNG, JPEG, GIF, "
                      "BMP or ICO image", run.stderr)
        self.assertFalse(os.path.exists(out))

        run = export({}, icon)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("left out 1 hidden (--include-hidden packs them): .arboraignore\n", run.stdout)
        self.assertIn("left out 1 by pattern: node_modules/ (node_modules/)\n", run.stdout)
        listing = subprocess.run([PACK, "list", os.path.join(out, package["name"], "www",
                                                            "assets.dat")],
                                 capture_output=True, text=True, check=True).stdout
        self.assertNotIn("node_modules", listing)
        self.assertIn("\tindex.html\n", listing)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"),
                         "installing a package needs root and apt-get")
    def test_the_debian_package_installs_with_apt_and_its_entry_starts_the_game(self):
        name = "arbora-e2e-%d" % os.getpid()
        package_path = demo_package(self.root, {"name": name, "version": "1.2.3"})
        made = self.export_demo(package_path, ["--deb", "--no-archive"])
        self.assertEqual([os.path.basename(path) for path in made],
                         ["%s_1.2.3_%s.deb" % (name, subprocess.run(
                             ["dpkg", "--print-architecture"], capture_output=True,
                             text=True).stdout.strip())])
        apt_env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        apt = ["apt-get", "-y", "-o", "DPkg::Lock::Timeout=300"]
        self.addCleanup(subprocess.run, apt + ["purge", name], env=apt_env, capture_output=True)
        self.run_checked(apt + ["install", made[0]], env=apt_env)
        depends = subprocess.run(["dpkg-query", "-W", "-f", "${Depends}", name],
                                 capture_output=True, text=True).stdout
        self.assertIn("libwebkit2gtk-4.1-0", depends)

        # The desktop finds the installed entry by its id, and the game's icon through it.
        self.assertEqual(
            menu_icon(self.display, name + ".desktop", 64, "/usr/share", self.root),
            ["/usr/share/icons/hicolor/64x64/apps/%s.png" % name, "True"])

        _, env = self.fresh_home()
        entry = self.start_from_entry("/usr/share/applications/%s.desktop" % name, env)
        self.assertEqual(entry["Exec"], '"/usr/lib/%s/arbora"' % name)

    @unittest.skipUnless(shutil.which("lintian"), "lintian not installed")
    def test_an_export_from_the_build_folder_ships_only_what_players_run(self):
        """The build's output folder also holds the tools, the download module and test
        programs: the package gets the player's files alone, so no download library in its
        Depends, and lintian finds no error and no executable library."""
        build_bin = os.path.dirname(PROGRAM)
        self.assertTrue(os.path.exists(os.path.join(build_bin, "arbora-download.so")))
        self.assertTrue(os.path.exists(os.path.join(build_bin, "arbora-pack")))
        package_path = demo_package(self.root, {
            "name": "org.example.arbora_build", "version": "1.2.3",
            "description": "Demo of web pages played as a desktop game",
            "author": "Arbora Developers <dev@arbora.example.org>", "license": "MIT",
            "export": {"long-description": "The demo, exported from a build folder."}})
        [deb] = self.export_demo(package_path,
                                 ["--runtime", build_bin, "--deb", "--no-archive"])

        folder = "./usr/lib/org.example.arbora_build/"
        listing = self.run_checked(["dpkg-deb", "-c", deb]).stdout.splitlines()
        shipped = {line.split()[-1][len(folder):].split("/")[0]: line.split()[0]
                   for line in listing if line.split()[-1].startswith(folder)}
        shipped.pop("", None)
        self.assertEqual(sorted(name for name in shipped
                                if not name.endswith((".desktop", ".png"))),
                         ["README.txt", "Trellis.so", "arbora", "arbora-main", "arbora-webext",
                          "arbora-webkit.so", "echo.ext.so", "install-desktop-entry",
                          "package.json", "system-needs.txt", "www"])
        for library in ("Trellis.so", "arbora-webkit.so", "echo.ext.so"):
            self.assertEqual(shipped[library], "-rw-r--r--", library)

        depends = self.run_checked(["dpkg-deb", "-f", deb, "Depends"]).stdout
        self.assertIn("libwebkit2gtk-4.1-0", depends)
        for library in ("libcurl", "libssl"):
            self.assertNotIn(library, depends)

        lintian = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True,
                                 text=True, timeout=600)
        self.assertEqual(lintian.returncode, 0, lintian.stdout + lintian.stderr)
        self.assertNotIn("E: ", lintian.stdout)
        self.assertNotIn("shared-library-is-executable", lintian.stdout)

    @unittest.skipUnless(all(shutil.which(tool) for tool in (
        "lintian", "desktop-file-validate", "appstreamcli", "readelf")),
        "lintian, desktop-file-utils, appstream or binutils not installed")
    def test_the_debian_package_passes_the_distributions_checks_and_its_menu_shows_the_icon(self):
        app_id = "org.example.arbora_e2e"
        package_path = demo_package(self.root, {
            "name": app_id, "version": "1.2.3",
            "description": "Demo of web pages played as a desktop game",
            "author": "Arbora Developers <dev@arbora.example.org> (https://arbora.example.org)",
            "homepage": "https://arbora.example.org/demo", "license": "MIT",
            "keywords": ["demo", "web;game"],
            "export": {"long-description": "The demo shows a page served from its bundle, a "
                       "plug-in answering the page, and media, all in one window.\n\nTry it "
                       "first.", "categories": ["Game", "ArcadeGame"],
                       "prefers-non-default-gpu": True}})
        [deb] = self.export_demo(package_path, ["--deb", "--no-archive"])

        lintian = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True,
                                 text=True, timeout=600)
        self.assertEqual(lintian.returncode, 0, lintian.stdout + lintian.stderr)
        self.assertNotIn("E: ", lintian.stdout)

        tree = os.path.join(self.root, "tree")
        self.run_checked(["dpkg", "-x", deb, tree])
        share = os.path.join(tree, "usr", "share")
        entry = os.path.join(share, "applications", app_id + ".desktop")
        check = self.run_checked(["desktop-file-validate", entry])
        self.assertEqual(check.stdout, "")
        self.run_checked(["appstreamcli", "validate", "--no-net",
                          os.path.join(share, "metainfo", app_id + ".metainfo.xml")])
        for size in (48, 64, 128, 256):
            icon = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                app_id + ".png")
            with open(icon, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", icon)
            self.assertEqual(struct.unpack(">II", header[16:24]), (size, size), icon)

        # The icon the entry names is found by name in the icon theme, and at the source's own
        # size its pixels are the game's.
        self.assertEqual(
            menu_icon(self.display, entry, 64, share + ":/usr/share", self.root),
            [os.path.join(share, "icons", "hicolor", "64x64", "apps", app_id + ".png"), "True"])

        # Players get release binaries: no symbol tables or debug sections, plug-ins too.
        folder = os.path.join(tree, "usr", "lib", app_id)
        size = 0
        for parent, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(parent, name)
                size += os.path.getsize(path)
                with open(path, "rb") as f:
                    if f.read(4) != b"\x7fELF":
                        continue
                sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True,
                                          text=True).stdout
                self.assertNotIn(".symtab", sections, path)
                self.assertNotIn(".debug_", sections, path)
        self.assertLess(size, 5 * 1024 * 1024)

if __name__ == "__main__":
    unittest.main()
