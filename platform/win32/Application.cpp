// The application object and its message loop on Windows.
//
// One thread: the system's messages, due timers (woken by one SetTimer on a
// message-only window), the framework's own queued messages and pending
// paints are run from ProcessMessages, Run and the process waits.
//
// Windows backend. Provides (Forms.h): TApplication's constructor, destructor,
// Initialize, Terminate, ShowException, ExeName; ShowMessage;
// RegisterWindowMessageA; RetitleWindows (internal/TextRaster.h); PlatformTicks,
// ProcessPendingMessages, WaitForMessages (internal/Backend.h); the state of
// the window layer.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/internal/PlatformInternal.h"
#include "platform/internal/TextRaster.h"
#include "platform/win32/Win32Forms.h"

namespace tarnis {

TApplication* Application = nullptr;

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
    if (!w) return nullptr;
    const auto& list = S().windows;
    return std::find(list.begin(), list.end(), w) != list.end() ? w : nullptr;
}

static bool Registered(TFormWindow* window)
{
    const auto& list = S().windows;
    return std::find(list.begin(), list.end(), window) != list.end();
}

void PaintPending()
{
    std::vector<TFormWindow*> windows = S().windows;
    for (TFormWindow* w : windows) {
        if (!Registered(w)) continue;  // freed by an earlier paint's handler
        if (!w->form->Visible() || w->update.empty()) continue;
        if (w->hwnd && !S().headless)
            ::UpdateWindow(w->hwnd);  // WM_PAINT now, through the framebuffer
        else
            w->Paint();
    }
}

bool AnythingPending()
{
    TWin32State& s = S();
    if (s.terminateRequested) return true;
    for (TFormWindow* w : s.windows)
        if (w->form->Visible() && !w->update.empty()) return true;
    if (NextTimerDelay() == 0) return true;
    return ::GetQueueStatus(QS_ALLINPUT) != 0;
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

// Runs every message pending now, once.
static void ProcessAll()
{
    // Only what is queued now: a message posted while these run waits for the next pass.
    MSG msg;
    for (int budget = 4096; budget > 0 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); --budget) {
        if (msg.message == WM_QUIT) {
            S().terminateRequested = true;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    RunDueTimers();
    PaintPending();
    ArmTimer();
}

static void ShowBox(const std::string& text, UINT icon)
{
    TWin32State& s = S();
    const std::wstring wideText = ToWide(text);
    const std::wstring wideCaption = ToWide(Application ? Application->Title() : std::string());
    if (s.messageBoxHandler) {
        // The handler may replace itself; run a copy.
        PlatformTesting::MessageBoxHandler handler = s.messageBoxHandler;
        handler(WideToUtf8(wideText), WideToUtf8(wideCaption));
        return;
    }
    ::HWND owner = nullptr;
    if (Application && Application->MainForm() && Application->MainForm()->Window())
        owner = Application->MainForm()->Window()->hwnd;
    if (::MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), MB_OK | icon) == 0)
        std::fprintf(stderr, "%s\n", WideToUtf8(wideText).c_str());
}

}  // namespace Win32Backend

using namespace Win32Backend;

uint64_t PlatformTicks() { return ::GetTickCount64(); }

void RetitleWindows()
{
    // Captions shown already are shown again in the new code page.
    for (TFormWindow* w : S().windows)
        if (w->hwnd && w->form) ::SetWindowTextW(w->hwnd, ToWide(w->form->Caption()).c_str());
}

// ---- application ----------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr)
{
    Application = this;
    S().terminateRequested = false;
    SetMessagesPendingHook(&AnythingPending);
}

TApplication::~TApplication()
{
    DestroyComponents();
    mainForm_ = nullptr;
    TWin32State& s = S();
    s.terminateRequested = false;
    if (s.messageWindow) {
        ::DestroyWindow(s.messageWindow);
        s.messageWindow = nullptr;
    }
    SetTextCharSet(ANSI_CHARSET);
    if (Application == this) {
        Application = nullptr;
        SetMessagesPendingHook(nullptr);
    }
}

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::Initialize() { MessageWindow(); }

bool ProcessPendingMessages()
{
    ProcessAll();
    // The request is taken out of the queue, as the quit message is.
    const bool terminate = S().terminateRequested;
    S().terminateRequested = false;
    return terminate;
}

void WaitForMessages() { ::WaitMessage(); }

void TApplication::Terminate() { S().terminateRequested = true; }

void TApplication::ShowException(const Exception& e) { ShowBox(e.Message, MB_ICONERROR); }

std::string TApplication::ExeName() const
{
    if (!S().exeName.empty()) return S().exeName;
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

void ShowMessage(const std::string& text) { ShowBox(text, 0); }

UINT RegisterWindowMessageA(const std::string& name)
{
    return ::RegisterWindowMessageA(name.c_str());
}

}  // namespace tarnis
