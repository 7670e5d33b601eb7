#pragma once
// Framework-private state of the Windows window layer: the system's data for
// the windows behind forms and the timer's window; what every system has is
// the core's (internal/Window.h).
//
// Included after <windows.h>: inside namespace tarnis the system's own types
// are reached as ::HWND, ::HDC, ::HBITMAP.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "platform/internal/Backend.h"

namespace tarnis {

namespace Win32Backend {
class TAccessibleForm;
}

// The system window behind a form: the driver data of the core's record
// (internal/Window.h).
struct TNativeWindow {
    ::HWND hwnd = nullptr;  // null when no window could be made

    // The picture (the core's fb): a DIB section of the form's client size,
    // 0x00RRGGBB rows top-down, selected into its own memory DC for presenting.
    ::HDC memory = nullptr;
    ::HBITMAP dib = nullptr;
    ::HGDIOBJ oldBitmap = nullptr;

    // What a screen reader was handed for the window, once one asked.
    Win32Backend::TAccessibleForm* accessible = nullptr;
};

namespace Win32Backend {

// What only the Windows window layer keeps (the rest is the core's, WindowLayer()).
struct TWin32State {
    TShiftState injectedShift = 0;   // modifiers of the tests' key input
    ::HWND messageWindow = nullptr;  // receives the timer's WM_TIMER
};

TWin32State& S();

// The window procedure of every form's window.
LRESULT CALLBACK FormWindowProc(::HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The window class of forms, registered once.
const wchar_t* FormClass();
// The message-only window that carries the timer.
::HWND MessageWindow();
// Arms the system timer for the framework timer due next (or stops it).
void ArmTimer();
// The window behind a system handle, or null.
TFormWindow* WindowOf(::HWND hwnd);

// The message that hands a sound held for the first frame to the system.
constexpr UINT kStartHeldSound = WM_APP + 1;
// A frame of a form is on the screen: after the first, a held sound starts.
void FramePresented();
// Hands the sound held for the first frame to the system (Sound.cpp).
void StartHeldSound();

// A screen reader's "Press" on a control of the form, done from the window's queue.
constexpr UINT kAccessiblePress = WM_APP + 2;
// Answers WM_GETOBJECT for the client area with the window's IAccessible;
// false for any other object, or when the system cannot hand one out
// (Accessibility.cpp).
bool AnswerGetObject(TFormWindow& w, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Does the default action of the control `id` (kAccessiblePress).
void PressAccessible(TFormWindow& w, WPARAM id);
// The window is going: a client still holding its object is cut off.
void DisconnectAccessible(TFormWindow& w);

// Text in the program's code page as UTF-16, for the W calls.
std::wstring ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace Win32Backend

}  // namespace tarnis
