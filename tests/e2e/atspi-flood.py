#!/usr/bin/python3
# A hostile client of the accessibility bus (tests/e2e/AtSpiTest.cpp): it
# finds the application showing the window named CAPTION, then asks it
# COUNT questions as fast as it can and never reads one answer.
#
#   atspi-flood.py CAPTION COUNT READY    READY: a file made once the flood runs
import sys

import dbus


def main():
    caption, count, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    session = dbus.SessionBus()
    address = session.call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", "", [])
    a11y = dbus.bus.BusConnection(str(address))
    root = "/org/a11y/atspi/accessible/root"
    target = None
    for bus, path in a11y.call_blocking("org.a11y.atspi.Registry", root, "org.a11y.atspi.Accessible",
                                        "GetChildren", "", []):
        try:
            window = a11y.call_blocking(bus, path, "org.a11y.atspi.Accessible", "GetChildAtIndex", "i", [0])
            name = a11y.call_blocking(bus, window[1], "org.freedesktop.DBus.Properties", "Get", "ss",
                                      ["org.a11y.atspi.Accessible", "Name"])
        except dbus.DBusException:
            continue
        if name == caption:
            target = (str(bus), str(window[1]))
    if target is None:
        print("no window named %r" % caption, flush=True)
        return 2
    open(ready, "w").close()
    for _ in range(count):
        message = dbus.lowlevel.MethodCallMessage(target[0], target[1], "org.a11y.atspi.Accessible", "GetState")
        a11y.send_message(message)
    print("sent %d" % count, flush=True)
    # Never reads: the answers pile up until the bus gives up on this client.
    while True:
        import time
        time.sleep(1)


if __name__ == "__main__":
    sys.exit(main())
