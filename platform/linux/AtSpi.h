#pragma once
// Framework-private, Linux: the bridge from the accessible model
// (platform/Accessibility.h) to AT-SPI, what Orca and the other screen
// readers of the Linux desktops read (linux/AtSpi.cpp).
//
// It speaks D-Bus through libdbus-1, opened with dlopen once the first frame
// is on the screen and only when the session has a bus; no GLib, no ATK. It
// asks the session bus whether assistive technologies are on
// (org.a11y.Status.IsEnabled, without starting the accessibility bus where
// none runs) and hears when they come on later; only then does it join the
// accessibility bus and register the application. Every call it makes is
// answered later, in the window layer's own message wait, or not at all
// within its bound: a bus that vanishes or a peer that never answers costs
// the bridge, never the window.
#include <poll.h>

namespace tarnis {

namespace AtSpi {

constexpr int kMaxWatches = 2;  // the session bus and the accessibility bus

// Before the window layer waits: starts the bridge once a first frame is on
// the screen, answers what the buses sent and tells what the model changed.
// Fills `watch` with the descriptors to wait on beside the layer's own (the
// count is returned) and bounds `timeoutMs` (-1: none) by the bridge's next
// deadline. With a watcher thread (WatchFromThread) no descriptor is given:
// the thread waits on them.
int BeforeWait(pollfd* watch, int& timeoutMs);
// After the wait: what came in is read and answered.
void AfterWait();

// For a layer whose wait cannot take a descriptor (SDL's): from now on a
// watcher thread waits on the bridge's descriptors and calls `wake` (from
// that thread; it must be safe there) when something arrived or a deadline
// passed, then waits until BeforeWait comes again.
void WatchFromThread(void (*wake)());

}  // namespace AtSpi

}  // namespace tarnis
