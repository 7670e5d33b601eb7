#pragma once
// Framework-private, Linux: D-Bus's autolaunch held off for the launcher
// itself, and the environment its children get (posix/SessionBus.cpp).
#include <vector>

namespace tarnis {

// Without a session bus (no DBUS_SESSION_BUS_ADDRESS, no per-user bus in
// XDG_RUNTIME_DIR) the first D-Bus connection of a library (SDL's, when its
// audio starts on the helper thread) would start one for the launcher:
// dbus-launch forked from a threaded process, a daemon left running. This
// names a bus address that connects nowhere for the rest of the process, so
// no library starts one. Only while the process runs one thread (the
// environment is not changed under another thread's feet); a session with a
// bus is left as it is.
void HoldOffSessionBusAutolaunch();

// The environment a child program gets: the process's own, without what
// HoldOffSessionBusAutolaunch set (the player's own variables only).
std::vector<char*> ChildEnvironment();

// True when the process runs no thread but the calling one.
bool OnlyThread();

// True when the session has a bus D-Bus finds by itself: DBUS_SESSION_BUS_ADDRESS
// names one, or the session manager's per-user bus is in XDG_RUNTIME_DIR.
bool SessionBusExists();

}  // namespace tarnis
