// Windows backend: the hooks for tests that go through the system (Testing.h:
// the input hooks and WindowTitle; the sound ones are in win32/Sound.cpp; the
// rest is the core's, platform/Testing.cpp). Input is posted to the form's
// window as the messages the system would send, so it takes the program's own
// window procedure.
#include "platform/win32/Win32Forms.h"

namespace tarnis {

using namespace Win32Backend;

namespace PlatformTesting {

std::string WindowTitle(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || !w->native->hwnd) return std::string();
    wchar_t title[1024] = {};
    ::GetWindowTextW(w->native->hwnd, title, 1024);
    return WideToUtf8(title);
}

namespace {

// Buttons held by the injected input, for the state its moves carry.
WPARAM heldButtons = 0;

void Post(TForm* form, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (w && w->native->hwnd) ::PostMessageW(w->native->hwnd, msg, wParam, lParam);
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
    // The pointer is over something else now; the system's notice follows
    // only when one was asked for.
    if (w) WindowPointerLeft(*w);
}

namespace {

void SendKey(TForm* form, uint16_t key, TShiftState shift, bool down)
{
    LPARAM lParam = 1;
    if (!down) lParam |= LPARAM{3} << 30;  // down before, up now
    if (shift & ssAlt) lParam |= LPARAM{1} << 29;
    // Shift and Ctrl travel beside the message, as the keyboard state would.
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || !w->native->hwnd) return;
    const bool alt = shift & ssAlt;
    S().injectedShift = shift & (ssShift | ssCtrl);
    ::SendMessageW(w->native->hwnd, down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP), key,
                   lParam);
    S().injectedShift = 0;
}

}  // namespace

void KeyDown(TForm* form, uint16_t key, TShiftState shift) { SendKey(form, key, shift, true); }

void KeyUp(TForm* form, uint16_t key, TShiftState shift) { SendKey(form, key, shift, false); }

void CloseRequest(TForm* form) { Post(form, WM_CLOSE, 0, 0); }

}  // namespace PlatformTesting

}  // namespace tarnis
