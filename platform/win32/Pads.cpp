// Windows backend: game controllers through XInput.
// Provides the controller calls of internal/Backend.h (NativePadsOpen,
// NativePadsRead, NativePadsClose) and the controller hooks of Testing.h
// (AttachPad, SetPad, DetachPad: a stand-in for XInputGetState). When they
// are read (only while a window of the program is in the foreground, at most
// 60 times a second, every 2 s while none is connected) and what they do is
// the core's (platform/Pads.cpp).
//
// XInput is not a protected DLL: xinput1_4.dll (Windows 8 on), else
// xinput9_1_0.dll (Vista and 7), is loaded from the system folder, by its
// full path, when the controllers are first read (win32/SystemLibraries.h),
// so the program imports nothing more and a player without a controller
// loads nothing before the window is up.
#include <windows.h>
#include <xinput.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/Testing.h"
#include "platform/internal/Backend.h"
#include "platform/win32/SystemLibraries.h"

namespace tarnis {

using namespace Win32Backend;

namespace {

using TGetState = ::DWORD(WINAPI*)(::DWORD, XINPUT_STATE*);

TGetState systemGetState = nullptr;

// The tests' controllers, read in place of the system's once one is plugged in.
struct TStandIn {
    bool used = false;
    std::array<bool, XUSER_MAX_COUNT> connected{};
    std::array<XINPUT_STATE, XUSER_MAX_COUNT> states{};
};

TStandIn& StandIn()
{
    static TStandIn standIn;
    return standIn;
}

::DWORD WINAPI StandInGetState(::DWORD user, XINPUT_STATE* state)
{
    const TStandIn& s = StandIn();
    if (user >= XUSER_MAX_COUNT || !s.connected[user]) return ERROR_DEVICE_NOT_CONNECTED;
    *state = s.states[user];
    return ERROR_SUCCESS;
}

struct TButtonOf {
    WORD xinput;
    uint32_t button;
};
constexpr TButtonOf kButtons[] = {
    {XINPUT_GAMEPAD_DPAD_UP, kPadUp},     {XINPUT_GAMEPAD_DPAD_DOWN, kPadDown}, {XINPUT_GAMEPAD_DPAD_LEFT, kPadLeft},
    {XINPUT_GAMEPAD_DPAD_RIGHT, kPadRight}, {XINPUT_GAMEPAD_A, kPadSouth},       {XINPUT_GAMEPAD_B, kPadEast},
};

}  // namespace

bool NativePadsOpen()
{
    if (!systemGetState) systemGetState = SystemFunction<TGetState>(L"xinput1_4.dll", "XInputGetState");
    if (!systemGetState) systemGetState = SystemFunction<TGetState>(L"xinput9_1_0.dll", "XInputGetState");
    return systemGetState != nullptr || StandIn().used;
}

void NativePadsRead(std::vector<TPadState>& pads)
{
    pads.clear();
    const TGetState getState = StandIn().used ? &StandInGetState : systemGetState;
    if (!getState) return;
    for (::DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
        XINPUT_STATE state{};
        if (getState(user, &state) != ERROR_SUCCESS) continue;
        TPadState pad;
        pad.id = user;
        for (const TButtonOf& b : kButtons)
            if (state.Gamepad.wButtons & b.xinput) pad.buttons |= b.button;
        pad.stickX = state.Gamepad.sThumbLX;
        // XInput's stick goes up as its value grows; the core's goes down.
        pad.stickY = static_cast<int16_t>(std::min<int32_t>(-static_cast<int32_t>(state.Gamepad.sThumbLY), 32767));
        pads.push_back(pad);
    }
}

void NativePadsClose()
{
    // The DLL stays loaded; the tests' controllers go, as the system's
    // would with its controller support.
    StandIn().connected.fill(false);
}

// ---- the tests' stand-in for XInputGetState --------------------------------------

namespace PlatformTesting {

int32_t AttachPad()
{
    TStandIn& s = StandIn();
    for (size_t user = 0; user < s.connected.size(); ++user) {
        if (s.connected[user]) continue;
        s.used = true;
        s.connected[user] = true;
        s.states[user] = XINPUT_STATE{};
        return static_cast<int32_t>(user);
    }
    return -1;
}

void SetPad(int32_t pad, uint32_t buttons, int16_t stickX, int16_t stickY)
{
    TStandIn& s = StandIn();
    if (pad < 0 || pad >= XUSER_MAX_COUNT || !s.connected[static_cast<size_t>(pad)]) return;
    XINPUT_STATE& state = s.states[static_cast<size_t>(pad)];
    ++state.dwPacketNumber;
    state.Gamepad.wButtons = 0;
    for (const TButtonOf& b : kButtons)
        if (buttons & b.button) state.Gamepad.wButtons |= b.xinput;
    state.Gamepad.sThumbLX = stickX;
    state.Gamepad.sThumbLY = static_cast<SHORT>(std::min<int32_t>(-static_cast<int32_t>(stickY), 32767));
}

void DetachPad(int32_t pad)
{
    if (pad >= 0 && pad < XUSER_MAX_COUNT) StandIn().connected[static_cast<size_t>(pad)] = false;
}

}  // namespace PlatformTesting

}  // namespace tarnis
