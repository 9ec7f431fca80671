#!/usr/bin/python3
"""Unlocks the login keyring of the GNOME Keyring on the session bus with its password, as the
user would at the prompt: python3 keyring_unlock.py PASSWORD"""
import sys

import dbus

bus = dbus.SessionBus()
service = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
_, session = service.OpenSession("plain", dbus.String("", variant_level=1),
                                 dbus_interface="org.freedesktop.Secret.Service")
internal = dbus.Interface(service, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface")
internal.UnlockWithMasterPassword(
    "/org/freedesktop/secrets/collection/login",
    (session, dbus.ByteArray(b""), dbus.ByteArray(sys.argv[1].encode()), "text/plain"))
