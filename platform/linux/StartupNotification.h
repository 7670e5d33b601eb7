#pragma once
// Framework-private, Linux: the desktop's startup notification for both
// window layers (linux/StartupNotification.cpp). A desktop that starts the
// launcher from its menu hands it DESKTOP_STARTUP_ID and shows a busy
// pointer until the launcher's window is on the screen: the first window
// carries the id (_NET_STARTUP_ID) and, once shown, the launcher tells the
// desktop it is done ("remove").
#include <string>

struct _XDisplay;

namespace tarnis {

namespace LinuxLayers {

// Takes DESKTOP_STARTUP_ID out of the environment, once, as the program
// starts: the programs the launcher starts are not part of its start-up.
// Called before any thread runs.
void TakeStartupId();
// The id taken (empty when none came, or it was answered already).
const std::string& StartupId();
// Sets _NET_STARTUP_ID on a window that is not shown yet, while the id is
// not answered.
void SetXStartupId(_XDisplay* display, unsigned long window);
// Sends the "remove" message for the id, once; nothing without one.
void SendXStartupComplete(_XDisplay* display);

// The message that says the start-up of `id` is complete.
std::string StartupCompleteMessage(const std::string& id);

}  // namespace LinuxLayers

}  // namespace tarnis
