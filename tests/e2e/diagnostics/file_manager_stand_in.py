#!/usr/bin/python3
"""A stand-in for the desktop's file manager (org.freedesktop.FileManager1) on the test's bus.

Prints "READY" once the name is owned, then one line "SHOW <uri>" for every item it is asked to show.
"""
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg direction="in" name="uris" type="as"/><arg direction="in" name="startup" type="s"/></method>
    <method name="ShowFolders"><arg direction="in" name="uris" type="as"/><arg direction="in" name="startup" type="s"/></method>
  </interface>
</node>
"""


def on_call(connection, sender, path, interface, method, parameters, invocation):
    uris, _startup = parameters.unpack()
    for uri in uris:
        print(f"SHOW {uri}", flush=True)
    invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)


def on_name(connection, name):
    print("READY", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *_: sys.exit(1))
GLib.MainLoop().run()
