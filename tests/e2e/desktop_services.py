#!/usr/bin/python3
"""A tray watcher and a notification server on the session bus of DBUS_SESSION_BUS_ADDRESS.

Prints one line per event: "ready", "registered <service>", "tooltip <text>", "notify <summary>|<body>",
"pids <pid> ..." (the processes connected to the bus); reads commands from standard input:
"activate" (a click on the registered tray entry), "menu" (its menu's items, "menu a|b|..."),
"choose <item>" (a click on an item of the menu), "pids".
"""
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""

NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []  # (bus name, object path)
notified = [0]


def say(line):
    sys.stdout.write(line.replace("\n", " ") + "\n")
    sys.stdout.flush()


def item_property(name):
    service, path = items[-1]
    reply = bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (ITEM_INTERFACE, name)), None, Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def report_tooltip(*_):
    # (icon name, icon pixmaps, title, text): the texts are what a tray shows.
    _, _, title, text = item_property("ToolTip")
    say("tooltip " + " ".join(part for part in (title, text) if part))


def on_watcher_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        item_path = "/StatusNotifierItem"
        if service.startswith("/"):
            service, item_path = sender, service
        items.append((service, item_path))
        invocation.return_value(None)
        bus.signal_subscribe(service, ITEM_INTERFACE, "NewToolTip", item_path, None,
                             Gio.DBusSignalFlags.NONE, report_tooltip)
        say("registered " + service)
        report_tooltip()
    else:
        invocation.return_value(None)


def on_watcher_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [service for service, _ in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_notifications_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Notify":
        arguments = parameters.unpack()
        notified[0] += 1
        invocation.return_value(GLib.Variant("(u)", (notified[0],)))
        say("notify %s|%s" % (arguments[3], arguments[4]))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test", "test", "1", "1.2")))
    else:
        invocation.return_value(None)


def connected_pids():
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          None, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    pids = set()
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            pid = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                                Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            pids.add(pid)
        except GLib.Error:
            pass
    return sorted(pids)


def menu_call(method, arguments, signature):
    service, _ = items[-1]
    path = item_property("Menu")
    return bus.call_sync(service, path, "com.canonical.dbusmenu", method, GLib.Variant(signature, arguments), None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu_items():
    """The top level of the tray entry's menu as (id, label), opened first as a tray does."""
    menu_call("AboutToShow", (0,), "(i)")
    _, (_, _, children) = menu_call("GetLayout", (0, 1, []), "(iias)")
    return [(child[0], child[1].get("label", "")) for child in children if child[1].get("type") != "separator"]


def on_command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command = line.strip()
    if command == "activate" and items:
        service, path = items[-1]
        bus.call_sync(service, path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (5, 5)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
        say("activated")
    elif command == "menu" and items:
        say("menu " + "|".join(label for _, label in menu_items()))
    elif command.startswith("choose ") and items:
        wanted = command[len("choose "):]
        for number, label in menu_items():
            if label.replace("_", "") == wanted:
                menu_call("Event", (number, "clicked", GLib.Variant("s", ""), 0), "(isvu)")
        say("chosen " + wanted)
    elif command == "pids":
        say("pids " + " ".join(str(pid) for pid in connected_pids()))
    return True


watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
notifications = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
bus.register_object("/StatusNotifierWatcher", watcher, on_watcher_call, on_watcher_property, None)
bus.register_object("/org/freedesktop/Notifications", notifications, on_notifications_call, None, None)
for name in ("org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"):
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_command)
say("ready")
loop.run()
