// Linux backend: the application's part of SDL.
// Provides: TApplication::ExeName, RegisterWindowMessageA (Forms.h); the
// application calls of internal/Backend.h (NativeInitialize,
// NativeApplicationEnded, NativePumpEvents, NativeIdle, NativeEventsPending,
// NativeWait, NativeWakeWait, NativeUseHeadless, in SdlBackend: linux/Dispatch.cpp hands them
// on); EnsureVideo, WindowById, WaitAndDispatch (sdl/SdlForms.h). The loop
// itself is the core's (platform/Application.cpp).
//
// The application folder is the folder of /proc/self/exe. The message box is
// our own (linux/MessageDialog.cpp). The display is opened without the Compose
// table, an input-method server or a D-Bus autolaunch.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/internal/SoundDevice.h"
#include "platform/internal/TextRaster.h"
#include "platform/linux/AtSpi.h"
#include "platform/posix/SessionBus.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

namespace SdlBackend {

TSdlState& S()
{
    static TSdlState state;
    return state;
}

namespace {

// SDL falls back to a driver without a screen when it cannot reach one; a
// window there would run unseen for ever. Only a test asks for one on purpose.
bool ScreenlessFallback()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
           !(asked && SDL_strcasecmp(asked, driver) == 0);
}

bool Named(const char* variable)
{
    const char* value = SDL_getenv(variable);
    return value && *value;
}

// Opens the video subsystem on a real screen. A display server under load
// may refuse a connection for a moment (its listen queue or client table
// full), and SDL then falls back to no screen: a named display is tried again
// for a few seconds, with SDL's own error in the message when it stays away.
bool OpenDisplay()
{
    std::string error;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
    } else if (ScreenlessFallback()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    } else {
        return true;
    }
    if (Named("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "No window can be opened: %s\n", error.c_str());
        return false;
    }
    const bool x11 = Named("DISPLAY");
    if (!x11 && !Named("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "No window can be opened: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n");
        return false;
    }
    // From now on only the display's own driver, so its error is the one reported.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    unsigned pause = 25;
    for (int attempt = 0; attempt < 7; ++attempt) {  // about three seconds in all
        SDL_Delay(pause);
        pause *= 2;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
            return true;
        }
        error = SDL_GetError();
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    const char* name = SDL_getenv(x11 ? "DISPLAY" : "WAYLAND_DISPLAY");
    std::fprintf(stderr, "No window can be opened: the display \"%s\" cannot be reached or refused the connection (%s).\n",
                 name ? name : "", error.empty() ? "no reason given" : error.c_str());
    return false;
}

// Settings of the X libraries, D-Bus and the input methods that hold while
// SDL opens the display, and are put back at once after it: the launcher
// keeps no variable changed, so the programs it starts find the player's own.
class TDisplayOpeningEnvironment {
public:
    TDisplayOpeningEnvironment()
    {
        if (!OnlyThread()) return;
        // No text is typed anywhere in the launcher: the input method needs no
        // Compose table (the locale's one takes longer to read than the rest of
        // the display's start) and no input-method server.
        Set("XCOMPOSEFILE", "/dev/null");
        Set("XMODIFIERS", "@im=none");
        // Without a session bus, D-Bus would start one for the launcher
        // (dbus-launch, a daemon left running); nothing the launcher does needs
        // the bus, and a session that has one is left as it is.
        if (!SessionBusExists()) Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }

    ~TDisplayOpeningEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

    TDisplayOpeningEnvironment(const TDisplayOpeningEnvironment&) = delete;
    TDisplayOpeningEnvironment& operator=(const TDisplayOpeningEnvironment&) = delete;

private:
    struct TSaved {
        std::string name;
        bool had;
        std::string value;
    };

    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        TSaved saved{name, old != nullptr, old ? old : ""};
        if (setenv(name, value, 1) == 0) saved_.push_back(std::move(saved));
    }

    std::vector<TSaved> saved_;
};

// Called as SDL queues an event, before anything can ask for a window's
// surface again: a window whose size changed has lost the one it had.
int WatchSurfaces(void*, SDL_Event* event)
{
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        if (TFormWindow* w = WindowById(event->window.windowID)) SurfaceLost(*w);
    return 1;
}

}  // namespace

bool EnsureVideo()
{
    TSdlState& s = S();
    if (s.videoTried) return s.videoReady;
    s.videoTried = true;
    if (!SdlAvailable()) {
        std::fprintf(stderr, "No window can be opened: SDL cannot be loaded (%s).\n", SdlLoadError());
        return false;
    }
    // The window is drawn by our own canvas and presented through the window
    // surface: an accelerated framebuffer would create a GL context, which
    // costs a long pause before the first frame (X11; Wayland below).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The application decides when it ends, not SDL.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that activates the window is still a click, as on the desktop
    // the launcher comes from.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A launcher has no business keeping the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Before SDL opens the display: SDL keeps the handler it finds and puts it
    // back when it closes the display, which is when a late error shows.
    InstallXErrorFilter();
    {
        TDisplayOpeningEnvironment settings;
        if (!OpenDisplay()) return false;
    }
    // Wayland's driver has no window surface of its own: there the surface
    // is a texture of SDL's renderer, and the accelerated framebuffer stays.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && SDL_strcmp(driver, "wayland") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    // No text entry anywhere: keep the input method out of the way.
    SDL_StopTextInput();
    SDL_AddEventWatch(WatchSurfaces, nullptr);
    s.videoReady = true;
    s.wakeable = true;
    return true;
}

TFormWindow* WindowById(uint32_t id)
{
    if (id == 0) return nullptr;
    for (TFormWindow* w : WindowLayer().windows)
        if (w->native && Sdl(*w).windowId == id) return w;
    return nullptr;
}

void WaitAndDispatch(int32_t timeoutMs)
{
    if (!S().videoReady) {
        // Nothing can arrive but timers: sleep towards the next one, in short steps.
        // (Not SDL's delay: there may be no SDL.)
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 0 ? 50 : std::min(timeoutMs, 50)));
        return;
    }
    // SDL's wait takes no descriptor of ours: a thread waits on the screen
    // readers' buses and wakes it (linux/AtSpi.h).
    AtSpi::WatchFromThread(NativeWakeWait);
    pollfd unused[AtSpi::kMaxWatches];
    AtSpi::BeforeWait(unused, timeoutMs);
    SDL_Event event;
    int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
    if (got == 1) DispatchEvent(event);
    AtSpi::AfterWait();
}

// ---- the application's calls --------------------------------------------------

bool NativeInitialize()
{
    // Without a display the program cannot show its window.
    if (!EnsureVideo()) return false;
    // Sounds play from the first show on: the device is opened meanwhile,
    // and the font configuration read for the texts.
    StartSoundDevice();
    PrepareTextSystem();
    return true;
}

void NativeApplicationEnded()
{
    TSdlState& s = S();
    // SDL's subsystems are started and stopped on one thread at a time.
    SettleSoundDevice();
    if (s.videoReady) {
        s.wakeable = false;
        SDL_DelEventWatch(WatchSurfaces, nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    s.videoTried = false;
    s.videoReady = false;
}

void NativePumpEvents()
{
    if (!EnsureVideo()) return;
    // Only what is queued now: events that come while these run wait for the next pass.
    SDL_PumpEvents();
    int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event event;
    while (count-- > 0 && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
        DispatchEvent(event);
}

void NativeIdle() { CloseSoundDeviceWhenIdle(); }

bool NativeEventsPending()
{
    if (!S().videoReady) return false;
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void NativeWait(int32_t timeoutMs)
{
    // The idle audio device is closed in time too.
    const int32_t sound = SoundDeviceIdleDelay();
    if (sound >= 0) timeoutMs = timeoutMs < 0 ? sound : std::min(timeoutMs, sound);
    WaitAndDispatch(timeoutMs);
}

void NativeWakeWait()
{
    // SDL's wait ends for an event pushed from any thread.
    if (!S().wakeable) return;
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

void NativeUseHeadless(const std::string& audioFile)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // The disk driver writes what it plays continuously; by default it goes nowhere.
    setenv("SDL_DISKAUDIOFILE", audioFile.empty() ? "/dev/null" : audioFile.c_str(), 1);
}

}  // namespace SdlBackend

namespace {

// The program's own path; empty when the system cannot name it (a folder
// path longer than it can give), which is said once on stderr: nothing is
// then looked for anywhere else, and the installation check fails.
std::string OwnPath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length >= 0 && static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        if (length < 0 || buffer.size() >= (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    const int error = errno;
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::fprintf(stderr, "The launcher's own folder cannot be named by the system (%s).\n", std::strerror(error));
    return std::string();
}

// The program's folder is a name of this system: "/" alone separates it.
void NoteApplicationFolder(const std::string& exeName)
{
    const size_t slash = exeName.rfind('/');
    SetApplicationFolder(slash == std::string::npos ? std::string() : exeName.substr(0, slash + 1));
}

}  // namespace

std::string TApplication::ExeName() const
{
    const std::string& set = WindowLayer().exeName;
    std::string name = set.empty() ? OwnPath() : set;
    NoteApplicationFolder(name);
    return name;
}

// ---- registered messages --------------------------------------------------

UINT RegisterWindowMessageA(const std::string& name) { return ProcessMessageNumber(name); }

}  // namespace tarnis
