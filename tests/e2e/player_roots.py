"""Players' machines for end-to-end tests: minimal Debian roots made with mmdebstrap from
Debian's packages, holding only what a desktop has, and a player (an unprivileged user) who
starts a game inside one, in a private mount namespace, on the test's Xvfb.

Roots are cached in ARBORA_TEST_ROOTS (default /var/cache/arbora-test-roots), one folder per
release and package list, made once (a few minutes each, mostly downloading) and reused."""

import fcntl
import hashlib
import os
import pwd
import shlex
import shutil
import subprocess
import tempfile

ROOTS = os.environ.get("ARBORA_TEST_ROOTS", "/var/cache/arbora-test-roots")
PLAYER = "arbora-player"

# X11 client libraries, GTK 3, fonts, Mesa's EGL/GL/GLES/GBM and ALSA: nothing of WebKitGTK or
# GStreamer. The 64-bit time transition renamed two of them after Debian 12.
_DESKTOP = ["libgl1-mesa-dri", "libegl1", "libgl1", "libgles2", "libgbm1", "libegl-mesa0",
            "fonts-dejavu-core"]
DESKTOP = {
    "bullseye": ["libgtk-3-0", "libasound2", *_DESKTOP],
    "bookworm": ["libgtk-3-0", "libasound2", *_DESKTOP],
    "trixie": ["libgtk-3-0t64", "libasound2t64", *_DESKTOP],
    "sid": ["libgtk-3-0t64", "libasound2t64", *_DESKTOP],
}

CAN_MAKE_ROOTS = (os.geteuid() == 0 and all(shutil.which(tool) for tool in
                                            ("mmdebstrap", "bwrap", "setpriv", "unshare",
                                             "useradd")))


def root(release, packages=None):
    """The cached root of `release` with `packages` (the desktop's by default), made when
    missing. Concurrent callers wait for the one that makes it."""
    packages = sorted(packages or DESKTOP[release])
    key = hashlib.sha256(" ".join([release] + packages).encode()).hexdigest()[:12]
    folder = os.path.join(ROOTS, f"{release}-{key}")
    os.makedirs(ROOTS, exist_ok=True)
    with open(folder + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(folder):
            partial = folder + ".partial"
            shutil.rmtree(partial, ignore_errors=True)
            made = subprocess.run(
                ["mmdebstrap", "--variant=minbase", "--mode=root", "--format=directory",
                 # Unstable's Release file expires within days; a test machine's clock may
                 # be past that.
                 "--aptopt=Acquire::Check-Valid-Until \"false\"",
                 "--include=" + ",".join(packages), release, partial],
                capture_output=True, text=True, timeout=1800)
            if made.returncode != 0:
                shutil.rmtree(partial, ignore_errors=True)
                raise RuntimeError(f"mmdebstrap {release} failed:\n{made.stderr[-3000:]}")
            os.rename(partial, folder)
    return folder


def player():
    """The unprivileged player's uid and gid."""
    try:
        entry = pwd.getpwnam(PLAYER)
    except KeyError:
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", PLAYER],
                       check=True)
        entry = pwd.getpwnam(PLAYER)
    return entry.pw_uid, entry.pw_gid


class Machine:
    """One player's machine made of a cached root: a writable layer over it (for packages
    installed with apt), a home folder kept across starts, and the game folders lent to it."""

    def __init__(self, release, packages=None):
        self.release = release
        self.lower = root(release, packages)
        self.uid, self.gid = player()
        self.work = tempfile.mkdtemp(prefix=f"arbora-{release}-")
        os.chmod(self.work, 0o755)
        for name in ("upper", "overlay-work", "merged"):
            os.makedirs(os.path.join(self.work, name))
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        os.chown(self.home, self.uid, self.gid)
        # The player's line in the root's passwd, for the libraries that look the user up.
        with open(os.path.join(self.lower, "etc/passwd")) as f:
            passwd = f.read()
        self.passwd = os.path.join(self.work, "passwd")
        with open(self.passwd, "w") as f:
            f.write(passwd + f"player:x:{self.uid}:{self.gid}::/home/player:/bin/sh\n")
        os.chmod(self.passwd, 0o644)
        self.lent = []

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def _mounted(self, then):
        """A root shell script: the overlay mounted at merged/, then `then`."""
        w = self.work
        return (f"set -e; mount -t overlay overlay -o lowerdir={shlex.quote(self.lower)},"
                f"upperdir={w}/upper,workdir={w}/overlay-work {w}/merged; {then}")

    def apt_install(self, deb):
        """apt-get install ./<deb> as root inside the machine, from Debian's archive; the lists
        and downloads are cached beside the roots."""
        cache = os.path.join(ROOTS, "apt", self.release)
        for name in ("archives/partial", "lists/partial"):
            os.makedirs(os.path.join(cache, name), exist_ok=True)
        m = f"{self.work}/merged"
        shutil.copy(deb, os.path.join(self.work, "game.deb"))
        script = self._mounted(
            f"mount --bind {cache}/archives {m}/var/cache/apt/archives; "
            f"mount --bind {cache}/lists {m}/var/lib/apt/lists; "
            f"mount --rbind /dev {m}/dev; mount -t proc proc {m}/proc; "
            f"cp {self.work}/game.deb {m}/tmp/game.deb; "
            f"chroot {m} apt-get update -q; "
            f"chroot {m} env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/game.deb; "
            f"rm {m}/tmp/game.deb")
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script],
                              capture_output=True, text=True, timeout=1200)

    def lend(self, folder, at):
        """`folder` of the host appears read-only at `at` in the machine."""
        self.lent.append((folder, at))

    def start(self, command, display, stderr, env=None):
        """Starts `command` (a list) as the player inside the machine: its own mount namespace
        and user namespace (bubblewrap), the host's Xvfb, nothing of the host's system."""
        number = display.name.lstrip(":")
        bwrap = ["bwrap", "--ro-bind", f"{self.work}/merged", "/", "--dev", "/dev",
                 "--proc", "/proc", "--ro-bind", "/sys", "/sys", "--tmpfs", "/tmp",
                 "--tmpfs", "/run",
                 "--ro-bind", f"/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{number}",
                 "--bind", self.home, "/home/player", "--ro-bind", self.passwd, "/etc/passwd",
                 "--perms", "0700", "--dir", "/run/user/player", "--chdir", "/home/player"]
        for folder, at in self.lent:
            bwrap += ["--ro-bind", folder, at]
        player_env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": "/home/player",
                      "DISPLAY": display.name, "LANG": "C.UTF-8", "USER": "player",
                      "XDG_RUNTIME_DIR": "/run/user/player"}
        player_env.update(env or {})
        inner = " ".join(shlex.quote(part) for part in
                         ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}",
                          "--clear-groups", *bwrap, *command])
        # The places things are bound to, made in the writable layer while still root.
        merged = f"{self.work}/merged"
        places = [f"mkdir -p {merged}/home/player"]
        for folder, at in self.lent:
            places.append(f"mkdir -p {shlex.quote(merged + at)}" if os.path.isdir(folder) else
                          f"touch {shlex.quote(merged + at)}")
        return subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             self._mounted("; ".join(places) + "; exec " + inner)],
            env=player_env, stdout=subprocess.DEVNULL, stderr=stderr, cwd="/")


if __name__ == "__main__":
    # Made ahead by the test command, while the builds use the cores: mostly downloads.
    import sys
    if CAN_MAKE_ROOTS:
        for release in sys.argv[1:]:
            print(root(release), flush=True)
