#pragma once
// Links between the framework's own services; not for the code above it.

namespace tarnis {

// True when the application has input or messages waiting to be handled:
// the process wait asks it between its slices. It asks the function the
// window layer registered (the application object does, when it is made);
// with none registered nothing is ever pending.
bool PlatformMessagesPending();
using TMessagesPendingHook = bool (*)();
// Registers the window layer's answer (nullptr: none); returns the one before.
TMessagesPendingHook SetMessagesPendingHook(TMessagesPendingHook hook);

}  // namespace tarnis
