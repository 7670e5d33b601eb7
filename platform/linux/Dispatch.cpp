// Linux backend: the choice of the window layer, and the framework's window,
// application and input calls handed to it (linux/Layers.h).
// Provides: the window and application calls of internal/Backend.h
// (NativeCreateWindow ... NativeAccessibleFocus, NativeInitialize ...
// NativeUseHeadless, NativeMessageBox); the input hooks of Testing.h and
// WindowTitle; LinuxLayers (linux/Layers.h).
//
// With DISPLAY set the launcher opens its own X11 window (platform/x11/):
// about 60 % of SDL's first frame is SDL's own start (its libraries, its
// video and window set-up), which a launcher, the first thing a player
// sees, need not pay. SDL's video stays for a session without an X server
// (Wayland without XWayland: no DISPLAY), when TARNIS_VIDEO=sdl asks for it,
// and for headless runs (SDL's dummy driver: the tests, the skin kit).
#include <cstdlib>
#include <cstring>

#include "platform/linux/Layers.h"
#include "platform/linux/StartupNotification.h"

namespace tarnis {

namespace {

enum class TLayer { undecided, sdl, x11 };

TLayer layer = TLayer::undecided;

TLayer Decide()
{
    if (WindowLayer().headless) return TLayer::sdl;
    const char* asked = std::getenv("TARNIS_VIDEO");
    if (asked && std::strcmp(asked, "sdl") == 0) return TLayer::sdl;
    const char* display = std::getenv("DISPLAY");
    return display && *display ? TLayer::x11 : TLayer::sdl;
}

bool X11()
{
    if (layer == TLayer::undecided) layer = Decide();
    return layer == TLayer::x11;
}

}  // namespace

// Every call goes to the layer chosen.
#define TARNIS_LAYER(call) (X11() ? X11Backend::call : SdlBackend::call)

namespace LinuxLayers {

bool CanShowWindows() { return TARNIS_LAYER(NativeCanShowWindows()); }
bool HasWindow(TFormWindow& w) { return TARNIS_LAYER(NativeHasWindow(w)); }
void SetModalFor(TFormWindow& box, TFormWindow& owner) { TARNIS_LAYER(NativeSetModalFor(box, owner)); }
void Focus(TFormWindow& w) { TARNIS_LAYER(NativeFocus(w)); }

// The framework's own message box (linux/MessageDialog.cpp).
bool RunMessageDialog(const std::string& text, const std::string& caption, UINT charSet);

}  // namespace LinuxLayers

// ---- the window ---------------------------------------------------------------

TNativeWindow* NativeCreateWindow(TFormWindow& w) { return TARNIS_LAYER(NativeCreateWindow(w)); }
void NativeDestroyWindow(TFormWindow& w) { TARNIS_LAYER(NativeDestroyWindow(w)); }
void NativeSetTitle(TFormWindow& w, const std::string& caption) { TARNIS_LAYER(NativeSetTitle(w, caption)); }
void NativeSetSize(TFormWindow& w, int32_t width, int32_t height) { TARNIS_LAYER(NativeSetSize(w, width, height)); }
void NativeMove(TFormWindow& w, int32_t left, int32_t top) { TARNIS_LAYER(NativeMove(w, left, top)); }
void NativeShow(TFormWindow& w) { TARNIS_LAYER(NativeShow(w)); }
void NativeHide(TFormWindow& w) { TARNIS_LAYER(NativeHide(w)); }
void NativeRaise(TFormWindow& w) { TARNIS_LAYER(NativeRaise(w)); }
bool NativeScreenBounds(TFormWindow& w, TRect& bounds) { return TARNIS_LAYER(NativeScreenBounds(w, bounds)); }
bool NativeWorkArea(TFormWindow& w, TRect& area) { return TARNIS_LAYER(NativeWorkArea(w, area)); }
double NativeDisplayScale(TFormWindow& w) { return TARNIS_LAYER(NativeDisplayScale(w)); }
void NativeInvalidate(TFormWindow& w, const TRect& rect) { TARNIS_LAYER(NativeInvalidate(w, rect)); }
void NativePaintNow(TFormWindow& w) { TARNIS_LAYER(NativePaintNow(w)); }
bool NativeMakePixels(TFormWindow& w) { return TARNIS_LAYER(NativeMakePixels(w)); }
void NativeDropPixels(TFormWindow& w) { TARNIS_LAYER(NativeDropPixels(w)); }
void NativeCapture(TFormWindow& w, bool on) { TARNIS_LAYER(NativeCapture(w, on)); }
bool NativeTrackLeave(TFormWindow& w) { return TARNIS_LAYER(NativeTrackLeave(w)); }
bool NativePostLeave(TFormWindow& w) { return TARNIS_LAYER(NativePostLeave(w)); }
void NativeAccessibleFocus(TFormWindow& w, int32_t id) { TARNIS_LAYER(NativeAccessibleFocus(w, id)); }

// ---- the application ------------------------------------------------------------

bool NativeInitialize()
{
    // Before any thread runs: the desktop's id of this start is the
    // launcher's alone (linux/StartupNotification.h).
    if (!WindowLayer().headless) LinuxLayers::TakeStartupId();
    return TARNIS_LAYER(NativeInitialize());
}
void NativeApplicationEnded() { TARNIS_LAYER(NativeApplicationEnded()); }
void NativePumpEvents() { TARNIS_LAYER(NativePumpEvents()); }
void NativeIdle() { TARNIS_LAYER(NativeIdle()); }
bool NativeEventsPending() { return TARNIS_LAYER(NativeEventsPending()); }
void NativeWait(int32_t timeoutMs) { TARNIS_LAYER(NativeWait(timeoutMs)); }
void NativeWakeWait() { TARNIS_LAYER(NativeWakeWait()); }

void NativeUseHeadless(const std::string& audioFile)
{
    // Headless is always SDL's (its dummy and disk drivers).
    layer = TLayer::sdl;
    SdlBackend::NativeUseHeadless(audioFile);
}

bool NativeMessageBox(const std::string& text, const std::string& caption, bool /*error: no icon in our box*/)
{
    // No box without a screen; else the box of our own, in the program's
    // code page like every text it shows.
    if (WindowLayer().headless) return false;
    return LinuxLayers::RunMessageDialog(text, caption, TextCharSet());
}

// ---- the input hooks --------------------------------------------------------------

namespace PlatformTesting {

void MouseMove(TForm* form, int32_t x, int32_t y) { TARNIS_LAYER(PlatformTesting::MouseMove(form, x, y)); }
void MouseDown(TForm* form, TMouseButton button, int32_t x, int32_t y, bool doubleClick)
{
    TARNIS_LAYER(PlatformTesting::MouseDown(form, button, x, y, doubleClick));
}
void MouseUp(TForm* form, TMouseButton button, int32_t x, int32_t y)
{
    TARNIS_LAYER(PlatformTesting::MouseUp(form, button, x, y));
}
void MouseLeave(TForm* form) { TARNIS_LAYER(PlatformTesting::MouseLeave(form)); }
void KeyDown(TForm* form, uint16_t key, TShiftState shift) { TARNIS_LAYER(PlatformTesting::KeyDown(form, key, shift)); }
void KeyUp(TForm* form, uint16_t key, TShiftState shift) { TARNIS_LAYER(PlatformTesting::KeyUp(form, key, shift)); }
void CloseRequest(TForm* form) { TARNIS_LAYER(PlatformTesting::CloseRequest(form)); }
std::string WindowTitle(TForm* form) { return TARNIS_LAYER(PlatformTesting::WindowTitle(form)); }

}  // namespace PlatformTesting

}  // namespace tarnis
