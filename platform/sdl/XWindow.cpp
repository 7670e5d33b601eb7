// Linux backend: what SDL's X11 driver leaves out of an X window, so that a
// window of SDL's layer is known to the desktop as one of the X11 layer
// (sdl/SdlForms.h: DressXWindow, AnnounceShown, MoveXWindow, XPointer,
// KeysHeldNow).
//
// SDL names the window's class after the program file alone and gives it no
// icon unless one is set, of a single size: the class (linux/WindowNames.h)
// and the program's icon in all its sizes (_NET_WM_ICON, the X11 layer's
// x11/Icon.cpp) are set as the X11 layer sets them, and the desktop's
// startup notification is answered (linux/StartupNotification.h). SDL's X11
// driver makes a key held since before the window had the keyboard a press
// (its own keyboard state starts empty at the focus): the keys the server
// holds down at that moment are asked for here, and so is the pointer (SDL's
// global mouse state may be one it kept from long before). Under Wayland the compositor
// tells SDL no key that went down elsewhere, and none of this is needed.
#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/StartupNotification.h"
#include "platform/linux/WindowNames.h"
#include "platform/sdl/SdlForms.h"
#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace {

bool XWindowOf(SDL_Window* window, Display*& display, Window& xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return xwindow != 0;
}

}  // namespace

void SdlBackend::DressXWindow(SDL_Window* window)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (!XWindowOf(window, display, xwindow)) return;
    LinuxLayers::SetXWindowClass(display, xwindow);
    const std::vector<long>& icon = X11Backend::IconProperty();
    if (!icon.empty())
        XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                        static_cast<int>(icon.size()));
    LinuxLayers::SetXStartupId(display, xwindow);
    XFlush(display);
}

void SdlBackend::AnnounceShown(SDL_Window* window)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (XWindowOf(window, display, xwindow)) LinuxLayers::SendXStartupComplete(display);
}

bool SdlBackend::MoveXWindow(SDL_Window* window, int left, int top)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (!XWindowOf(window, display, xwindow)) return false;
    XMoveWindow(display, xwindow, left, top);
    XFlush(display);
    return true;
}

bool SdlBackend::XPointer(SDL_Window* window, int& rootX, int& rootY, int& windowX, int& windowY)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (!XWindowOf(window, display, xwindow)) return false;
    Window root = 0;
    Window child = 0;
    unsigned mask = 0;
    return XQueryPointer(display, xwindow, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
}

std::bitset<256> SdlBackend::KeysHeldNow(SDL_Window* window)
{
    std::bitset<256> held;
    Display* display = nullptr;
    Window xwindow = 0;
    if (!XWindowOf(window, display, xwindow)) return held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (unsigned code = 8; code < 256; ++code) {
        if (!((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1)) continue;
        const uint16_t vk = X11Backend::VirtualKey(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0));
        if (vk != 0) held[vk & 0xFFu] = true;
    }
    return held;
}

}  // namespace tarnis
