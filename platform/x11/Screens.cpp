// Linux backend: the screen a window is centred on, for the X11 layer
// (NativeScreenBounds of internal/Backend.h, in X11Backend).
//
// The monitor that holds the pointer, as RandR lists them (1.5: the
// monitors as the desktop sees them, a screen spanning several outputs
// told apart); the primary one, or the first, when the pointer is on none;
// the whole screen where the server has no RandR.
#include <X11/extensions/Xrandr.h>

#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace X11Backend {

bool NativeScreenBounds(TFormWindow&, TRect& bounds)
{
    Display* display = Live();
    if (!display) return false;
    TX11State& s = S();
    bounds = TRect{0, 0, DisplayWidth(display, s.screen), DisplayHeight(display, s.screen)};
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 5))
        return true;
    Window rootReturn = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    const bool pointer = XQueryPointer(display, s.root, &rootReturn, &child, &x, &y, &winX, &winY, &mask);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, s.root, True, &count);
    if (!monitors) return true;
    const XRRMonitorInfo* chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (pointer && x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) {
            chosen = &m;
            break;
        }
        if (!chosen || m.primary) chosen = chosen && chosen->primary ? chosen : &m;
    }
    if (chosen && chosen->width > 0 && chosen->height > 0)
        bounds = TRect{chosen->x, chosen->y, chosen->x + chosen->width, chosen->y + chosen->height};
    XRRFreeMonitors(monitors);
    return true;
}

}  // namespace X11Backend

}  // namespace tarnis
