// Linux backend: the scale factor the X desktop asks for (sdl/SdlForms.h:
// DisplayXftScale), for NativeDisplayScale (sdl/Form.cpp).
//
// GNOME, KDE and Xfce write their scaling setting as the resource "Xft.dpi"
// into the root window's RESOURCE_MANAGER string, which the X library reads
// as the display opens (no round trip to the server here). The core's
// XftDpiScale reads the value. Only SDL's X11 driver has such a display.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>

#include "platform/formats/XResources.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

double SdlBackend::DisplayXftScale(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return 0.0;
    const char* resources = XResourceManagerString(info.info.x11.display);
    if (!resources) return 0.0;
    // The server hands over any length: more than a resource list holds is not read.
    constexpr size_t kMaxResourceBytes = 1 << 20;
    return XftDpiScale(std::string_view(resources, strnlen(resources, kMaxResourceBytes)));
}

}  // namespace tarnis
