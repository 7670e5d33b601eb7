// Linux backend: the screens of the X11 layer (NativeScreenBounds,
// NativeWorkArea and NativeDisplayScale of internal/Backend.h, in X11Backend).
//
// A window is centred on the monitor that holds the pointer, as RandR lists
// them (1.5: the monitors as the desktop sees them, a screen spanning several
// outputs told apart); the primary one, or the first, when the pointer is on
// none; the whole screen where the server has no RandR. Its work area is
// that of the monitor it is on (the pointer's until it is shown), without
// what the window manager keeps for its panels (_NET_WORKAREA). The scale is
// the desktop's Xft.dpi (RESOURCE_MANAGER), else GDK_SCALE.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/formats/XResources.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/Window.h"
#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace X11Backend {

namespace {

// The monitor that holds the point (x, y), else the primary one, else the
// first; the whole screen without RandR 1.5.
TRect MonitorAt(Display* display, bool havePoint, int x, int y)
{
    TX11State& s = S();
    TRect bounds{0, 0, DisplayWidth(display, s.screen), DisplayHeight(display, s.screen)};
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 5))
        return bounds;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, s.root, True, &count);
    if (!monitors) return bounds;
    const XRRMonitorInfo* chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (havePoint && x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) {
            chosen = &m;
            break;
        }
        if (!chosen || m.primary) chosen = chosen && chosen->primary ? chosen : &m;
    }
    if (chosen && chosen->width > 0 && chosen->height > 0)
        bounds = TRect{chosen->x, chosen->y, chosen->x + chosen->width, chosen->y + chosen->height};
    XRRFreeMonitors(monitors);
    return bounds;
}

bool Pointer(Display* display, int& x, int& y)
{
    Window rootReturn = 0;
    Window child = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    return XQueryPointer(display, S().root, &rootReturn, &child, &x, &y, &winX, &winY, &mask);
}

// The root window's CARDINAL property, at most `most` of them.
std::vector<long> Cardinals(Display* display, Atom property, long most)
{
    std::vector<long> values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, S().root, property, 0, most, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
}

}  // namespace

bool NativeScreenBounds(TFormWindow&, TRect& bounds)
{
    Display* display = Live();
    if (!display) return false;
    int x = 0;
    int y = 0;
    const bool pointer = Pointer(display, x, y);
    bounds = MonitorAt(display, pointer, x, y);
    return true;
}

bool NativeWorkArea(TFormWindow& w, TRect& area)
{
    Display* display = Live();
    if (!display) return false;
    TX11State& s = S();
    int x = 0;
    int y = 0;
    bool point = false;
    if (w.native && X(w).mapped) {
        // Where the window is: its centre.
        x = w.form->Left() + w.fbWidth / 2;
        y = w.form->Top() + w.fbHeight / 2;
        point = true;
    } else {
        // Not shown yet: it will be centred where the pointer is.
        point = Pointer(display, x, y);
    }
    area = MonitorAt(display, point, x, y);
    // Less what the window manager keeps for its panels on the current desktop.
    const std::vector<long> current = Cardinals(display, s.atoms[aNetCurrentDesktop], 1);
    const long desktop = current.empty() ? 0 : std::clamp(current[0], 0L, 1023L);
    const std::vector<long> work = Cardinals(display, s.atoms[aNetWorkarea], 4 * (desktop + 1));
    if (work.size() >= static_cast<size_t>(4 * (desktop + 1))) {
        const long* r = work.data() + 4 * desktop;
        if (r[2] > 0 && r[3] > 0 && r[2] <= 65535 && r[3] <= 65535 && std::labs(r[0]) <= 65535 &&
            std::labs(r[1]) <= 65535) {
            const TRect kept{static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]), static_cast<int32_t>(r[0] + r[2]),
                             static_cast<int32_t>(r[1] + r[3])};
            const TRect both = RectIntersection(area, kept);
            if (!RectEmpty(both)) area = both;
        }
    }
    return !RectEmpty(area);
}

double NativeDisplayScale(TFormWindow&)
{
    // The desktop's scaling setting (GNOME, KDE and Xfce set Xft.dpi), else
    // GDK_SCALE; 1 when neither says.
    if (const double xft = XftDpiScale(S().resources); xft > 0.0) return xft;
    if (const double gdk = GdkScaleSetting(std::getenv("GDK_SCALE")); gdk > 0.0) return gdk;
    return 1.0;
}

}  // namespace X11Backend

}  // namespace tarnis
