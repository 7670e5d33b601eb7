// Windows backend: the application's part of the system.
// Provides: TApplication::ExeName, RegisterWindowMessageA (Forms.h);
// the application calls of internal/Backend.h
// (PlatformTicks, NativeInitialize, NativeApplicationEnded, NativePumpEvents,
// NativeIdle, NativeEventsPending, NativeWait, NativeWakeWait, NativeMessageBox,
// NativeUseHeadless); the window class, the timer's message-only window and
// the UTF-16 conversions (win32/Win32Forms.h). The loop itself is the core's
// (platform/Application.cpp): due timers are woken by one SetTimer on the
// message-only window.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/internal/TextRaster.h"
#include "platform/win32/Win32Forms.h"

namespace tarnis {

namespace Win32Backend {

TWin32State& S()
{
    static TWin32State state;
    return state;
}

namespace {

// The icon of the program's resources, when it has one.
::HICON ProgramIcon(int size)
{
    return static_cast<::HICON>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1), IMAGE_ICON, size, size,
                                             LR_DEFAULTCOLOR));
}

LRESULT CALLBACK MessageWindowProc(::HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        RunDueTimers();
        ArmTimer();
        return 0;
    }
    if (msg == kStartHeldSound) {
        StartHeldSound();
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The program's texts are in the code page of its text character set.
UINT CodePage() { return CharSetCodePageNumber(TextCharSet()); }

}  // namespace

// The windows are Unicode ones: a caption set with SetWindowTextW reaches
// them as it is, not through the system's own code page.
const wchar_t* FormClass()
{
    static const wchar_t* name = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        // Double-clicks arrive as their own messages, as the form expects.
        c.style = CS_DBLCLKS;
        c.lpfnWndProc = FormWindowProc;
        c.hInstance = ::GetModuleHandleA(nullptr);
        c.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        c.hbrBackground = nullptr;  // never erased
        c.hIcon = ProgramIcon(::GetSystemMetrics(SM_CXICON));
        c.hIconSm = ProgramIcon(::GetSystemMetrics(SM_CXSMICON));
        c.lpszClassName = L"TarnisForm";
        ::RegisterClassExW(&c);
        return L"TarnisForm";
    }();
    return name;
}

::HWND MessageWindow()
{
    TWin32State& s = S();
    if (!s.messageWindow) {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.lpfnWndProc = MessageWindowProc;
        c.hInstance = ::GetModuleHandleA(nullptr);
        c.lpszClassName = L"TarnisMessages";
        ::RegisterClassExW(&c);
        // HWND_MESSAGE spelt out: inside the namespace its cast would name the framework's HWND.
        const auto messageOnly = reinterpret_cast<::HWND>(static_cast<LONG_PTR>(-3));
        s.messageWindow = ::CreateWindowExW(0, L"TarnisMessages", L"", 0, 0, 0, 0, 0, messageOnly, nullptr,
                                            ::GetModuleHandleA(nullptr), nullptr);
    }
    return s.messageWindow;
}

void ArmTimer()
{
    const ::HWND window = MessageWindow();
    if (!window) return;
    const int32_t delay = NextTimerDelay();
    if (delay < 0)
        ::KillTimer(window, 1);
    else
        ::SetTimer(window, 1, static_cast<UINT>(std::max<int32_t>(delay, USER_TIMER_MINIMUM)), nullptr);
}

TFormWindow* WindowOf(::HWND hwnd)
{
    if (!hwnd) return nullptr;
    auto* w = reinterpret_cast<TFormWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return WindowAlive(w) ? w : nullptr;
}

std::wstring ToWide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    const UINT codePage = CodePage();
    const int units = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace Win32Backend

using namespace Win32Backend;

uint64_t PlatformTicks() { return ::GetTickCount64(); }


// ---- the application's calls --------------------------------------------------

bool NativeInitialize()
{
    MessageWindow();
    return true;
}

void NativeApplicationEnded()
{
    TWin32State& s = S();
    if (s.messageWindow) {
        ::DestroyWindow(s.messageWindow);
        s.messageWindow = nullptr;
    }
}

void NativePumpEvents()
{
    // Only what is queued now: a message posted while these run waits for the next pass.
    MSG msg;
    for (int budget = 4096; budget > 0 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); --budget) {
        if (msg.message == WM_QUIT) {
            WindowLayer().terminateRequested = true;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void NativeIdle() { ArmTimer(); }

bool NativeEventsPending() { return ::GetQueueStatus(QS_ALLINPUT) != 0; }

namespace {

// Set by another thread to end the wait (NativeWakeWait); made with the first
// wait, kept for the life of the process. Null when none can be made.
::HANDLE WakeEvent()
{
    static const ::HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

}  // namespace

void NativeWait(int32_t timeoutMs)
{
    // A screen reader that asked hears what changed (nothing when none did: Accessibility.cpp).
    AccessibleSync();
    ::HANDLE wake = WakeEvent();
    if (timeoutMs < 0)
        ::WaitMessage();
    else
        ::MsgWaitForMultipleObjects(wake ? 1 : 0, wake ? &wake : nullptr, FALSE, static_cast<::DWORD>(timeoutMs),
                                    QS_ALLINPUT);
}

void NativeWakeWait()
{
    if (::HANDLE wake = WakeEvent()) ::SetEvent(wake);
}

bool NativeMessageBox(const std::string& text, const std::string& caption, bool error)
{
    ::HWND owner = nullptr;
    if (Application && Application->MainForm()) owner = Application->MainForm()->Window()->native->hwnd;
    return ::MessageBoxW(owner, ToWide(text).c_str(), ToWide(caption).c_str(), MB_OK | (error ? MB_ICONERROR : 0)) != 0;
}

void NativeUseHeadless(const std::string& /*audioFile: sounds are seen through PlayedSounds*/) {}

std::string TApplication::ExeName() const
{
    if (!WindowLayer().exeName.empty()) return WindowLayer().exeName;
    // Windows names the program's folder itself: nothing to note for path resolution.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const ::DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<::DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) return std::string(buffer.data(), length);
        if (buffer.size() >= 32768) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

UINT RegisterWindowMessageA(const std::string& name)
{
    return ::RegisterWindowMessageA(name.c_str());
}

}  // namespace tarnis
