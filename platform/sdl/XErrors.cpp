// Linux backend: the X error filter (sdl/SdlForms.h: InstallXErrorFilter).
//
// The X library ends the process on any protocol error that nobody handles.
// SDL wakes its event loop by sending a message to a window of the
// application; a wake-up that arrives as the window is being destroyed at
// shutdown is refused by the server with BadWindow, and the launcher would
// end with code 1 instead of 0. That one error is harmless and is dropped;
// every other error goes to the handler that was there before.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "platform/sdl/SdlForms.h"

namespace tarnis {

namespace {

XErrorHandler previousHandler = nullptr;

int FilterErrors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

void SdlBackend::InstallXErrorFilter()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    previousHandler = XSetErrorHandler(FilterErrors);
}

}  // namespace tarnis
