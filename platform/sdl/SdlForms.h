#pragma once
// Framework-private state of the SDL window layer: SDL's data for the windows
// behind forms and the key table; what every system has is the core's
// (internal/Window.h).
#include "platform/sdl/SdlApi.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "platform/internal/Backend.h"
#include "platform/linux/Layers.h"

namespace tarnis {

namespace SdlBackend {

// SDL's window behind a form: the driver data of the core's record
// (internal/Window.h).
struct TSdlWindow : TNativeWindow {
    SDL_Window* window = nullptr;
    uint32_t windowId = 0;

    // The picture (the core's fb) is painted straight into the window's
    // surface when that has its format and size, so it is held once; else (no
    // window, another screen format, a size the window manager imposed) into
    // a framebuffer of our own, copied to the surface when presented.
    SDL_Surface* surface = nullptr;  // the window surface fb lies in, or null
    std::vector<uint32_t> pixels;    // our own framebuffer, when fb is not in the surface
    bool exposed = false;  // the system lost the window's pixels while a paint was pending
    // Keys (virtual keys) held since before the window had the keyboard:
    // until released, what SDL reports of them is a repeat.
    std::bitset<256> heldElsewhere;
    // Where the core last placed the window, and whether the first position
    // the window manager reported since it was shown was checked against it.
    int askedLeft = 0;
    int askedTop = 0;
    bool placeChecked = true;
};

inline TSdlWindow& Sdl(TFormWindow& w) { return *static_cast<TSdlWindow*>(w.native); }

// What only SDL's window layer keeps (the rest is the core's, WindowLayer()).
struct TSdlState {
    bool videoTried = false;
    bool videoReady = false;
    // SDL's events can be pushed from another thread (NativeWakeWait).
    std::atomic<bool> wakeable{false};
};

TSdlState& S();

// Starts SDL video and events once (false when no display can be opened).
bool EnsureVideo();
// Drops the X errors SDL's late wake-ups cause at shutdown (X11 only).
void InstallXErrorFilter();
// The scale factor of the X desktop's Xft.dpi for the window's display; 0
// when not on X11 or not set (sdl/XScale.cpp).
double DisplayXftScale(SDL_Window* window);
TFormWindow* WindowById(uint32_t id);

// SDL gave up the window's surface (its size changed).
void SurfaceLost(TFormWindow& w);
// Copies rectangles of the picture to the screen.
void Present(TFormWindow& w, const std::vector<TRect>& rects);
void PresentAll(TFormWindow& w);
// Dispatches one SDL event to the form it belongs to.
void DispatchEvent(const SDL_Event& event);
// Waits at most `timeoutMs` (-1: without end) for an event and dispatches it.
void WaitAndDispatch(int32_t timeoutMs);

// Windows virtual key for an SDL key (0 when there is none), and back.
uint16_t VirtualKey(SDL_Keycode key);
SDL_Keycode SdlKey(uint16_t virtualKey);

// True when the kernel's list of input devices (the text of
// /proc/bus/input/devices) holds a joystick or a gamepad (sdl/Pads.cpp).
bool ListsAController(const std::string& devices);

// On SDL's X11 driver (nothing on another): the window's class, the
// program's icon and the desktop's startup id, as the X11 layer sets them,
// before it is shown; the desktop told the start is complete once it is
// shown; the keys the server holds down now (sdl/XWindow.cpp).
void DressXWindow(SDL_Window* window);
void AnnounceShown(SDL_Window* window);
std::bitset<256> KeysHeldNow(SDL_Window* window);
// Asks the X server (its window manager) to move the window, behind SDL's
// back, so that SDL reports the move once it is done (SDL_SetWindowPosition
// takes the position as done at once); false when not on X11.
bool MoveXWindow(SDL_Window* window, int left, int top);
// Where the pointer is now, on the screen and relative to the window, as
// the X server tells; false when not on X11.
bool XPointer(SDL_Window* window, int& rootX, int& rootY, int& windowX, int& windowY);

// Sets the window's title (UTF-8) as SDL does, and the window manager's
// names of it right whatever the locale (sdl/WindowTitle.cpp).
void SetWindowTitle(SDL_Window* window, const std::string& utf8);

}  // namespace SdlBackend

}  // namespace tarnis
