// Linux backend: the windows behind forms on SDL.
// Provides the window calls of internal/Backend.h (NativeCreateWindow ...
// NativePostLeave, NativeAccessibleFocus, in SdlBackend: linux/Dispatch.cpp
// hands them on), what the message box needs of the layer (NativeCanShowWindows
// ... NativeFocus, linux/LayerCalls.h) and SdlBackend's DispatchEvent, Present,
// SurfaceLost (sdl/SdlForms.h): SDL's events turned into the core's input calls, the
// picture presented. What the window and the form do with the input is the
// core's (platform/Window.cpp, platform/Forms.cpp).
//
// A borderless window, painted through the canvas straight into the window's
// surface (or a framebuffer of our own where the surface can't hold the
// picture) and presented from there.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/internal/CanvasTarget.h"
#include "platform/internal/TextRaster.h"
#include "platform/sdl/SdlForms.h"
#include "platform/sdl/SdlServices.h"

namespace tarnis {

using namespace SdlBackend;

namespace {

TShiftState ModShift(uint16_t mod)
{
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT) shift |= ssShift;
    if (mod & KMOD_CTRL) shift |= ssCtrl;
    if (mod & KMOD_ALT) shift |= ssAlt;
    return shift;
}

uintptr_t MouseKeys(uint32_t buttons, uint16_t mod)
{
    uintptr_t keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
    if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
    if (mod & KMOD_CTRL) keys |= MK_CONTROL;
    return keys;
}

}  // namespace

// ---- the window -------------------------------------------------------------

namespace SdlBackend {

TNativeWindow* NativeCreateWindow(TFormWindow& w)
{
    auto* native = new TSdlWindow;
    if (!EnsureVideo()) return native;
    native->window = SDL_CreateWindow("", w.form->Left(), w.form->Top(), std::max(w.fbWidth, 1),
                                      std::max(w.fbHeight, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (native->window) {
        native->windowId = SDL_GetWindowID(native->window);
        DressXWindow(native->window);
        native->askedLeft = w.form->Left();
        native->askedTop = w.form->Top();
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(native->window, &left, &top);
        WindowMoved(w, left, top);
    }
    return native;
}

void NativeDestroyWindow(TFormWindow& w)
{
    if (Sdl(w).window) SDL_DestroyWindow(Sdl(w).window);
    delete &Sdl(w);
    w.native = nullptr;
    w.fb = nullptr;
}

void NativeSetTitle(TFormWindow& w, const std::string& caption)
{
    if (Sdl(w).window) SetWindowTitle(Sdl(w).window, ProgramTextToUtf8(caption));
}

void NativeSetSize(TFormWindow& w, int32_t width, int32_t height)
{
    if (Sdl(w).window) SDL_SetWindowSize(Sdl(w).window, width, height);
}

void NativeMove(TFormWindow& w, int32_t left, int32_t top)
{
    if (!Sdl(w).window) return;
    Sdl(w).askedLeft = left;
    Sdl(w).askedTop = top;
    SDL_SetWindowPosition(Sdl(w).window, left, top);
}

void NativeShow(TFormWindow& w)
{
    if (!Sdl(w).window) return;
    Sdl(w).placeChecked = false;
    SDL_ShowWindow(Sdl(w).window);
    SDL_RaiseWindow(Sdl(w).window);
    AnnounceShown(Sdl(w).window);
}

void NativeHide(TFormWindow& w)
{
    if (Sdl(w).window) SDL_HideWindow(Sdl(w).window);
}

void NativeRaise(TFormWindow& w)
{
    if (Sdl(w).window) SDL_RaiseWindow(Sdl(w).window);
}

namespace {

// The display that holds the pointer (a window is centred there, as on the
// X11 layer), else the one the window is on, else the first.
int PointerDisplay(TFormWindow& w)
{
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    if (!XPointer(Sdl(w).window, x, y, windowX, windowY)) SDL_GetGlobalMouseState(&x, &y);
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect rect{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(i, &rect) == 0 && x >= rect.x && y >= rect.y && x < rect.x + rect.w &&
            y < rect.y + rect.h)
            return i;
    }
    const int display = Sdl(w).window ? SDL_GetWindowDisplayIndex(Sdl(w).window) : -1;
    return display < 0 ? 0 : display;
}

// The display the window is on once shown; the pointer's before.
int WindowDisplay(TFormWindow& w)
{
    SDL_Window* window = Sdl(w).window;
    if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN)) return PointerDisplay(w);
    const int display = SDL_GetWindowDisplayIndex(window);
    return display < 0 ? 0 : display;
}

}  // namespace

bool NativeScreenBounds(TFormWindow& w, TRect& bounds)
{
    if (!S().videoReady) return false;
    SDL_Rect rect{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(PointerDisplay(w), &rect) != 0) return false;
    bounds = TRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    return true;
}

bool NativeWorkArea(TFormWindow& w, TRect& area)
{
    if (!S().videoReady) return false;
    SDL_Rect rect{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(WindowDisplay(w), &rect) != 0 || rect.w <= 0 || rect.h <= 0) return false;
    area = TRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    return true;
}

double NativeDisplayScale(TFormWindow& w)
{
    // No video (no display, or no SDL): nothing to ask.
    if (!S().videoReady) return 1.0;
    // Wayland: SDL 2's window surface is in the compositor's logical pixels,
    // and the compositor scales the window itself.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "wayland") == 0) return 1.0;
    // X11: the desktop's Xft.dpi (its scaling setting), else GDK_SCALE.
    if (Sdl(w).window) {
        if (const double xft = DisplayXftScale(Sdl(w).window); xft > 0.0) return xft;
    }
    if (const double gdk = GdkScaleSetting(std::getenv("GDK_SCALE")); gdk > 0.0) return gdk;
    return 1.0;
}

void NativeInvalidate(TFormWindow&, const TRect&)
{
    // Nothing to tell SDL: the loop paints the update area itself.
}

void NativePaintNow(TFormWindow& w)
{
    const std::vector<TRect> painted = w.Paint();
    if (painted.empty()) return;
    if (Sdl(w).exposed) {
        Sdl(w).exposed = false;
        PresentAll(w);
    } else {
        Present(w, painted);
    }
    TextAfterFirstFrame();
    StartSdlServicesAfterFirstFrame();
}

bool NativeMakePixels(TFormWindow& w)
{
    TSdlWindow& n = Sdl(w);
    SDL_Surface* s = n.window ? SDL_GetWindowSurface(n.window) : nullptr;
    const bool fits = s && s->w == w.fbWidth && s->h == w.fbHeight && s->format->format == SDL_PIXELFORMAT_RGB888 &&
                      !SDL_MUSTLOCK(s) && s->pitch % 4 == 0;
    if (fits && s == n.surface) return true;
    const uint32_t colour = ColorToPixel(w.form->Color);
    if (n.surface) {
        // SDL made the window's surface again (its size changed): what was
        // drawn went with the old one, and the whole window is painted again.
        n.surface = nullptr;
        w.fb = nullptr;
        n.pixels.clear();
        w.update.clear();
        w.update.push_back(TRect{0, 0, w.fbWidth, w.fbHeight});
    }
    if (fits) {
        // The picture moves into the surface: from our own framebuffer, or,
        // when nothing was drawn yet, the form's colour.
        auto* rows = static_cast<uint8_t*>(s->pixels);
        for (int32_t y = 0; y < w.fbHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * s->pitch);
            if (w.fb)
                std::memcpy(row, w.fb + static_cast<size_t>(y) * w.fbPitch, static_cast<size_t>(w.fbWidth) * 4);
            else
                std::fill(row, row + w.fbWidth, colour);
        }
        std::vector<uint32_t>().swap(n.pixels);
        n.surface = s;
        w.fb = static_cast<uint32_t*>(s->pixels);
        w.fbPitch = s->pitch / 4;
        return true;
    }
    if (n.pixels.empty()) n.pixels.assign(static_cast<size_t>(w.fbWidth) * static_cast<size_t>(w.fbHeight), colour);
    w.fb = n.pixels.data();
    w.fbPitch = w.fbWidth;
    return true;
}

void NativeDropPixels(TFormWindow& w)
{
    // The window's surface is left to SDL, which gives it up as the size changes.
    Sdl(w).surface = nullptr;
    std::vector<uint32_t>().swap(Sdl(w).pixels);
    w.fb = nullptr;
}

void NativeCapture(TFormWindow& w, bool on)
{
    if (Sdl(w).window) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

bool NativeTrackLeave(TFormWindow&)
{
    return true;  // SDL reports every leave by itself
}

bool NativePostLeave(TFormWindow&)
{
    return false;  // SDL has no queue to post to: the core keeps the notice
}

void NativeAccessibleFocus(TFormWindow&, int32_t)
{
    // No screen reader is told on Linux yet (AT-SPI would be the way).
}

bool NativeCanShowWindows() { return EnsureVideo(); }

bool NativeHasWindow(TFormWindow& w) { return Sdl(w).window != nullptr; }

void NativeSetModalFor(TFormWindow& box, TFormWindow& owner) { SDL_SetWindowModalFor(Sdl(box).window, Sdl(owner).window); }

void NativeFocus(TFormWindow& w) { SDL_SetWindowInputFocus(Sdl(w).window); }

}  // namespace SdlBackend

void SdlBackend::SurfaceLost(TFormWindow& w)
{
    // Nothing is taken from a surface SDL has given up; NativeMakePixels
    // notices the new one and has the window painted again.
    if (Sdl(w).surface && !w.painting) {
        Sdl(w).surface = nullptr;
        w.fb = nullptr;
        w.update.clear();
        w.update.push_back(TRect{0, 0, w.fbWidth, w.fbHeight});
    }
}

void SdlBackend::Present(TFormWindow& w, const std::vector<TRect>& rects)
{
    SDL_Window* window = Sdl(w).window;
    if (!window || !w.form->Visible() || rects.empty()) return;
    WindowPresenting(w);
    if (!w.MakePixels()) return;
    const int32_t fbWidth = w.fbWidth;
    const int32_t fbHeight = w.fbHeight;
    const int32_t fbPitch = w.fbPitch;
    if (Sdl(w).surface) {
        // Painted in place: the rectangles only go to the screen.
        std::vector<SDL_Rect> done;
        done.reserve(rects.size());
        for (const TRect& rect : rects) {
            TRect r = RectIntersection(rect, TRect{0, 0, fbWidth, fbHeight});
            if (!RectEmpty(r)) done.push_back(SDL_Rect{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top});
        }
        if (!done.empty()) SDL_UpdateWindowSurfaceRects(window, done.data(), static_cast<int>(done.size()));
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    // The surface may differ from the framebuffer when the window manager
    // has its own idea of the size: copy only what both hold.
    TRect limit{0, 0, std::min(fbWidth, target->w), std::min(fbHeight, target->h)};
    std::vector<SDL_Rect> done;
    done.reserve(rects.size());
    const bool sameFormat = target->format->format == SDL_PIXELFORMAT_RGB888;
    for (const TRect& rect : rects) {
        TRect r = RectIntersection(rect, limit);
        if (RectEmpty(r)) continue;
        int32_t width = r.Right - r.Left;
        int32_t height = r.Bottom - r.Top;
        const uint32_t* src = w.fb + static_cast<size_t>(r.Top) * fbPitch + r.Left;
        auto* dst = static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(r.Top) * target->pitch +
                    static_cast<size_t>(r.Left) * target->format->BytesPerPixel;
        if (sameFormat) {
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(dst + static_cast<size_t>(y) * target->pitch, src + static_cast<size_t>(y) * fbPitch,
                            static_cast<size_t>(width) * 4);
        } else {
            SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, src, fbPitch * 4, target->format->format, dst,
                              target->pitch);
        }
        done.push_back(SDL_Rect{r.Left, r.Top, width, height});
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (!done.empty()) SDL_UpdateWindowSurfaceRects(window, done.data(), static_cast<int>(done.size()));
}

void SdlBackend::PresentAll(TFormWindow& w) { Present(w, {TRect{0, 0, w.fbWidth, w.fbHeight}}); }

// ---- SDL events to the core's input calls ----------------------------------

namespace {

void HandleButton(TFormWindow& w, const SDL_MouseButtonEvent& e)
{
    UINT down, up, dbl;
    switch (e.button) {
    case SDL_BUTTON_LEFT: down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; dbl = WM_LBUTTONDBLCLK; break;
    case SDL_BUTTON_RIGHT: down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; dbl = WM_RBUTTONDBLCLK; break;
    case SDL_BUTTON_MIDDLE: down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; dbl = WM_MBUTTONDBLCLK; break;
    default: return;
    }
    const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    const uint16_t mod = SDL_GetModState();
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        // The second press of a double-click (and every other one after it)
        // is the double-click message.
        const UINT msg = (e.clicks >= 2 && e.clicks % 2 == 0) ? dbl : down;
        WindowMouseButton(w, msg, MouseKeys(buttons | SDL_BUTTON(e.button), mod), e.x, e.y);
        return;
    }
    WindowMouseButton(w, up, MouseKeys(buttons & ~SDL_BUTTON(e.button), mod), e.x, e.y);
}

void HandleKey(TFormWindow& w, const SDL_KeyboardEvent& e)
{
    const uint16_t vk = VirtualKey(e.keysym.sym);
    if (vk == 0) return;
    const TShiftState shift = ModShift(e.keysym.mod);
    intptr_t lParam = 1;
    if (shift & ssAlt) lParam |= KF_ALTDOWN_LPARAM;
    // A key held since before the window had the keyboard only repeats.
    std::bitset<256>& held = Sdl(w).heldElsewhere;
    if (e.repeat || (e.type == SDL_KEYDOWN && held[vk & 0xFFu])) lParam |= intptr_t(1) << 30;
    if (e.type == SDL_KEYUP) held[vk & 0xFFu] = false;
    if (e.type == SDL_KEYUP) {
        // A release: the key was down before, and is up now.
        WindowKey(w, (shift & ssAlt) ? WM_SYSKEYUP : WM_KEYUP, vk, lParam | intptr_t(3) << 30, shift);
        return;
    }
    WindowKey(w, (shift & ssAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lParam, shift);
}

// While a message box runs, input meant for another window is dropped, and
// the box comes to the front instead.
bool Blocked(const TFormWindow* w)
{
    TFormWindow* modal = WindowLayer().modal;
    if (!w || !modal || w == modal) return false;
    if (Sdl(*modal).window) SDL_RaiseWindow(Sdl(*modal).window);
    return true;
}

}  // namespace

void SdlBackend::DispatchEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: {
        TFormWindow* w = WindowById(event.window.windowID);
        if (!w) return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            // With a paint pending, the framebuffer still holds the old picture
            // (or none at all before the first paint): the paint shows it all.
            if (w->update.empty() || w->painting)
                PresentAll(*w);
            else
                Sdl(*w).exposed = true;
            break;
        case SDL_WINDOWEVENT_MOVED: {
            const bool moved = event.window.data1 != w->form->Left() || event.window.data2 != w->form->Top();
            WindowMoved(*w, event.window.data1, event.window.data2);
            // Moved under a pointer that stays over it: the form is told
            // where the pointer is now, as a move over it would.
            if (moved && w->pointerInside && !(WindowLayer().modal && w != WindowLayer().modal)) {
                int rootX = 0;
                int rootY = 0;
                int x = 0;
                int y = 0;
                if (XPointer(Sdl(*w).window, rootX, rootY, x, y))
                    WindowMouseMove(*w, MouseKeys(SDL_GetMouseState(nullptr, nullptr), SDL_GetModState()), x, y);
            }
            // A window manager that put the frame where the window asked to
            // be (i3) is asked once more for the core's position, which it
            // then takes as the window's own (as on the X11 layer).
            if (!Sdl(*w).placeChecked) {
                Sdl(*w).placeChecked = true;
                if ((event.window.data1 != Sdl(*w).askedLeft || event.window.data2 != Sdl(*w).askedTop) &&
                    !MoveXWindow(Sdl(*w).window, Sdl(*w).askedLeft, Sdl(*w).askedTop))
                    SDL_SetWindowPosition(Sdl(*w).window, Sdl(*w).askedLeft, Sdl(*w).askedTop);
            }
            break;
        }
        case SDL_WINDOWEVENT_ENTER: WindowPointerEntered(*w); break;
        case SDL_WINDOWEVENT_LEAVE: WindowPointerLeft(*w); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Sdl(*w).heldElsewhere = KeysHeldNow(Sdl(*w).window);
            WindowActivated(*w, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: WindowActivated(*w, false); break;
        case SDL_WINDOWEVENT_CLOSE:
            if (!Blocked(w)) WindowCloseRequest(*w);
            break;
        default: break;
        }
        return;
    }
    case SDL_MOUSEMOTION:
        if (TFormWindow* w = WindowById(event.motion.windowID); w && !(WindowLayer().modal && w != WindowLayer().modal))
            WindowMouseMove(*w, MouseKeys(event.motion.state, SDL_GetModState()), event.motion.x, event.motion.y);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (TFormWindow* w = WindowById(event.button.windowID); w && !Blocked(w)) HandleButton(*w, event.button);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // While a message box runs, keys are the box's, whichever of our windows has the focus.
        if (TFormWindow* w = WindowLayer().modal ? WindowLayer().modal : WindowById(event.key.windowID)) HandleKey(*w, event.key);
        return;
    case SDL_QUIT:
        // The session asks the program to end: as a close request to the main form.
        if (Application && Application->MainForm()) WindowCloseRequest(*Application->MainForm()->Window());
        return;
    default: return;
    }
}

}  // namespace tarnis
