#pragma once
// Links between the framework's own services; not for the code above it.
#include <cstdint>
#include <functional>

namespace tarnis {

// True when the application has input or messages waiting to be handled:
// the process wait asks it between its slices. It asks the function the
// window layer registered (the application object does, when it is made);
// with none registered nothing is ever pending.
bool PlatformMessagesPending();
using TMessagesPendingHook = bool (*)();
// Registers the window layer's answer (nullptr: none); returns the one before.
TMessagesPendingHook SetMessagesPendingHook(TMessagesPendingHook hook);

// A wait of the framework that keeps the application alive: runs its
// messages (the system's events, timers, paints) until `ended` is true,
// `boundMs` have passed or the application is asked to end. Meanwhile no
// press, release, key or close request reaches a form (a click can't start
// what is being waited for again); moves and paints do. False at once, with
// nothing run, when there is no application.
//
// `ended` is looked at after each pass and every 10 ms; told, the wait looks
// at it when WakeMessagesWait says it may have changed (a wake that can't be
// given is made up for by a look every 100 ms): whatever makes it true on
// another thread then calls WakeMessagesWait.
enum class TEndNotice { looked, told };
bool RunMessagesUntil(const std::function<bool()>& ended, int64_t boundMs, TEndNotice notice = TEndNotice::looked);

// From any thread, once a condition a told RunMessagesUntil waits for may
// have come true: that wait looks at it at once. Nothing when none runs.
void WakeMessagesWait();

}  // namespace tarnis
