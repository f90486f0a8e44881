"""A stand-in PackageKit on a private D-Bus bus: the system daemon's transactions or a software
centre's session interface Modify2, answering the way the scenario says and logging every call
(one JSON line each) so a test can check what it was asked.

    standin_packagekit.py --role system|session --scenario NAME --log FILE [--on-install CMD]

It prints "ready" once its name is owned."""

import argparse
import json
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.PackageKit"
PATH = "/org/freedesktop/PackageKit"
TRANSACTION = "org.freedesktop.PackageKit.Transaction"
PROPERTIES = "org.freedesktop.DBus.Properties"
INFO_INSTALLED, INFO_AVAILABLE = 1, 2
EXIT_SUCCESS, EXIT_FAILED = 1, 2
ERROR_NO_NETWORK, ERROR_NOT_AUTHORIZED = 2, 48

args = None


def log(*call):
    with open(args.log, "a") as f:
        f.write(json.dumps([str(part) if isinstance(part, dbus.String) else part
                            for part in call]) + "\n")


class Transaction(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method(TRANSACTION, in_signature="as")
    def SetHints(self, hints):
        log("SetHints", self.path, [str(h) for h in hints])

    @dbus.service.method(TRANSACTION, in_signature="tas")
    def Resolve(self, filter_bits, names):
        log("Resolve", self.path, int(filter_bits), [str(n) for n in names])
        GLib.idle_add(self.resolved, [str(n) for n in names])

    def resolved(self, names):
        for name in names:
            if args.scenario == "unknown-package":
                continue
            if args.scenario == "already-installed":
                self.Package(INFO_INSTALLED, f"{name};2.50.4-1;amd64;installed", "engine")
                continue
            self.Package(INFO_AVAILABLE, f"{name};2.50.4-1;amd64;debian", "engine")
        self.Finished(EXIT_SUCCESS, 5)

    @dbus.service.method(TRANSACTION, in_signature="tas")
    def InstallPackages(self, flags, ids):
        log("InstallPackages", self.path, int(flags), [str(i) for i in ids])
        GLib.idle_add(self.installing, [str(i) for i in ids])

    def installing(self, ids):
        if args.scenario == "decline":
            self.ErrorCode(ERROR_NOT_AUTHORIZED, "Failed to obtain authentication.")
            self.Finished(EXIT_FAILED, 3)
            return
        for percent in (0, 25, 101):
            self.PropertiesChanged(TRANSACTION, {"Percentage": dbus.UInt32(percent)}, [])
        self.ItemProgress(ids[0], 9, 60)
        if args.scenario == "fail":
            self.ErrorCode(ERROR_NO_NETWORK, "Cannot download packages whilst offline")
            self.Finished(EXIT_FAILED, 7)
            return
        if args.on_install:
            subprocess.run(args.on_install, shell=True, check=True)
        self.PropertiesChanged(TRANSACTION, {"Percentage": dbus.UInt32(100)}, [])
        self.Finished(EXIT_SUCCESS, 7)

    @dbus.service.signal(TRANSACTION, signature="uss")
    def Package(self, info, package_id, summary):
        pass

    @dbus.service.signal(TRANSACTION, signature="suu")
    def ItemProgress(self, package_id, status, percentage):
        pass

    @dbus.service.signal(TRANSACTION, signature="us")
    def ErrorCode(self, code, details):
        pass

    @dbus.service.signal(TRANSACTION, signature="uu")
    def Finished(self, exit_code, runtime):
        pass

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Daemon(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.count = 0
        self.transactions = []

    @dbus.service.method("org.freedesktop.PackageKit", out_signature="o")
    def CreateTransaction(self):
        self.count += 1
        path = f"/{self.count}_standin"
        self.transactions.append(Transaction(self.bus, path))
        log("CreateTransaction", path)
        return dbus.ObjectPath(path)


class ModifyError(dbus.DBusException):
    def __init__(self, name, message):
        super().__init__(message)
        self._dbus_error_name = name


class SessionModify(dbus.service.Object):
    @dbus.service.method("org.freedesktop.PackageKit.Modify2", in_signature="assa{sv}")
    def InstallPackageNames(self, names, interaction, platform_data):
        log("InstallPackageNames", [str(n) for n in names], str(interaction))
        if args.scenario == "decline":
            raise ModifyError("org.freedesktop.Packagekit.Modify2.Cancelled",
                              "The user cancelled the installation")
        if args.scenario == "fail":
            raise ModifyError("org.freedesktop.Packagekit.Modify2.Failed",
                              "The package could not be installed")
        if args.on_install:
            subprocess.run(args.on_install, shell=True, check=True)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--role", choices=["system", "session"], required=True)
    parser.add_argument("--scenario", default="ok")
    parser.add_argument("--log", required=True)
    parser.add_argument("--on-install", help="a shell command run when an install succeeds")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    objects = [Daemon(bus) if args.role == "system" else SessionModify(bus, PATH)]
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, objects


if __name__ == "__main__":
    sys.exit(main())
