#pragma once
// Framework-private state of the Windows window layer: the windows behind
// forms and the running timers.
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

// The system window behind a form and everything the framework keeps for it.
struct TFormWindow {
    explicit TFormWindow(TForm* owner);
    ~TFormWindow();
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;

    TForm* form;
    ::HWND hwnd = nullptr;  // null when no window could be made

    // Our framebuffer: a DIB section of the form's client size, 0x00RRGGBB
    // rows top-down, selected into its own memory DC for presenting.
    ::HDC memory = nullptr;
    ::HBITMAP dib = nullptr;
    ::HGDIOBJ oldBitmap = nullptr;
    uint32_t* pixels = nullptr;
    int32_t fbWidth = 0;
    int32_t fbHeight = 0;

    // Update area: the exact rectangles added since the last paint.
    std::vector<TRect> update;

    bool pointerInside = false;
    bool leaveArmed = false;   // _TrackMouseEvent asked for one WM_MOUSELEAVE
    bool leavePosted = false;  // ... and it is on its way
    bool painting = false;

    void MakePixels();
    void ResizeFramebuffer(int32_t width, int32_t height);
    void ApplySize();
    void Centre();
    void AddUpdate(const TRect& rect);
    void Paint();
    void Present(::HDC target, const RECT& area);
    void MaybeDeliverLeave();
    void ReleaseCapture();
    void FormDestroyed();
};

namespace Win32Backend {

struct TWin32State {
    bool headless = false;  // windows are never put on the screen (tests)
    bool terminateRequested = false;
    std::string exeName;  // override from the tests
    PlatformTesting::MessageBoxHandler messageBoxHandler;
    PlatformTesting::PresentHandler presentHandler;
    std::vector<TFormWindow*> windows;
    TFormWindow* capture = nullptr;  // the window holding the mouse capture
    TShiftState keyShift = 0;        // modifiers of the key message being handled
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
// Paints every visible form with a pending update area.
void PaintPending();
// True when something is queued for the application.
bool AnythingPending();
// The window behind a system handle, or null.
TFormWindow* WindowOf(::HWND hwnd);

// The message that hands a sound held for the first frame to the system.
constexpr UINT kStartHeldSound = WM_APP + 1;
// A frame of a form is on the screen: after the first, a held sound starts.
void FramePresented();
// Hands the sound held for the first frame to the system (Sound.cpp).
void StartHeldSound();

// Text in the program's code page as UTF-16, for the W calls.
std::wstring ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace Win32Backend

}  // namespace tarnis
