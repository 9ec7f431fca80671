#!/usr/bin/python3
"""A scripted MPRIS player for tests.

Owns org.mpris.MediaPlayer2.<name> on the session bus (DBUS_SESSION_BUS_ADDRESS; no name at
all for "-", as any other program on the bus) and serves
org.mpris.MediaPlayer2.Player's PlaybackStatus and Metadata, and org.mpris.MediaPlayer2's
Identity and DesktopEntry when given (--identity=TEXT, --desktop-entry=NAME). Reads one JSON command a line
from standard input and answers each with "ok" (or "error ...") on standard output; prints
"ready" once the name is owned. Commands:

  {"status": "Playing"}                      set PlaybackStatus and announce it
  {"status": ["i", 3]}                       the same with an explicit D-Bus type
  {"metadata": {"xesam:title": ["s", "T"], "xesam:artist": ["as", ["A"]],
                "mpris:length": ["x", 180000000]}}
                                             replace Metadata (typed values) and announce it
  "signal": false beside either              change without PropertiesChanged
  "invalidate": true beside either           announce only the names (invalidated_properties)
  ["as", {"repeat": "a", "count": 1000000}]  a typed value of many copies (also "s": one text)
  {"seeked": 0}                              emit Seeked with a position in microseconds
  {"quit": true}                             release the name and exit
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from line_input import watch_lines

PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPERTIES = "org.freedesktop.DBus.Properties"


def typed(pair):
    """["x", 5] → dbus.Int64(5): the test decides the exact wire type."""
    signature, value = pair
    if isinstance(value, dict):
        if signature == "as":
            return dbus.Array([value["repeat"]] * value["count"], signature="s")
        return typed([signature, value["repeat"] * value["count"]])
    makers = {
        "s": dbus.String,
        "o": dbus.ObjectPath,
        "x": dbus.Int64,
        "t": dbus.UInt64,
        "i": dbus.Int32,
        "d": dbus.Double,
        "b": dbus.Boolean,
    }
    if signature in makers:
        return makers[signature](value)
    if signature == "as":
        return dbus.Array([dbus.String(v) for v in value], signature="s")
    if signature == "ax":
        return dbus.Array([dbus.Int64(v) for v in value], signature="x")
    raise ValueError("unknown signature " + signature)


class Player(dbus.service.Object):
    def __init__(self, bus, root):
        super().__init__(bus, PATH)
        self.props = {
            "PlaybackStatus": dbus.String("Stopped"),
            "Metadata": dbus.Dictionary({}, signature="sv"),
        }
        self.root = root

    def interface_props(self, interface):
        return {PLAYER: self.props, ROOT: self.root}.get(interface, {})

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.interface_props(interface)
        if name not in props:
            raise dbus.exceptions.DBusException(
                "org.freedesktop.DBus.Error.UnknownProperty", name)
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.interface_props(interface), signature="sv")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(PLAYER, signature="x")
    def Seeked(self, position):
        pass

    def change(self, changed, signal, invalidate):
        self.props.update(changed)
        if not signal:
            return
        if invalidate:
            self.PropertiesChanged(PLAYER, dbus.Dictionary({}, signature="sv"),
                                   dbus.Array(list(changed), signature="s"))
        else:
            self.PropertiesChanged(PLAYER, dbus.Dictionary(changed, signature="sv"),
                                   dbus.Array([], signature="s"))
        # On the wire before "ok", so the test's next step happens after this signal.
        self.connection.flush()


def root_properties(options):
    root = {}
    for option in options:
        key, _, value = option.partition("=")
        if key == "--identity":
            root["Identity"] = dbus.String(value)
        elif key == "--desktop-entry":
            root["DesktopEntry"] = dbus.String(value)
        else:
            raise SystemExit("unknown option " + option)
    return root


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, root_properties(sys.argv[2:]))
    loop = GLib.MainLoop()
    owned = None
    if sys.argv[1] != "-":
        owned = dbus.service.BusName(ROOT + "." + sys.argv[1], bus, do_not_queue=True)

    def answer(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def run(command):
        if command.get("quit"):
            loop.quit()
            return False
        if "seeked" in command:
            player.Seeked(dbus.Int64(command["seeked"]))
            player.connection.flush()
            return True
        changed = {}
        if "status" in command:
            status = command["status"]
            changed["PlaybackStatus"] = (typed(status) if isinstance(status, list)
                                         else dbus.String(status))
        if "metadata" in command:
            metadata = command["metadata"]
            if isinstance(metadata, list):  # the whole Metadata with a wrong type
                changed["Metadata"] = typed(metadata)
            else:
                changed["Metadata"] = dbus.Dictionary(
                    {key: typed(pair) for key, pair in metadata.items()}, signature="sv")
        player.change(changed, command.get("signal", True), command.get("invalidate", False))
        return True

    def handle(line):
        try:
            if not run(json.loads(line)):
                return False
            answer("ok")
        except Exception as error:  # a bad command must not end the player
            answer("error " + str(error))
        return True

    watch_lines(loop, handle)
    answer("ready")
    loop.run()
    del owned
    bus.flush()


if __name__ == "__main__":
    main()
