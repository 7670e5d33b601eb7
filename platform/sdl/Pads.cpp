// Linux backend: game controllers through SDL's game-controller support.
// Provides the controller calls of internal/Backend.h (NativePadsOpen,
// NativePadsRead, NativePadsClose) and the controller hooks of Testing.h
// (AttachPad, SetPad, DetachPad: SDL's virtual joystick). When they are
// read and what they do is the core's (platform/Pads.cpp).
//
// SDL's controller support is opened only once the kernel lists an input
// device with a joystick's or a gamepad's buttons (/proc/bus/input/devices,
// looked at on the core's schedule, every 2 s while none is there), as it
// costs the process most of a megabyte; it then stays open. It is read by
// polling, on the core's schedule, not through SDL's events (the window need
// not be SDL's): SDL_GameControllerUpdate finds controllers plugged in or out
// and reads their state; every joystick SDL knows a controller mapping for is
// opened. Every SDL call of the controllers is in this file, through SDL's
// table (sdl/SdlApi.h), which lists the functions it uses:
//   SDL_SetHint, SDL_InitSubSystem, SDL_QuitSubSystem, SDL_GameControllerEventState,
//   SDL_JoystickEventState, SDL_GameControllerUpdate, SDL_NumJoysticks,
//   SDL_IsGameController, SDL_JoystickGetDeviceInstanceID, SDL_GameControllerOpen,
//   SDL_GameControllerGetAttached, SDL_GameControllerClose, SDL_GameControllerGetButton,
//   SDL_GameControllerGetAxis;
// for the tests' virtual controller: SDL_JoystickAttachVirtualEx, SDL_JoystickOpen,
//   SDL_JoystickInstanceID, SDL_JoystickSetVirtualButton, SDL_JoystickSetVirtualAxis,
//   SDL_JoystickClose, SDL_JoystickDetachVirtual.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Testing.h"
#include "platform/internal/Backend.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

namespace {

struct TOpenPad {
    SDL_JoystickID id;
    SDL_GameController* controller;
};

std::vector<TOpenPad>& Open()
{
    static std::vector<TOpenPad> pads;
    return pads;
}

bool opened = false;  // SDL's game-controller subsystem
bool failed = false;  // ... could not be opened: not tried again

// The tests' virtual controllers, by number; null once detached.
std::vector<SDL_Joystick*>& Virtual()
{
    static std::vector<SDL_Joystick*> joysticks;
    return joysticks;
}

struct TButtonOf {
    SDL_GameControllerButton sdl;
    uint32_t button;
};
constexpr TButtonOf kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
    {SDL_CONTROLLER_BUTTON_A, kPadSouth},          {SDL_CONTROLLER_BUTTON_B, kPadEast},
};

bool OpenSdl()
{
    if (opened || failed) return opened;
    // Without SDL there is no controller.
    if (!SdlAvailable()) {
        failed = true;
        return false;
    }
    std::lock_guard<std::mutex> guard(SdlSubsystemLock());
    // The program decides when it ends, not SDL (the controllers may be the
    // first of SDL to start).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The core decides which window the controllers act on: SDL must not drop
    // their presses while none of its windows has the keyboard (or when the
    // window is not SDL's at all).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Read on the core's schedule only, never from SDL's event pump.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        failed = true;
        return false;
    }
    // Read by polling only: nothing of them in the event queue.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    opened = true;
    return true;
}

// True when the kernel lists a controller, or when its list can't be read.
bool KernelListsAController()
{
    FILE* file = std::fopen("/proc/bus/input/devices", "re");
    if (!file) return true;
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20);)
        text.append(buffer, got);
    std::fclose(file);
    return SdlBackend::ListsAController(text);
}

}  // namespace

namespace SdlBackend {

bool ListsAController(const std::string& devices)
{
    // A joystick's buttons (BTN_JOYSTICK, 0x120) through a gamepad's
    // (BTN_GAMEPAD, 0x130, to 0x13f), or the joystick handler. The kernel
    // writes the key bitmap as words of its own long, highest first.
    // (No string streams: they would bring the C++ library's locales into
    // the program.)
    constexpr unsigned kWordBits = sizeof(long) * 8;
    size_t start = 0;
    while (start < devices.size()) {
        size_t end = devices.find('\n', start);
        if (end == std::string::npos) end = devices.size();
        const std::string line = devices.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> words;
        const bool handlers = line.rfind("H: Handlers=", 0) == 0;
        const bool keys = line.rfind("B: KEY=", 0) == 0;
        if (!handlers && !keys) continue;
        for (size_t at = line.find('=') + 1; at < line.size();) {
            const size_t space = std::min(line.find(' ', at), line.size());
            if (space > at) words.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        if (handlers) {
            for (const std::string& handler : words)
                if (handler.rfind("js", 0) == 0) return true;
            continue;
        }
        std::reverse(words.begin(), words.end());
        for (unsigned bit = 0x120; bit < 0x140; ++bit) {
            const size_t index = bit / kWordBits;
            if (index < words.size() && ((std::strtoull(words[index].c_str(), nullptr, 16) >> (bit % kWordBits)) & 1))
                return true;
        }
    }
    return false;
}

}  // namespace SdlBackend

bool NativePadsOpen()
{
    // SDL itself is opened once a controller is there (NativePadsRead).
    return true;
}

void NativePadsRead(std::vector<TPadState>& pads)
{
    pads.clear();
    if (!opened && (failed || !KernelListsAController() || !OpenSdl())) return;
    std::vector<TOpenPad>& open = Open();
    // Finds the controllers plugged in or out, and reads every open one.
    SDL_GameControllerUpdate();
    for (auto it = open.begin(); it != open.end();) {
        if (SDL_GameControllerGetAttached(it->controller)) {
            ++it;
            continue;
        }
        SDL_GameControllerClose(it->controller);
        it = open.erase(it);
    }
    const int count = SDL_NumJoysticks();
    bool added = false;
    for (int index = 0; index < count; ++index) {
        if (!SDL_IsGameController(index)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (std::any_of(open.begin(), open.end(), [id](const TOpenPad& p) { return p.id == id; })) continue;
        if (SDL_GameController* controller = SDL_GameControllerOpen(index)) {
            open.push_back(TOpenPad{id, controller});
            added = true;
        }
    }
    // A controller just opened tells what it holds at the next update.
    if (added) SDL_GameControllerUpdate();
    for (const TOpenPad& p : open) {
        TPadState state;
        state.id = static_cast<uint32_t>(p.id);
        for (const TButtonOf& b : kButtons)
            if (SDL_GameControllerGetButton(p.controller, b.sdl)) state.buttons |= b.button;
        state.stickX = SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_LEFTX);
        state.stickY = SDL_GameControllerGetAxis(p.controller, SDL_CONTROLLER_AXIS_LEFTY);
        pads.push_back(state);
    }
}

void NativePadsClose()
{
    failed = false;
    if (!opened) return;
    for (const TOpenPad& p : Open()) SDL_GameControllerClose(p.controller);
    Open().clear();
    // Every joystick goes with the subsystem, the tests' virtual ones too.
    Virtual().clear();
    std::lock_guard<std::mutex> guard(SdlSubsystemLock());
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    opened = false;
}

// ---- the tests' virtual controller --------------------------------------------

namespace PlatformTesting {

namespace {

SDL_Joystick* VirtualPad(int32_t pad)
{
    std::vector<SDL_Joystick*>& list = Virtual();
    return pad >= 0 && static_cast<size_t>(pad) < list.size() ? list[static_cast<size_t>(pad)] : nullptr;
}

}  // namespace

int32_t AttachPad()
{
    // A controller plugged in: SDL's support is opened for it.
    if (!OpenSdl()) return -1;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Tarnis test controller";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (!joystick) return -1;
    Virtual().push_back(joystick);
    return static_cast<int32_t>(Virtual().size() - 1);
}

void SetPad(int32_t pad, uint32_t buttons, int16_t stickX, int16_t stickY)
{
    SDL_Joystick* joystick = VirtualPad(pad);
    if (!joystick) return;
    for (const TButtonOf& b : kButtons)
        SDL_JoystickSetVirtualButton(joystick, b.sdl, (buttons & b.button) ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, stickX);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, stickY);
}

void DetachPad(int32_t pad)
{
    SDL_Joystick* joystick = VirtualPad(pad);
    if (!joystick) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    Virtual()[static_cast<size_t>(pad)] = nullptr;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == id) SDL_JoystickDetachVirtual(index);
}

}  // namespace PlatformTesting

}  // namespace tarnis
