// Linux backend: the application's part of our own X11 layer.
// Provides (in X11Backend, handed on by linux/Dispatch.cpp): the application
// calls of internal/Backend.h (NativeInitialize,
// NativeApplicationEnded, NativePumpEvents, NativeIdle, NativeEventsPending,
// NativeWait, NativeWakeWait, NativeUseHeadless); S, EnsureDisplay, Live, WindowOf
// (x11/X11Forms.h). The loop itself is the core's (platform/Application.cpp).
//
// The display is opened with Xlib alone: no input method (no text is typed
// anywhere in the launcher), no Compose table, no D-Bus. Every atom is asked
// for in one round trip. When the connection to the server breaks (the
// server ends, the session is gone), the launcher ends through the core's
// terminate path, as if it was closed: its lock goes with the process.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/internal/SoundDevice.h"
#include "platform/internal/TextRaster.h"
#include "platform/linux/AtSpi.h"
#include "platform/posix/SessionBus.h"
#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace X11Backend {

TX11State& S()
{
    static TX11State state;
    return state;
}

Display* Live() { return S().lost ? nullptr : S().display; }

TFormWindow* WindowOf(Window window)
{
    if (window == 0) return nullptr;
    for (TFormWindow* w : WindowLayer().windows)
        if (w->native && X(*w).window == window) return w;
    return nullptr;
}

namespace {

const char* const kAtomNames[aAtomCount] = {
    "WM_PROTOCOLS",       "WM_DELETE_WINDOW",       "_NET_WM_PING",   "_MOTIF_WM_HINTS",
    "_NET_WM_NAME",       "UTF8_STRING",            "_NET_WM_ICON",   "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE",
    "_NET_WM_STATE_MODAL", "_NET_ACTIVE_WINDOW",  "_NET_WORKAREA", "_NET_CURRENT_DESKTOP",
};

// The server went away: every later call on the connection does nothing,
// and the application ends as if it was asked to.
void ConnectionLost(Display*, void*)
{
    TX11State& s = S();
    if (s.lost) return;
    s.lost = true;
    std::fprintf(stderr, "The display went away: the launcher ends.\n");
    WindowLayer().terminateRequested = true;
}

int ConnectionBroken(Display*)
{
    // Before the exit handler: nothing to do here but let it run.
    return 0;
}

// A protocol error (a window gone under a late request, a shared segment
// the server cannot reach) is no reason to end the program, which Xlib's
// default handler does. The last one is kept for the calls that check.
int NoteError(Display*, XErrorEvent* error)
{
    S().lastError = error->error_code;
    return 0;
}

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// A display server under load may refuse a connection for a moment (its
// listen queue or client table full): a named display is tried again for a
// few seconds before the launcher says it cannot be reached.
Display* OpenDisplay()
{
    if (Display* display = XOpenDisplay(nullptr)) return display;
    unsigned pause = 25;
    for (int attempt = 0; attempt < 7; ++attempt) {  // about three seconds in all
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause *= 2;
        if (Display* display = XOpenDisplay(nullptr)) return display;
    }
    std::fprintf(stderr, "No window can be opened: the display \"%s\" cannot be reached or refused the connection (%s).\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "", "Xlib: the connection could not be made");
    return nullptr;
}

}  // namespace

bool EnsureDisplay()
{
    TX11State& s = S();
    if (s.tried) return Live() != nullptr;
    s.tried = true;
    if (!Named("DISPLAY")) {
        std::fprintf(stderr, "No window can be opened: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n");
        return false;
    }
    XSetErrorHandler(NoteError);
    XSetIOErrorHandler(ConnectionBroken);
    Display* display = OpenDisplay();
    if (!display) return false;
    XSetIOErrorExitHandler(display, ConnectionLost, nullptr);
    s.display = display;
    s.lost = false;
    s.screen = DefaultScreen(display);
    s.root = RootWindow(display, s.screen);
    s.visual = DefaultVisual(display, s.screen);
    s.depth = DefaultDepth(display, s.screen);
    // The canvas's pixels are 0x00RRGGBB in 32 bits: a TrueColor screen of
    // that layout takes them as they are.
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(s.visual);
    int count = 0;
    if (XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count)) {
        s.canvasFormat = count > 0 && info->c_class == TrueColor && (s.depth == 24 || s.depth == 32) &&
                         info->red_mask == 0xFF0000 && info->green_mask == 0xFF00 && info->blue_mask == 0xFF &&
                         BitmapUnit(display) == 32 && ImageByteOrder(display) == LSBFirst;
        XFree(info);
    }
    XInternAtoms(display, const_cast<char**>(kAtomNames), aAtomCount, False, s.atoms);
    s.shm = XShmQueryExtension(display);
    s.shmCompletion = s.shm ? XShmGetEventBase(display) + ShmCompletion : -1;
    // Auto-repeat as presses without releases between them, so a held key
    // is told apart from one pressed again.
    Bool supported = False;
    s.detectableRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
    s.gc = XCreateGC(display, s.root, 0, nullptr);
    // The screen's resources (Xft.dpi among them, for the scale) as the
    // server held them when the display was opened.
    if (const char* resources = XResourceManagerString(display)) s.resources = resources;
    return true;
}

// ---- the application's calls --------------------------------------------------

bool NativeInitialize()
{
    // Without a display the program cannot show its window.
    if (!EnsureDisplay()) return false;
    // Before any thread starts: SDL, loaded after the first frame on the
    // sound helper, must not start a session bus for the launcher.
    HoldOffSessionBusAutolaunch();
    // The sound device is awaited: opened by the helper once the first frame
    // is on the screen (sdl/SdlServices.h), a sound asked for meanwhile kept
    // for it. The font configuration is read for the texts meanwhile.
    StartSoundDevice();
    PrepareTextSystem();
    return true;
}

void NativeApplicationEnded()
{
    TX11State& s = S();
    SettleSoundDevice();
    if (s.display) {
        // On a lost connection too: only our memory is freed then, Xlib does
        // not talk to a server it has lost.
        if (s.gc) XFreeGC(s.display, s.gc);
        XCloseDisplay(s.display);
    }
    s = TX11State{};
}

void NativePumpEvents()
{
    Display* display = Live();
    if (!display) return;
    // Only what is queued now: events that come while these run wait for the next pass.
    for (int count = XPending(display); count > 0 && Live(); --count) {
        XEvent event;
        XNextEvent(display, &event);
        DispatchEvent(event);
    }
}

void NativeIdle()
{
    CloseSoundDeviceWhenIdle();
    if (Display* display = Live()) XFlush(display);
}

bool NativeEventsPending()
{
    Display* display = Live();
    return display && XPending(display) > 0;
}

namespace {

// What another thread writes to end the wait (NativeWakeWait); made with the
// first wait, kept for the life of the process. -1 when none can be made.
int WakeDescriptor()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

}  // namespace

void NativeWait(int32_t timeoutMs)
{
    // The idle audio device is closed in time too.
    const int32_t sound = SoundDeviceIdleDelay();
    if (sound >= 0) timeoutMs = timeoutMs < 0 ? sound : std::min(timeoutMs, sound);
    Display* display = Live();
    if (!display) {
        // Nothing can arrive but timers: sleep towards the next one, in short steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 0 ? 50 : std::min(timeoutMs, 50)));
        return;
    }
    // The wakes of other threads and the screen readers' buses (linux/AtSpi.h)
    // are waited on too.
    const int wake = WakeDescriptor();
    pollfd p[2 + AtSpi::kMaxWatches]{{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    const int buses = AtSpi::BeforeWait(p + 2, timeoutMs);
    // (What a screen reader's click did may have ended the display meanwhile.)
    if (Live() == display && XPending(display) == 0 && Live()) poll(p, static_cast<nfds_t>(2 + buses), timeoutMs);
    if (p[1].revents & POLLIN) {
        uint64_t wakes = 0;
        (void)!read(wake, &wakes, sizeof wakes);
    }
    NativePumpEvents();
    AtSpi::AfterWait();
}

void NativeWakeWait()
{
    const uint64_t one = 1;
    const int wake = WakeDescriptor();
    if (wake >= 0) (void)!write(wake, &one, sizeof one);
}

void NativeUseHeadless(const std::string&)
{
    // Headless runs are SDL's (linux/Dispatch.cpp).
}

}  // namespace X11Backend

}  // namespace tarnis
