// Linux backend: the hooks for headless tests that go through SDL (Testing.h:
// the input hooks and WindowTitle, handed on by linux/Dispatch.cpp; the sound
// and controller ones are in sdl/Sound.cpp and sdl/Pads.cpp; the rest is the
// core's, platform/Testing.cpp and platform/Text.cpp).
// Input is pushed into SDL's queue as the events the system would send, so it
// takes the program's own dispatch path.
#include "platform/sdl/SdlForms.h"

namespace tarnis {

namespace SdlBackend {

namespace PlatformTesting {

namespace {

void Push(SDL_Event& event)
{
    if (S().videoReady) SDL_PushEvent(&event);
}

// Buttons held by the injected input, for the state its moves carry.
uint32_t heldButtons = 0;

uint32_t IdOf(TForm* form) { return form && form->Window() ? Sdl(*form->Window()).windowId : 0; }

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

namespace {

void PushKey(TForm* form, uint16_t key, TShiftState shift, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = IdOf(form);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = SdlKey(key);
    event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    uint16_t mod = 0;
    if (shift & ssShift) mod |= KMOD_LSHIFT;
    if (shift & ssCtrl) mod |= KMOD_LCTRL;
    if (shift & ssAlt) mod |= KMOD_LALT;
    event.key.keysym.mod = mod;
    if (event.key.keysym.sym != SDLK_UNKNOWN) Push(event);
}

}  // namespace

void KeyDown(TForm* form, uint16_t key, TShiftState shift) { PushKey(form, key, shift, true); }

void KeyUp(TForm* form, uint16_t key, TShiftState shift) { PushKey(form, key, shift, false); }

void CloseRequest(TForm* form) { PushWindowEvent(form, SDL_WINDOWEVENT_CLOSE); }

std::string WindowTitle(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w && Sdl(*w).window ? std::string(SDL_GetWindowTitle(Sdl(*w).window)) : std::string();
}

}  // namespace PlatformTesting

}  // namespace SdlBackend

}  // namespace tarnis
