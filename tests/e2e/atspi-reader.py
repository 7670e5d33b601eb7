#!/usr/bin/python3
# A screen reader's client on AT-SPI (pyatspi's library, libatspi), as the
# end-to-end tests run it beside the launcher (tests/e2e/AtSpiTest.cpp).
#
#   atspi-reader.py walk CAPTION              the window and its controls, one a line
#   atspi-reader.py listen CAPTION N READY    the focus and activation events, until N
#                                             focus events came (READY: a file made once
#                                             listening)
#   atspi-reader.py click CAPTION LABEL       the action of the control named LABEL
#   atspi-reader.py hold CAPTION GO           holds the window and its first control,
#                                             asks them again once the file GO exists
# Exits 0 when done, 2 when the window is not on the bus within 10 s.
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

STATES = [("focusable", Atspi.StateType.FOCUSABLE), ("focused", Atspi.StateType.FOCUSED),
          ("armed", Atspi.StateType.ARMED), ("pressed", Atspi.StateType.PRESSED),
          ("showing", Atspi.StateType.SHOWING), ("active", Atspi.StateType.ACTIVE),
          ("modal", Atspi.StateType.MODAL)]


def states(obj):
    s = obj.get_state_set()
    return ",".join(name for name, state in STATES if s.contains(state))


def find_window(caption, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            try:
                for j in range(app.get_child_count()):
                    window = app.get_child_at_index(j)
                    if window is not None and window.get_name() == caption:
                        return app, window
            except GLib.Error:
                continue
        time.sleep(0.1)
    return None, None


def shown(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def extents(obj):
    e = obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    return "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)


def walk(window):
    print('window name="%s" role=%s children=%d states=%s extents=%s' %
          (window.get_name(), window.get_role_name(), window.get_child_count(), states(window), extents(window)))
    for i in range(window.get_child_count()):
        child = window.get_child_at_index(i)
        action = child.get_action_iface()
        actions = [action.get_action_name(k) for k in range(action.get_n_actions())] if action else []
        keys = action.get_key_binding(0) if actions else ""
        print('child %d name="%s" role=%s states=%s extents=%s actions=%s keys=%s parent=%s' %
              (i + 1, shown(child.get_name()), child.get_role_name(), states(child), extents(child), ",".join(actions),
               keys, child.get_parent().get_name()))


def listen(caption, count, ready):
    heard = []
    loop = GLib.MainLoop()

    def on_event(event):
        try:
            name = event.source.get_name()
        except GLib.Error:
            name = "?"
        if event.type.startswith("object:state-changed:focused"):
            heard.append("focused %s %d" % (name, event.detail1))
            print(heard[-1], flush=True)
            if len([h for h in heard if h.startswith("focused") and h.endswith(" 1")]) >= count:
                loop.quit()
        elif event.type.startswith("window:activate"):
            print("activate %s" % name, flush=True)

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:focused")
    listener.register("window:activate")
    # The registrations' match rules reach the bus without a reply: a call
    # answered on the same connection comes after them, so once it is back
    # no event sent from now on can pass the listener by.
    Atspi.get_desktop(0).get_child_count()
    open(ready, "w").close()
    GLib.timeout_add(15000, loop.quit)
    loop.run()
    return 0 if len([h for h in heard if h.endswith(" 1")]) >= count else 1


def main():
    command, caption = sys.argv[1], sys.argv[2]
    app, window = find_window(caption)
    if window is None:
        print("no window named %r on the bus" % caption, flush=True)
        return 2
    if command == "walk":
        walk(window)
        return 0
    if command == "listen":
        return listen(caption, int(sys.argv[3]), sys.argv[4])
    if command == "click":
        for i in range(window.get_child_count()):
            child = window.get_child_at_index(i)
            if child.get_name() == sys.argv[3]:
                done = child.get_action_iface().do_action(0)
                print("click %s %s" % (sys.argv[3], done), flush=True)
                return 0 if done else 1
        print("no control %r" % sys.argv[3])
        return 1
    if command == "hold":
        child = window.get_child_at_index(0)
        print("held %s %s" % (window.get_name(), child.get_name()), flush=True)
        while not os.path.exists(sys.argv[3]):
            time.sleep(0.05)
        for obj in (window, child):
            try:
                # Nothing cached: each answer is asked of the application.
                Atspi.Accessible.clear_cache(obj)
                print("answer %s" % obj.get_name(), flush=True)
            except GLib.Error as e:
                print("gone %s" % e.message, flush=True)
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
