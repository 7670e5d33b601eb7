// The application object and its message loop on SDL.
//
// One thread: SDL events, due timers, the framework's own queued messages and
// pending paints are run from ProcessMessages, Run and the process waits.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Files.h"
#include "platform/PlatformInternal.h"
#include "platform/SoundDevice.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

TApplication* Application = nullptr;

namespace sdlfw {

State& S()
{
    static State state;
    return state;
}

bool EnsureVideo()
{
    State& s = S();
    if (s.videoTried) return s.videoReady;
    s.videoTried = true;
    // The window is drawn by our own canvas and presented through the window
    // surface: an accelerated framebuffer would create a GL context, which
    // costs a long pause before the first frame.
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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "No window can be opened: %s\n", SDL_GetError());
        return false;
    }
    // With no display SDL falls back to a driver without a screen; a window
    // there would run unseen for ever. Only a test asks for one on purpose.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        std::fprintf(stderr, "No window can be opened: no display.\n");
        return false;
    }
    // No text entry anywhere: keep the input method out of the way.
    SDL_StopTextInput();
    s.videoReady = true;
    return true;
}

TFormWindow* WindowById(uint32_t id)
{
    if (id == 0) return nullptr;
    for (TFormWindow* w : S().windows)
        if (w->windowId == id) return w;
    return nullptr;
}

static bool Registered(TFormWindow* window)
{
    const auto& list = S().windows;
    return std::find(list.begin(), list.end(), window) != list.end();
}

void DeliverPosted()
{
    // Only what is queued now; messages posted while these run wait for the next pass.
    size_t count = S().posted.size();
    while (count-- > 0 && !S().posted.empty()) {
        PostedMessage posted = S().posted.front();
        S().posted.pop_front();
        if (posted.message.Msg == WM_MOUSELEAVE) {
            TFormWindow* w = posted.form->Window();
            w->leaveArmed = false;
            w->leavePosted = false;
        }
        posted.form->Perform(posted.message.Msg, posted.message.WParam, posted.message.LParam);
    }
}

void PaintPending()
{
    std::vector<TFormWindow*> windows = S().windows;
    for (TFormWindow* w : windows) {
        if (!Registered(w)) continue;  // freed by an earlier paint's handler
        if (w->form->Visible() && !w->update.empty()) w->Paint();
    }
}

bool AnythingPending()
{
    State& s = S();
    if (s.terminateRequested || !s.posted.empty()) return true;
    for (TFormWindow* w : s.windows)
        if (w->form->Visible() && !w->update.empty()) return true;
    if (NextTimerDelay() == 0) return true;
    if (s.videoReady) {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    }
    return false;
}

void WaitAndDispatch(int32_t timeoutMs)
{
    if (!S().videoReady) {
        // Nothing can arrive but timers: sleep towards the next one, in short steps.
        SDL_Delay(timeoutMs < 0 ? 50u : static_cast<uint32_t>(std::min(timeoutMs, 50)));
        return;
    }
    SDL_Event event;
    int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
    if (got == 1) DispatchEvent(event);
}

void ProcessAll()
{
    State& s = S();
    if (s.videoReady) {
        SDL_PumpEvents();
        int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_Event event;
        while (count-- > 0 && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
            DispatchEvent(event);
    }
    RunDueTimers();
    DeliverPosted();
    PaintPending();
}

static void MessageBox(const std::string& text)
{
    State& s = S();
    std::string caption = Application ? Application->Title() : std::string();
    if (s.messageBoxHandler) {
        // The handler may replace itself; run a copy.
        PlatformTesting::MessageBoxHandler handler = s.messageBoxHandler;
        handler(text, caption);
        return;
    }
    if (RunMessageDialog(text, caption, DEFAULT_CHARSET)) return;
    // No display to show it on: the text still reaches the user.
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace sdlfw

using namespace sdlfw;

bool PlatformMessagesPending() { return AnythingPending(); }

// ---- application ----------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr)
{
    Application = this;
    S().terminateRequested = false;
}

TApplication::~TApplication()
{
    DestroyComponents();
    mainForm_ = nullptr;
    State& s = S();
    s.posted.clear();
    // SDL's subsystems are started and stopped on one thread at a time.
    SettleSoundDevice();
    if (s.videoReady) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    s.videoTried = false;
    s.videoReady = false;
    s.terminateRequested = false;
    if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::Initialize()
{
    // Without a display the program cannot show its window; what it has to
    // say still reaches the user on stderr, and the loop is never entered.
    if (!EnsureVideo()) {
        Terminate();
        return;
    }
    // Sounds play from the first show on: the device is opened meanwhile.
    StartSoundDevice();
}

void TApplication::ProcessMessages()
{
    EnsureVideo();
    ProcessAll();
    // The request is taken out of the queue, as the quit message is.
    if (S().terminateRequested) {
        S().terminateRequested = false;
        terminated_ = true;
    }
}

void TApplication::Run()
{
    if (terminated_) return;
    if (mainForm_) mainForm_->Show();
    for (;;) {
        ProcessMessages();
        if (terminated_) break;
        if (AnythingPending()) continue;
        WaitAndDispatch(NextTimerDelay());
    }
}

void TApplication::Terminate() { S().terminateRequested = true; }

void TApplication::ShowException(const Exception& e) { MessageBox(e.Message); }

namespace {

std::string OwnPath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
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
    std::string name = S().exeName.empty() ? OwnPath() : S().exeName;
    NoteApplicationFolder(name);
    return name;
}

void ShowMessage(const std::string& text) { MessageBox(text); }

// ---- registered messages --------------------------------------------------

UINT RegisterWindowMessageA(const std::string& name)
{
    // The system keeps these names in its atom table: case-blind, at most
    // 255 characters, never empty, and 0x4000 numbers in all.
    static std::vector<std::string> names;
    if (name.empty() || name.size() > 255) return 0;
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& known = names[i];
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = fold(static_cast<unsigned char>(known[k])) == fold(static_cast<unsigned char>(name[k]));
        if (same) return static_cast<UINT>(0xC000 + i);
    }
    if (names.size() >= 0x4000) return 0;
    names.push_back(name);
    return static_cast<UINT>(0xC000 + names.size() - 1);
}

}  // namespace tarnis
