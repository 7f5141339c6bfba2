#!/usr/bin/python3
"""A stand-in for systemd-logind on a private D-Bus bus.

Usage: fake_logind.py BUS_ADDRESS RECORD_FILE

Owns org.freedesktop.login1 on the bus at BUS_ADDRESS, answers the calls the
scheduler makes and appends one line per call to RECORD_FILE. It acts on
nothing. Prints "ready" once the name is owned.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_3142"


class Record:
    def __init__(self, path):
        self.path = path

    def note(self, line):
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(line + "\n")


class Manager(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, MANAGER_PATH)
        self.record = record

    @dbus.service.method(MANAGER, in_signature="b", out_signature="")
    def PowerOff(self, interactive):
        self.record.note("PowerOff interactive=%s" % bool(interactive))

    @dbus.service.method(MANAGER, in_signature="b", out_signature="")
    def Reboot(self, interactive):
        self.record.note("Reboot interactive=%s" % bool(interactive))

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        self.record.note("GetSessionByPID %d" % pid)
        return dbus.ObjectPath(SESSION_PATH)


class Session(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, SESSION_PATH)
        self.record = record

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Terminate(self):
        self.record.note("Terminate " + SESSION_PATH)


def main():
    address, record_path = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    record = Record(record_path)
    objects = [Manager(bus, record), Session(bus, record)]
    name = dbus.service.BusName(SERVICE, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del objects, name


if __name__ == "__main__":
    main()
