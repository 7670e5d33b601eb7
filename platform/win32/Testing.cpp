// Windows backend: hooks for tests (Testing.h). Input is posted to the form's window as the
// messages the system would send, so it takes the program's own window
// procedure. In headless mode windows are made but never put on the screen,
// so nothing of the desktop (the real pointer) reaches them.
#include <algorithm>

#include "platform/PngWriter.h"
#include "platform/win32/Win32Forms.h"

namespace tarnis {

using namespace Win32Backend;

namespace PlatformTesting {

void UseHeadless(const std::string& /*audioFile: sounds are seen through PlayedSounds*/)
{
    S().headless = true;
}

void SetExeName(const std::string& path) { S().exeName = path; }

void SetMessageBoxHandler(MessageBoxHandler handler) { S().messageBoxHandler = std::move(handler); }

void SetPresentHandler(PresentHandler handler) { S().presentHandler = std::move(handler); }

std::string WindowTitle(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || !w->hwnd) return std::string();
    wchar_t title[1024] = {};
    ::GetWindowTextW(w->hwnd, title, 1024);
    return WideToUtf8(title);
}

namespace {

// Buttons held by the injected input, for the state its moves carry.
WPARAM heldButtons = 0;

void Post(TForm* form, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (w && w->hwnd) ::PostMessageW(w->hwnd, msg, wParam, lParam);
}

WPARAM ButtonFlag(TMouseButton button)
{
    return button == mbLeft ? MK_LBUTTON : button == mbRight ? MK_RBUTTON : MK_MBUTTON;
}

}  // namespace

void MouseMove(TForm* form, int32_t x, int32_t y)
{
    Post(form, WM_MOUSEMOVE, heldButtons, static_cast<LPARAM>(MakeMouseLParam(x, y)));
}

void MouseDown(TForm* form, TMouseButton button, int32_t x, int32_t y, bool doubleClick)
{
    heldButtons |= ButtonFlag(button);
    UINT msg = button == mbLeft ? WM_LBUTTONDOWN : button == mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    if (doubleClick) msg = button == mbLeft ? WM_LBUTTONDBLCLK : button == mbRight ? WM_RBUTTONDBLCLK : WM_MBUTTONDBLCLK;
    Post(form, msg, heldButtons, static_cast<LPARAM>(MakeMouseLParam(x, y)));
}

void MouseUp(TForm* form, TMouseButton button, int32_t x, int32_t y)
{
    heldButtons &= ~ButtonFlag(button);
    const UINT msg = button == mbLeft ? WM_LBUTTONUP : button == mbRight ? WM_RBUTTONUP : WM_MBUTTONUP;
    Post(form, msg, heldButtons, static_cast<LPARAM>(MakeMouseLParam(x, y)));
}

void MouseLeave(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w) return;
    // The pointer is over something else now; the system's notice follows
    // only when one was asked for.
    w->pointerInside = false;
    w->MaybeDeliverLeave();
}

void KeyDown(TForm* form, uint16_t key, TShiftState shift)
{
    LPARAM lParam = 1;
    if (shift & ssAlt) lParam |= LPARAM{1} << 29;
    // Shift and Ctrl travel beside the message, as the keyboard state would.
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || !w->hwnd) return;
    S().injectedShift = shift & (ssShift | ssCtrl);
    ::SendMessageW(w->hwnd, (shift & ssAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, key, lParam);
    S().injectedShift = 0;
}

void CloseRequest(TForm* form) { Post(form, WM_CLOSE, 0, 0); }

uint32_t Pixel(TForm* form, int32_t x, int32_t y)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || x < 0 || y < 0 || x >= w->fbWidth || y >= w->fbHeight) return 0xFFFFFFFFu;
    w->MakePixels();
    if (!w->pixels) return 0xFFFFFFFFu;
    return w->pixels[static_cast<size_t>(y) * static_cast<size_t>(w->fbWidth) + static_cast<size_t>(x)] & 0x00FFFFFFu;
}

bool SavePng(TForm* form, const std::string& path)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w) return false;
    w->MakePixels();
    return w->pixels && WritePng(path, w->pixels, w->fbWidth, w->fbHeight, w->fbWidth);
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

bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    const uint64_t deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (Application) Application->ProcessMessages();
        if (done()) return true;
        const uint64_t now = ::GetTickCount64();
        if (now >= deadline) return false;
        if (AnythingPending()) continue;
        ::DWORD wait = static_cast<::DWORD>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
        const int32_t timer = NextTimerDelay();
        if (timer >= 0) wait = std::min<::DWORD>(wait, static_cast<::DWORD>(timer));
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
}

}  // namespace PlatformTesting

}  // namespace tarnis
