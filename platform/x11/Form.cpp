// Linux backend: the windows behind forms on our own X11 layer.
// Provides (in X11Backend, handed on by linux/Dispatch.cpp): the window calls
// of internal/Backend.h (NativeCreateWindow ... NativeAccessibleFocus), what
// the message box needs of the layer (NativeCanShowWindows ... NativeFocus,
// linux/LayerCalls.h), and DispatchEvent, Present, WaitForCompletion
// (x11/X11Forms.h): the server's events turned into the core's input calls,
// the picture presented. What the window and the form do with the input is
// the core's (platform/Window.cpp, platform/Forms.cpp).
//
// A window without decorations (_MOTIF_WM_HINTS), its size fixed, its
// caption in _NET_WM_NAME and WM_NAME, the program's icon, WM_CLASS, and
// WM_DELETE_WINDOW as the close request. The canvas draws straight into a
// shared-memory image (MIT-SHM) that XShmPutImage shows; the next paint
// waits for the server's ShmCompletion of the last put, so it never draws
// into pixels the server is still reading. Without MIT-SHM (a remote
// server), XPutImage sends the pixels through the connection.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/internal/CanvasTarget.h"
#include "platform/internal/TextRaster.h"
#include "platform/linux/StartupNotification.h"
#include "platform/linux/WindowNames.h"
#include "platform/sdl/SdlServices.h"
#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace X11Backend {

namespace {

TShiftState StateShift(unsigned state)
{
    TShiftState shift = 0;
    if (state & ShiftMask) shift |= ssShift;
    if (state & ControlMask) shift |= ssCtrl;
    if (state & Mod1Mask) shift |= ssAlt;
    return shift;
}

uintptr_t StateKeys(unsigned state)
{
    uintptr_t keys = 0;
    if (state & Button1Mask) keys |= MK_LBUTTON;
    if (state & Button2Mask) keys |= MK_MBUTTON;
    if (state & Button3Mask) keys |= MK_RBUTTON;
    if (state & ShiftMask) keys |= MK_SHIFT;
    if (state & ControlMask) keys |= MK_CONTROL;
    return keys;
}

unsigned ButtonMask(unsigned button)
{
    return button == Button1 ? Button1Mask : button == Button2 ? Button2Mask : button == Button3 ? Button3Mask : 0;
}

// The window manager keeps the window at its size and position.
void SetSizeHints(Display* display, Window window, int32_t left, int32_t top, int32_t width, int32_t height)
{
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PMinSize | PMaxSize;
    hints.x = left;
    hints.y = top;
    hints.min_width = hints.max_width = std::max(width, 1);
    hints.min_height = hints.max_height = std::max(height, 1);
    XSetWMNormalHints(display, window, &hints);
}

void FreeImage(TX11Window& n)
{
    if (!n.image) return;
    Display* display = Live();
    if (n.shm.shmaddr) {
        if (display) XShmDetach(display, &n.shm);
        shmdt(n.shm.shmaddr);
        n.shm = XShmSegmentInfo{};
    }
    n.image->data = nullptr;    // the segment, or our own pixels
    n.image->obdata = nullptr;  // the segment's record, ours
    XDestroyImage(n.image);
    n.image = nullptr;
}

// A shared image of the window's size where the server can read our
// memory; null where it cannot (no MIT-SHM, a remote server, no segment).
XImage* MakeSharedImage(TX11Window& n, int32_t width, int32_t height)
{
    TX11State& s = S();
    Display* display = Live();
    if (!display || !s.shm || !s.canvasFormat) return nullptr;
    XImage* image = XShmCreateImage(display, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr, &n.shm,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return nullptr;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    n.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = n.shm.shmid >= 0 ? shmat(n.shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    bool attached = false;
    if (address != reinterpret_cast<void*>(-1) && image->bytes_per_line % 4 == 0) {
        n.shm.shmaddr = image->data = static_cast<char*>(address);
        n.shm.readOnly = True;
        // The server says only through an error that it cannot reach the
        // segment (a server on another machine): asked for at once.
        s.lastError = 0;
        attached = XShmAttach(display, &n.shm);
        XSync(display, False);
        attached = attached && Live() && s.lastError == 0;
    }
    // The segment goes as soon as both sides let go of it, however the program ends.
    if (n.shm.shmid >= 0) shmctl(n.shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (address != reinterpret_cast<void*>(-1)) shmdt(address);
        n.shm = XShmSegmentInfo{};
        image->data = nullptr;
        image->obdata = nullptr;
        XDestroyImage(image);
        S().shm = false;  // the next window does not try again
        return nullptr;
    }
    return image;
}

}  // namespace

// ---- the window -------------------------------------------------------------

TNativeWindow* NativeCreateWindow(TFormWindow& w)
{
    auto* native = new TX11Window;
    if (!EnsureDisplay()) return native;
    TX11State& s = S();
    Display* display = s.display;
    const int32_t left = w.form->Left();
    const int32_t top = w.form->Top();
    // At the picture's size: device pixels (the form's size at its scale).
    const int32_t width = std::max(w.fbWidth, 1);
    const int32_t height = std::max(w.fbHeight, 1);
    XSetWindowAttributes attributes{};
    // Never cleared by the server: our picture covers the whole window.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | KeymapStateMask;
    native->window = XCreateWindow(display, s.root, left, top, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    if (!native->window) return native;
    native->askedLeft = left;
    native->askedTop = top;
    const Window window = native->window;
    // No decorations: the skin is the whole window.
    struct {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } motif{2, 0, 0, 0, 0};
    XChangeProperty(display, window, s.atoms[aMotifWmHints], s.atoms[aMotifWmHints], 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
    Atom protocols[] = {s.atoms[aWmDeleteWindow], s.atoms[aNetWmPing]};
    XSetWMProtocols(display, window, protocols, 2);
    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, window, &wmHints);
    SetSizeHints(display, window, left, top, width, height);
    LinuxLayers::SetXWindowClass(display, window);
    LinuxLayers::SetXStartupId(display, window);
    const long pid = getpid();
    XChangeProperty(display, window, s.atoms[aNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom type = s.atoms[aNetWmWindowTypeNormal];
    XChangeProperty(display, window, s.atoms[aNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    const std::vector<long>& icon = IconProperty();
    if (!icon.empty())
        XChangeProperty(display, window, s.atoms[aNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    WindowMoved(w, left, top);
    return native;
}

void NativeDestroyWindow(TFormWindow& w)
{
    TX11Window& n = X(w);
    WaitForCompletion(w);
    FreeImage(n);
    if (Display* display = Live(); display && n.window) XDestroyWindow(display, n.window);
    delete &n;
    w.native = nullptr;
    w.fb = nullptr;
}

void NativeSetTitle(TFormWindow& w, const std::string& caption)
{
    TX11Window& n = X(w);
    n.title = ProgramTextToUtf8(caption);
    if (Display* display = Live(); display && n.window) LinuxLayers::SetXWindowNames(display, n.window, n.title);
}

void NativeSetSize(TFormWindow& w, int32_t width, int32_t height)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window) return;
    SetSizeHints(display, n.window, n.askedLeft, n.askedTop, width, height);
    XResizeWindow(display, n.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void NativeMove(TFormWindow& w, int32_t left, int32_t top)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window) return;
    n.askedLeft = left;
    n.askedTop = top;
    SetSizeHints(display, n.window, left, top, w.fbWidth, w.fbHeight);
    XMoveWindow(display, n.window, left, top);
}

void NativeShow(TFormWindow& w)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window) return;
    n.placeChecked = false;
    XMapRaised(display, n.window);
    X11Backend::NativeRaise(w);
}

void NativeHide(TFormWindow& w)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window) return;
    // Withdrawn, so a window manager's frame goes too.
    XWithdrawWindow(display, n.window, S().screen);
    n.mapped = false;
    XFlush(display);
}

void NativeRaise(TFormWindow& w)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window) return;
    XRaiseWindow(display, n.window);
    // A window manager brings it to the front and gives it the keyboard.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = n.window;
    event.xclient.message_type = S().atoms[aNetActiveWindow];
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // a normal application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, S().root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool NativeScreenBounds(TFormWindow&, TRect& bounds);  // x11/Screens.cpp

void NativeInvalidate(TFormWindow&, const TRect&)
{
    // Nothing to tell the server: the loop paints the update area itself.
}

void NativePaintNow(TFormWindow& w)
{
    if (w.update.empty() || w.painting) return;
    // The canvas is about to draw into the image the server may still read.
    WaitForCompletion(w);
    const std::vector<TRect> painted = w.Paint();
    if (painted.empty()) return;
    if (X(w).exposed) {
        X(w).exposed = false;
        PresentAll(w);
    } else {
        Present(w, painted);
    }
}

bool NativeMakePixels(TFormWindow& w)
{
    TX11Window& n = X(w);
    if (w.fb) return true;
    const uint32_t colour = ColorToPixel(w.form->Color);
    if (n.window && !n.image) {
        if (XImage* image = MakeSharedImage(n, w.fbWidth, w.fbHeight)) {
            n.image = image;
        } else if (Display* display = Live(); display && S().canvasFormat) {
            // Sent through the connection: the image is ours, Xlib copies it out.
            n.pixels.assign(static_cast<size_t>(w.fbWidth) * static_cast<size_t>(w.fbHeight), colour);
            n.image = XCreateImage(display, S().visual, static_cast<unsigned>(S().depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(n.pixels.data()), static_cast<unsigned>(w.fbWidth),
                                   static_cast<unsigned>(w.fbHeight), 32, w.fbWidth * 4);
        }
    }
    if (n.image) {
        auto* rows = reinterpret_cast<uint8_t*>(n.image->data);
        if (n.shm.shmaddr)
            for (int32_t y = 0; y < w.fbHeight; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * n.image->bytes_per_line);
                std::fill(row, row + w.fbWidth, colour);
            }
        w.fb = reinterpret_cast<uint32_t*>(rows);
        w.fbPitch = n.image->bytes_per_line / 4;
        return true;
    }
    // No window, or a screen of another format: a framebuffer of our own.
    if (n.pixels.empty()) n.pixels.assign(static_cast<size_t>(w.fbWidth) * static_cast<size_t>(w.fbHeight), colour);
    w.fb = n.pixels.data();
    w.fbPitch = w.fbWidth;
    return true;
}

void NativeDropPixels(TFormWindow& w)
{
    TX11Window& n = X(w);
    WaitForCompletion(w);
    FreeImage(n);
    std::vector<uint32_t>().swap(n.pixels);
    w.fb = nullptr;
}

void NativeCapture(TFormWindow& w, bool on)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window) return;
    if (on)
        XGrabPointer(display, n.window, False,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    else
        XUngrabPointer(display, CurrentTime);
    XFlush(display);
}

bool NativeTrackLeave(TFormWindow&)
{
    return true;  // the server reports every leave (LeaveNotify)
}

bool NativePostLeave(TFormWindow&)
{
    return false;  // the core keeps the notice in its own queue
}

void NativeAccessibleFocus(TFormWindow&, int32_t)
{
    // No screen reader is told on Linux yet (AT-SPI would be the way).
}

bool NativeCanShowWindows() { return EnsureDisplay(); }

bool NativeHasWindow(TFormWindow& w) { return X(w).window != 0; }

void NativeSetModalFor(TFormWindow& box, TFormWindow& owner)
{
    Display* display = Live();
    if (!display || !X(box).window || !X(owner).window) return;
    TX11State& s = S();
    XSetTransientForHint(display, X(box).window, X(owner).window);
    Atom type = s.atoms[aNetWmWindowTypeDialog];
    XChangeProperty(display, X(box).window, s.atoms[aNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    Atom modal = s.atoms[aNetWmStateModal];
    XChangeProperty(display, X(box).window, s.atoms[aNetWmState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&modal), 1);
}

void NativeFocus(TFormWindow& w)
{
    Display* display = Live();
    if (!display || !X(w).window) return;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, X(w).window, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(display, X(w).window, RevertToParent, CurrentTime);
}

// ---- the picture to the screen ------------------------------------------------

namespace {

Bool IsCompletionFor(Display*, XEvent* event, XPointer window)
{
    return event->type == S().shmCompletion &&
           reinterpret_cast<XShmCompletionEvent*>(event)->drawable == reinterpret_cast<Window>(window);
}

}  // namespace

static void FrameShown()
{
    // A frame is on the screen: the fonts drawn from memory are confirmed
    // (before SDL comes, so that fontconfig's passing needs and SDL's are not
    // held at once), then SDL (sound, and the game controllers after it) may
    // be loaded, on the helper thread; nothing of SDL was needed before it.
    TextAfterFirstFrame();
    StartSdlServicesAfterFirstFrame();
}

void WaitForCompletion(TFormWindow& w)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display) {
        n.pendingCompletions = 0;
        return;
    }
    while (n.pendingCompletions > 0 && Live()) {
        XEvent event;
        if (XCheckIfEvent(display, &event, IsCompletionFor, reinterpret_cast<XPointer>(n.window))) {
            --n.pendingCompletions;
            continue;
        }
        // Once the server has answered, every event of the puts before is in
        // the queue: a completion still missing will not come (its put failed).
        XSync(display, False);
        while (Live() && XCheckIfEvent(display, &event, IsCompletionFor, reinterpret_cast<XPointer>(n.window)))
            --n.pendingCompletions;
        n.pendingCompletions = 0;
    }
}

void Present(TFormWindow& w, const std::vector<TRect>& rects)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (!display || !n.window || !w.form->Visible() || rects.empty()) return;
    WindowPresenting(w);
    if (!w.MakePixels()) return;
    const TRect limit{0, 0, w.fbWidth, w.fbHeight};
    bool sent = false;
    for (const TRect& rect : rects) {
        const TRect r = RectIntersection(rect, limit);
        if (RectEmpty(r)) continue;
        const auto width = static_cast<unsigned>(r.Right - r.Left);
        const auto height = static_cast<unsigned>(r.Bottom - r.Top);
        if (r.Left == limit.Left && r.Top == limit.Top && r.Right == limit.Right && r.Bottom == limit.Bottom)
            n.wholePutSerial = NextRequest(display);
        if (n.image && n.shm.shmaddr) {
            XShmPutImage(display, n.window, S().gc, n.image, r.Left, r.Top, r.Left, r.Top, width, height, True);
            ++n.pendingCompletions;
        } else if (n.image) {
            XPutImage(display, n.window, S().gc, n.image, r.Left, r.Top, r.Left, r.Top, width, height);
        } else {
            // Another screen format: each pixel converted by Xlib.
            XImage* image = XCreateImage(display, S().visual, static_cast<unsigned>(S().depth), ZPixmap, 0, nullptr,
                                         width, height, 32, 0);
            if (!image) continue;
            image->data = static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * height));
            if (!image->data) {
                XDestroyImage(image);
                continue;
            }
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x) {
                    const uint32_t p = w.fb[static_cast<size_t>(r.Top + y) * w.fbPitch + r.Left + x];
                    unsigned long pixel = 0;
                    const Visual* v = S().visual;
                    if (v->red_mask && v->green_mask && v->blue_mask) {
                        auto scale = [](unsigned long mask, unsigned value) {
                            int shift = 0;
                            while (!((mask >> shift) & 1)) ++shift;
                            const unsigned long max = mask >> shift;
                            return ((value * max + 127) / 255) << shift;
                        };
                        pixel = scale(v->red_mask, (p >> 16) & 0xFF) | scale(v->green_mask, (p >> 8) & 0xFF) |
                                scale(v->blue_mask, p & 0xFF);
                    }
                    XPutPixel(image, static_cast<int>(x), static_cast<int>(y), pixel);
                }
            XPutImage(display, n.window, S().gc, image, 0, 0, r.Left, r.Top, width, height);
            XDestroyImage(image);
        }
        sent = true;
    }
    if (!sent) return;
    XFlush(display);
    if (n.mapped) FrameShown();
}

void PresentAll(TFormWindow& w) { Present(w, {TRect{0, 0, w.fbWidth, w.fbHeight}}); }

// ---- the server's events to the core's input calls -------------------------------

namespace {

// While a message box runs, input meant for another window is dropped, and
// the box comes to the front instead.
bool Blocked(const TFormWindow* w)
{
    TFormWindow* modal = WindowLayer().modal;
    if (!w || !modal || w == modal) return false;
    X11Backend::NativeRaise(*modal);
    return true;
}

constexpr Time kDoubleClickTime = 500;  // ms, as SDL and the desktop count them
constexpr int kDoubleClickRadius = 32;  // pixels, as SDL counts them

void HandleButton(TFormWindow& w, const XButtonEvent& e)
{
    UINT down, up, dbl;
    switch (e.button) {
    case Button1: down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; dbl = WM_LBUTTONDBLCLK; break;
    case Button3: down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; dbl = WM_RBUTTONDBLCLK; break;
    case Button2: down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; dbl = WM_MBUTTONDBLCLK; break;
    default: return;  // the wheel
    }
    TX11Window& n = X(w);
    if (e.type == ButtonPress) {
        // The second press of a double-click (and every other one after it)
        // is the double-click message.
        const bool again = n.clicks > 0 && n.lastButton == e.button && e.time - n.lastPressTime <= kDoubleClickTime &&
                           std::abs(e.x - n.lastPressX) <= kDoubleClickRadius &&
                           std::abs(e.y - n.lastPressY) <= kDoubleClickRadius;
        n.clicks = again ? n.clicks + 1 : 1;
        n.lastButton = e.button;
        n.lastPressTime = e.time;
        n.lastPressX = e.x;
        n.lastPressY = e.y;
        const UINT msg = n.clicks >= 2 && n.clicks % 2 == 0 ? dbl : down;
        WindowMouseButton(w, msg, StateKeys(e.state | ButtonMask(e.button)), e.x, e.y);
        return;
    }
    WindowMouseButton(w, up, StateKeys(e.state & ~ButtonMask(e.button)), e.x, e.y);
}

// An auto-repeated press: X without detectable auto-repeat sends a release
// and a press of the same time for each repeat; the release is dropped.
bool RepeatedRelease(Display* display, const XKeyEvent& e)
{
    if (S().detectableRepeat || XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time;
}

void HandleKey(TFormWindow& w, XKeyEvent& e)
{
    TX11State& s = S();
    const unsigned code = e.keycode & 0xFF;
    const bool press = e.type == KeyPress;
    Display* display = Live();
    if (!press && display && RepeatedRelease(display, e)) return;  // the press after it carries the repeat
    const bool repeat = press && s.keyDown[code];
    s.keyDown[code] = press;
    const uint16_t vk = VirtualKey(XLookupKeysym(&e, 0));
    if (vk == 0) return;
    const TShiftState shift = StateShift(e.state);
    intptr_t lParam = 1;
    if (shift & ssAlt) lParam |= KF_ALTDOWN_LPARAM;
    if (repeat) lParam |= intptr_t(1) << 30;
    if (!press) {
        // A release: the key was down before, and is up now.
        WindowKey(w, (shift & ssAlt) ? WM_SYSKEYUP : WM_KEYUP, vk, lParam | intptr_t(3) << 30, shift);
        return;
    }
    WindowKey(w, (shift & ssAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lParam, shift);
}

// Some window managers (i3) put the window somewhere near where it asked to
// be (its frame there, as if it had a title bar), though the frame adds
// nothing around it. Once the window is on the screen, where it really is
// is asked of the server (what a window manager reports may be the position
// it meant), and if that is not the position the core decided, it is asked
// for once more, which such a window manager takes as the window's own.
void CheckPlace(TFormWindow& w)
{
    TX11Window& n = X(w);
    Display* display = Live();
    if (n.placeChecked || !n.mapped || !display) return;
    n.placeChecked = true;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, n.window, S().root, 0, 0, &x, &y, &child) &&
        (x != n.askedLeft || y != n.askedTop))
        XMoveWindow(display, n.window, n.askedLeft, n.askedTop);
}

void HandleExpose(TFormWindow& w, const XExposeEvent& e)
{
    TX11Window& n = X(w);
    n.exposures.push_back(TRect{e.x, e.y, e.x + e.width, e.y + e.height});
    if (e.count > 0) return;  // more of the same run follow
    std::vector<TRect> rects;
    rects.swap(n.exposures);
    // Reported before the server took the last whole-window put (the first
    // frame, drawn as the window was mapped): that put has shown it all.
    if (n.wholePutSerial != 0 && static_cast<long>(e.serial - n.wholePutSerial) < 0) {
        if (n.mapped) FrameShown();
        return;
    }
    // With a paint pending, the framebuffer still holds the old picture (or
    // none at all before the first paint): the paint shows it all.
    if (w.update.empty() || w.painting)
        Present(w, rects);
    else
        n.exposed = true;
}

}  // namespace

void DispatchEvent(XEvent& event)
{
    TX11State& s = S();
    if (event.type == s.shmCompletion) {
        auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
        if (TFormWindow* w = WindowOf(done.drawable); w && X(*w).pendingCompletions > 0) --X(*w).pendingCompletions;
        return;
    }
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (event.type == KeymapNotify) {
        // The keys held as the window gets the keyboard or the pointer: held
        // since before, so their next press is a repeat, not a press here.
        for (unsigned code = 8; code < 256; ++code)
            s.keyDown[code] = (static_cast<unsigned char>(event.xkeymap.key_vector[code / 8]) >> (code % 8)) & 1;
        return;
    }
    TFormWindow* w = WindowOf(event.xany.window);
    if (!w) return;
    switch (event.type) {
    case Expose: HandleExpose(*w, event.xexpose); return;
    case MapNotify:
        X(*w).mapped = true;
        // On the screen: the desktop's busy pointer for the launcher's start goes.
        if (Live()) LinuxLayers::SendXStartupComplete(s.display);
        CheckPlace(*w);
        return;
    case UnmapNotify: X(*w).mapped = false; return;
    case FocusIn:
        // The keyboard is ours (the controllers act on this window). Focus
        // moving inside the window, or a grab's start or end, changes nothing.
        if (event.xfocus.detail != NotifyInferior && event.xfocus.mode != NotifyGrab &&
            event.xfocus.mode != NotifyUngrab)
            WindowActivated(*w, true);
        return;
    case FocusOut:
        // A key released while another window has the keyboard is never
        // told: its next press is a press again, not a repeat.
        std::fill(std::begin(s.keyDown), std::end(s.keyDown), false);
        if (event.xfocus.detail != NotifyInferior && event.xfocus.mode != NotifyGrab &&
            event.xfocus.mode != NotifyUngrab)
            WindowActivated(*w, false);
        return;
    case ReparentNotify: X(*w).reparented = event.xreparent.parent != s.root; return;
    case ConfigureNotify:
        // Where the window is on the screen: the server's own coordinates
        // when no window manager holds it in a frame, else what the window
        // manager tells (a synthetic event, in the root's coordinates).
        if (event.xconfigure.send_event || !X(*w).reparented) {
            const bool moved = event.xconfigure.x != w->form->Left() || event.xconfigure.y != w->form->Top();
            WindowMoved(*w, event.xconfigure.x, event.xconfigure.y);
            // Moved under a pointer that stays over it: the form is told
            // where the pointer is now, as a move over it would.
            if (moved && w->pointerInside && !(WindowLayer().modal && w != WindowLayer().modal) && Live()) {
                Window root = 0;
                Window child = 0;
                int rootX = 0;
                int rootY = 0;
                int x = 0;
                int y = 0;
                unsigned mask = 0;
                if (XQueryPointer(s.display, X(*w).window, &root, &child, &rootX, &rootY, &x, &y, &mask))
                    WindowMouseMove(*w, StateKeys(mask), x, y);
            }
        }
        return;
    case EnterNotify:
        if (event.xcrossing.detail == NotifyInferior) return;
        WindowPointerEntered(*w);
        // A window shown (or shown again) under a pointer that does not move
        // is told where the pointer is, so what lies under it looks hovered.
        if (event.xcrossing.mode == NotifyNormal && !(WindowLayer().modal && w != WindowLayer().modal))
            WindowMouseMove(*w, StateKeys(event.xcrossing.state), event.xcrossing.x, event.xcrossing.y);
        return;
    case LeaveNotify:
        if (event.xcrossing.detail != NotifyInferior) WindowPointerLeft(*w);
        return;
    case MotionNotify: {
        if (WindowLayer().modal && w != WindowLayer().modal) return;
        // Of the moves queued right behind it, only the last counts.
        XEvent next;
        while (Live() && XEventsQueued(s.display, QueuedAlready) > 0) {
            XPeekEvent(s.display, &next);
            if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
            XNextEvent(s.display, &event);
        }
        WindowMouseMove(*w, StateKeys(event.xmotion.state), event.xmotion.x, event.xmotion.y);
        return;
    }
    case ButtonPress:
    case ButtonRelease:
        if (!Blocked(w)) HandleButton(*w, event.xbutton);
        return;
    case KeyPress:
    case KeyRelease:
        // While a message box runs, keys are the box's, whichever of our windows has the focus.
        HandleKey(WindowLayer().modal ? *WindowLayer().modal : *w, event.xkey);
        return;
    case ClientMessage:
        if (event.xclient.message_type != s.atoms[aWmProtocols]) return;
        if (static_cast<Atom>(event.xclient.data.l[0]) == s.atoms[aWmDeleteWindow]) {
            if (!Blocked(w)) WindowCloseRequest(*w);
        } else if (static_cast<Atom>(event.xclient.data.l[0]) == s.atoms[aNetWmPing] && Live()) {
            // The window manager asks whether the program still answers.
            event.xclient.window = s.root;
            XSendEvent(s.display, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        return;
    default: return;
    }
}

}  // namespace X11Backend

}  // namespace tarnis
