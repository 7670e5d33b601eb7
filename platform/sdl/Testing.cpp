// Linux backend: hooks for headless tests (Testing.h, but for the sound and
// text ones, which are in sdl/Sound.cpp and sdl/Text.cpp). Input is pushed
// into SDL's queue as the events the system would send, so it takes the
// program's own dispatch path.
#include <algorithm>
#include <cstdlib>

#include "platform/PngWriter.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

using namespace SdlBackend;

namespace PlatformTesting {

void UseHeadless(const std::string& audioFile)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // The disk driver writes what it plays continuously; by default it goes nowhere.
    setenv("SDL_DISKAUDIOFILE", audioFile.empty() ? "/dev/null" : audioFile.c_str(), 1);
    S().headless = true;
}

void SetExeName(const std::string& path) { S().exeName = path; }

void SetMessageBoxHandler(MessageBoxHandler handler) { S().messageBoxHandler = std::move(handler); }

void SetPresentHandler(PresentHandler handler) { S().presentHandler = std::move(handler); }

namespace {

void Push(SDL_Event& event)
{
    if (S().videoReady) SDL_PushEvent(&event);
}

// Buttons held by the injected input, for the state its moves carry.
uint32_t heldButtons = 0;

uint32_t IdOf(TForm* form) { return form && form->Window() ? form->Window()->windowId : 0; }

uint8_t SdlButton(TMouseButton button)
{
    return button == mbLeft ? SDL_BUTTON_LEFT : button == mbRight ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
}

void PushWindowEvent(TForm* form, uint8_t what)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = IdOf(form);
    event.window.event = what;
    Push(event);
}

}  // namespace

void MouseMove(TForm* form, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = IdOf(form);
    event.motion.x = x;
    event.motion.y = y;
    event.motion.state = heldButtons;
    Push(event);
}

void MouseDown(TForm* form, TMouseButton button, int32_t x, int32_t y, bool doubleClick)
{
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = IdOf(form);
    event.button.button = SdlButton(button);
    event.button.state = SDL_PRESSED;
    event.button.clicks = doubleClick ? 2 : 1;
    heldButtons |= SDL_BUTTON(event.button.button);
    event.button.x = x;
    event.button.y = y;
    Push(event);
}

void MouseUp(TForm* form, TMouseButton button, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.windowID = IdOf(form);
    event.button.button = SdlButton(button);
    event.button.state = SDL_RELEASED;
    heldButtons &= ~SDL_BUTTON(event.button.button);
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    Push(event);
}

void MouseLeave(TForm* form) { PushWindowEvent(form, SDL_WINDOWEVENT_LEAVE); }

void KeyDown(TForm* form, uint16_t key, TShiftState shift)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = IdOf(form);
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SdlKey(key);
    event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    uint16_t mod = 0;
    if (shift & ssShift) mod |= KMOD_LSHIFT;
    if (shift & ssCtrl) mod |= KMOD_LCTRL;
    if (shift & ssAlt) mod |= KMOD_LALT;
    event.key.keysym.mod = mod;
    if (event.key.keysym.sym != SDLK_UNKNOWN) Push(event);
}

void CloseRequest(TForm* form) { PushWindowEvent(form, SDL_WINDOWEVENT_CLOSE); }

uint32_t Pixel(TForm* form, int32_t x, int32_t y)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || x < 0 || y < 0 || x >= w->fbWidth || y >= w->fbHeight || !w->MakePixels()) return 0xFFFFFFFFu;
    return w->fb[static_cast<size_t>(y) * static_cast<size_t>(w->fbPitch) + static_cast<size_t>(x)];
}

bool SavePng(TForm* form, const std::string& path)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || !w->MakePixels()) return false;
    return WritePng(path, w->fb, w->fbWidth, w->fbHeight, w->fbPitch);
}

std::vector<TRect> PendingUpdate(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w ? w->update : std::vector<TRect>{};
}

bool LeaveTracked(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w && w->leaveArmed;
}

std::string WindowTitle(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w && w->window ? std::string(SDL_GetWindowTitle(w->window)) : std::string();
}

bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    const uint64_t deadline = SDL_GetTicks64() + timeoutMs;
    for (;;) {
        if (Application)
            Application->ProcessMessages();
        else {
            EnsureVideo();
            ProcessAll();
            S().terminateRequested = false;
        }
        if (done()) return true;
        uint64_t now = SDL_GetTicks64();
        if (now >= deadline) return false;
        if (AnythingPending()) continue;
        int32_t wait = static_cast<int32_t>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
        int32_t timer = NextWakeDelay();
        if (timer >= 0) wait = std::min(wait, timer);
        WaitAndDispatch(wait);
    }
}

}  // namespace PlatformTesting

}  // namespace tarnis
