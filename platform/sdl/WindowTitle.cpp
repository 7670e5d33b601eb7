// Linux backend: the title of a window (sdl/SdlForms.h: SetWindowTitle).
//
// SDL's X11 driver writes the title into WM_NAME, whose type is Latin-1
// (STRING), as the bytes of the process's locale, which is "C" here (the
// program never sets one): the UTF-8 bytes themselves, so any letter outside
// ASCII is mangled ("CafÃ©"). Its UTF-8 name, _NET_WM_NAME, it sets only when
// Xlib's conversion of the title succeeds. So after SDL both names are set
// again from the UTF-8 text itself (linux/WindowNames.cpp).
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/linux/WindowNames.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

void SdlBackend::SetWindowTitle(SDL_Window* window, const std::string& utf8)
{
    SDL_SetWindowTitle(window, utf8.c_str());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    LinuxLayers::SetXWindowNames(info.info.x11.display, info.info.x11.window, utf8);
    XFlush(info.info.x11.display);
}

}  // namespace tarnis
