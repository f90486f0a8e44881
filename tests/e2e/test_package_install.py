"""The exported Debian package on a player's machine that lacks what only the download path
needs: in a throwaway copy of this system (an overlay in a private mount namespace) libcurl4 is
purged, the package is installed with apt-get, and the game starts from its menu entry."""

import os
import shutil
import subprocess
import tempfile
import unittest

from arbora_e2e import (BUILD_DIR, DEMO_HEADER, PACK, PROGRAM, DisplayTestCase, demo_package,
                        export_demo, stop_process, wait_until)

# Runs as root in its own mount namespace: everything it changes lands in a tmpfs that goes
# with the namespace. Arguments: work folder, package file, package name.
MACHINE_SCRIPT = r"""
set -euo pipefail
work=$1 deb=$2 name=$3
layer=$work/layer merged=$work/layer/merged
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work" "$merged"
mount -t overlay overlay -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/work" "$merged"
for dir in proc sys dev; do mount --rbind "/$dir" "$merged/$dir"; done
mount --bind /tmp "$merged/tmp"
rm -f "$merged/var/lib/man-db/auto-update"
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
DEBIAN_FRONTEND=noninteractive chroot "$merged" "${apt[@]}" purge libcurl4
if chroot "$merged" ldconfig -p | grep -q 'libcurl\.so\.4'; then
  echo "libcurl.so.4 is still there" >&2
  exit 3
fi
DEBIAN_FRONTEND=noninteractive chroot "$merged" "${apt[@]}" install "$deb"
entry=$merged/usr/share/applications/$name.desktop
command=$(sed -n 's/^Exec=//p' "$entry")
folder=$(sed -n 's/^Path=//p' "$entry")
echo "installed; starting $command in $folder"
cd "$merged$folder"
exec chroot "$merged" sh -c "cd '$folder' && exec $command"
"""


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM) and PACK and BUILD_DIR,
                     "arbora not built")
@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get") and shutil.which("unshare"),
                     "a throwaway machine needs root, apt-get and unshare")
class DebianPackageWithoutDownloadLibraries(DisplayTestCase):
    def setUp(self):
        super().setUp()
        self.root = tempfile.mkdtemp(prefix="arbora-machine-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def run_checked(self, args, **kwargs):
        run = subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run

    def export_package(self, name):
        package = demo_package(self.root, {"name": name, "version": "2.0.0"})
        [deb] = export_demo(self, self.root, package, ["--deb", "--no-archive"])
        return deb

    def test_installs_with_apt_and_starts_from_its_menu_entry(self):
        name = "arbora-nocurl-%d" % os.getpid()
        deb = self.export_package(name)
        depends = self.run_checked(["dpkg-deb", "-f", deb, "Depends"]).stdout
        self.assertNotIn("libcurl", depends)

        work = os.path.join(self.root, "machine")
        os.makedirs(os.path.join(work, "layer"))
        script = os.path.join(work, "machine.sh")
        with open(script, "w") as f:
            f.write(MACHINE_SCRIPT)
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        env = {k: v for k, v in self.display.env().items() if not k.startswith("XDG_")}
        env.update(HOME=home, ASAN_OPTIONS="detect_leaks=0")
        log_path = os.path.join(work, "log.txt")
        with open(log_path, "w+") as log:
            process = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "bash", script, work, deb,
                 name], env=env, stdout=log, stderr=subprocess.STDOUT)
            self.addCleanup(stop_process, process)

            def output():
                log.seek(0)
                return log.read()

            # Purging and installing take a while; a script that stopped ends the wait.
            wait_until(lambda: process.poll() is not None
                       or self.display.window_ids("^Arbora demo$"), 240)
            self.assertIsNone(process.poll(), output())
            windows = self.display.window_ids("^Arbora demo$")
            self.assertTrue(windows, output())
            shot = os.path.join(self.root, "shot.png")
            self.assertTrue(wait_until(lambda: self.display.pixel(
                self.display.screenshot(shot, windows[0]), 5, 5) == DEMO_HEADER, 30), output())
            self.assertIsNone(process.poll(), output())
            self.assertIn("Removing libcurl4", output())


if __name__ == "__main__":
    unittest.main()
