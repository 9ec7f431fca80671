#!/usr/bin/python3
"""A Secret Service that never answers, as one whose start stalled: owns org.freedesktop.secrets
on the session bus and reads none of the calls sent to it. Prints "ready" once the name is
owned, and keeps it until standard input ends."""
import sys

import dbus

bus = dbus.SessionBus()
bus.set_exit_on_disconnect(False)
bus.request_name("org.freedesktop.secrets", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("ready", flush=True)
# No main loop: the calls wait in the connection, unread and unanswered.
sys.stdin.read()
