// Windows backend: the windows behind forms.
// Provides the window calls of internal/Backend.h (NativeCreateWindow ...
// NativePostLeave) and the window procedure of forms (win32/Win32Forms.h):
// the system's messages turned into the core's input calls. What the window
// and the form do with the input is the core's (platform/Window.cpp,
// platform/Forms.cpp).
//
// A borderless popup window (WS_POPUP), the picture in a DIB section painted
// through the canvas and shown with BitBlt on WM_PAINT (never erased first,
// so nothing flickers). In headless mode windows are made but never put on
// the screen, so nothing of the desktop (the real pointer) reaches them.
//
// The program is aware of each monitor's DPI (its manifest): the system
// window, the picture and the mouse are the monitor's device pixels, the
// scale its DPI / 96 (NativeDisplayScale, WM_DPICHANGED); the core maps
// them to the form's skin pixels.
#include <windowsx.h>

#include <algorithm>

#include "platform/internal/CanvasTarget.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/Win32Forms.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tarnis {

using namespace Win32Backend;

namespace {

TShiftState KeyboardShift()
{
    TShiftState shift = S().injectedShift;
    if (::GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (::GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    if (::GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    return shift;
}

// The system window, when it is on the screen (never in headless mode).
::HWND Shown(const TFormWindow& w) { return WindowLayer().headless ? nullptr : w.native->hwnd; }

void Present(TFormWindow& w, ::HDC target, const RECT& area)
{
    if (w.form->Visible()) WindowPresenting(w);
    w.MakePixels();
    if (!w.native->memory || !w.fb) return;
    const LONG right = std::min<LONG>(area.right, w.fbWidth);
    const LONG bottom = std::min<LONG>(area.bottom, w.fbHeight);
    if (right <= area.left || bottom <= area.top) return;
    ::BitBlt(target, area.left, area.top, right - area.left, bottom - area.top, w.native->memory, area.left, area.top,
             SRCCOPY);
}

}  // namespace

// ---- the window procedure --------------------------------------------------

namespace Win32Backend {

LRESULT CALLBACK FormWindowProc(::HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TFormWindow* w = WindowOf(hwnd);
    if (!w) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const ::HDC dc = ::BeginPaint(hwnd, &ps);
        // The framework's own update area is drawn first; what the system
        // lost of the window (an exposure) comes straight from the framebuffer.
        w->Paint();
        if (dc) Present(*w, dc, ps.rcPaint);
        ::EndPaint(hwnd, &ps);
        FramePresented();
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // the background is never erased: the paint covers it all
    case WM_MOUSEMOVE:
        WindowMouseMove(*w, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        WindowMouseButton(*w, msg, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Someone else took the mouse (a message box, the task switcher).
        if (reinterpret_cast<::HWND>(lParam) != hwnd) WindowCaptureLost(*w);
        return 0;
    case WM_MOUSELEAVE:
        WindowLeaveNotice(*w);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Alt+F4 is the form's to handle (its action list may refuse it), so
        // the system's own close on Alt+F4 is never asked for.
        WindowKey(*w, msg, static_cast<uint16_t>(wParam), lParam, KeyboardShift());
        return 0;
    case WM_SYSCHAR:
        return 0;  // no menu to open, and no beep
    case WM_CLOSE:
        WindowCloseRequest(*w);
        return 0;
    case WM_MOVE:
        return 0;
    case WM_ACTIVATE:
        // The foreground window: the one game controllers act on. The system
        // still gives it the keyboard.
        WindowActivated(*w, LOWORD(wParam) != WA_INACTIVE);
        break;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI (or its DPI changed): the window
        // goes to the place the system suggests and is scaled again there.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        const TRect place = suggested ? TRect{suggested->left, suggested->top, suggested->right, suggested->bottom}
                                      : TRect{};
        WindowScaleChanged(*w, HIWORD(wParam) / 96.0, suggested ? &place : nullptr);
        return 0;
    }
    case WM_GETOBJECT: {
        LRESULT object = 0;
        if (AnswerGetObject(*w, wParam, lParam, object)) return object;
        break;
    }
    case kAccessiblePress:
        PressAccessible(*w, wParam);
        return 0;
    default:
        break;
    }
    if (msg >= 0xC000 && msg <= 0xFFFF) {
        // Registered messages ("QueryCancelAutoPlay") are answered by the form.
        return static_cast<LRESULT>(w->form->Perform(msg, wParam, lParam));
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace Win32Backend

// ---- the window -------------------------------------------------------------

TNativeWindow* NativeCreateWindow(TFormWindow& w)
{
    auto* native = new TNativeWindow;
    native->hwnd = ::CreateWindowExW(0, FormClass(), L"", WS_POPUP | WS_CLIPCHILDREN, w.form->Left(), w.form->Top(),
                                     std::max(w.fbWidth, 1), std::max(w.fbHeight, 1), nullptr, nullptr,
                                     ::GetModuleHandleA(nullptr), nullptr);
    if (native->hwnd) ::SetWindowLongPtrW(native->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
    return native;
}

void NativeDestroyWindow(TFormWindow& w)
{
    TNativeWindow* native = w.native;
    // The window no longer reaches the record, then no screen reader does.
    if (native->hwnd) ::SetWindowLongPtrW(native->hwnd, GWLP_USERDATA, 0);
    DisconnectAccessible(w);
    if (native->hwnd) ::DestroyWindow(native->hwnd);
    NativeDropPixels(w);
    if (native->memory) ::DeleteDC(native->memory);
    delete native;
    w.native = nullptr;
}

void NativeSetTitle(TFormWindow& w, const std::string& caption)
{
    if (w.native->hwnd) ::SetWindowTextW(w.native->hwnd, ToWide(caption).c_str());
}

void NativeSetSize(TFormWindow& w, int32_t width, int32_t height)
{
    if (w.native->hwnd)
        ::SetWindowPos(w.native->hwnd, nullptr, 0, 0, width, height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void NativeMove(TFormWindow& w, int32_t left, int32_t top)
{
    if (w.native->hwnd)
        ::SetWindowPos(w.native->hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeShow(TFormWindow& w)
{
    const ::HWND hwnd = Shown(w);
    if (!hwnd) return;
    ::ShowWindow(hwnd, SW_SHOW);
    ::SetForegroundWindow(hwnd);
    ::BringWindowToTop(hwnd);
}

void NativeHide(TFormWindow& w)
{
    if (const ::HWND hwnd = Shown(w)) ::ShowWindow(hwnd, SW_HIDE);
}

void NativeRaise(TFormWindow& w)
{
    if (const ::HWND hwnd = Shown(w)) ::SetForegroundWindow(hwnd);
}

bool NativeScreenBounds(TFormWindow& w, TRect& bounds)
{
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (w.native->hwnd) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (::GetMonitorInfoA(::MonitorFromWindow(w.native->hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor))
            screen = monitor.rcMonitor;
    }
    bounds = TRect{screen.left, screen.top, screen.right, screen.bottom};
    return true;
}

bool NativeWorkArea(TFormWindow& w, TRect& area)
{
    // The monitor's work area: the screen without the task bar.
    RECT work{};
    if (w.native->hwnd) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (!::GetMonitorInfoA(::MonitorFromWindow(w.native->hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return false;
        work = monitor.rcWork;
    } else if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        return false;
    }
    area = TRect{work.left, work.top, work.right, work.bottom};
    return true;
}

double NativeDisplayScale(TFormWindow& w)
{
    // The DPI of the window's monitor, as the program is aware of it (the
    // manifest declares it aware of each monitor's: otherwise the system
    // answers 96 and stretches the window itself). Windows 10 1607 and later
    // tell it for the window; 8.1 for the monitor (SHCORE, no protected DLL:
    // from the system folder); 7 and 8 have one DPI for every screen.
    using TGetDpiForWindow = UINT(WINAPI*)(::HWND);
    using TGetDpiForMonitor = HRESULT(WINAPI*)(::HMONITOR, int, UINT*, UINT*);
    static const auto forWindow = [] {
        const ::HMODULE user = ::GetModuleHandleW(L"user32.dll");
        return user ? reinterpret_cast<TGetDpiForWindow>(
                          reinterpret_cast<void (*)()>(::GetProcAddress(user, "GetDpiForWindow")))
                    : nullptr;
    }();
    const ::HWND hwnd = w.native->hwnd;
    UINT dpi = hwnd && forWindow ? forWindow(hwnd) : 0;
    if (dpi == 0) {
        static const auto forMonitor = SystemFunction<TGetDpiForMonitor>(L"shcore.dll", "GetDpiForMonitor");
        const ::HMONITOR monitor = hwnd ? ::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY)
                                        : ::MonitorFromPoint(POINT{w.form->Left(), w.form->Top()},
                                                             MONITOR_DEFAULTTOPRIMARY);
        UINT x = 0, y = 0;
        if (forMonitor && monitor && SUCCEEDED(forMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) dpi = x;
    }
    if (dpi == 0) {
        if (const ::HDC screen = ::GetDC(nullptr)) {
            dpi = static_cast<UINT>(std::max(::GetDeviceCaps(screen, LOGPIXELSX), 0));
            ::ReleaseDC(nullptr, screen);
        }
    }
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

void NativeInvalidate(TFormWindow& w, const TRect& rect)
{
    // The system sends WM_PAINT for it, which paints through the framebuffer.
    if (const ::HWND hwnd = Shown(w)) {
        const RECT system{rect.Left, rect.Top, rect.Right, rect.Bottom};
        ::InvalidateRect(hwnd, &system, FALSE);
    }
}

void NativePaintNow(TFormWindow& w)
{
    if (const ::HWND hwnd = Shown(w))
        ::UpdateWindow(hwnd);  // WM_PAINT now, through the framebuffer
    else
        w.Paint();
}

bool NativeMakePixels(TFormWindow& w)
{
    TNativeWindow& n = *w.native;
    if (w.fb) return true;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w.fbWidth;
    info.bmiHeader.biHeight = -w.fbHeight;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ::HBITMAP made = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made || !bits) {
        if (made) ::DeleteObject(made);
        return false;
    }
    if (!n.memory) n.memory = ::CreateCompatibleDC(nullptr);
    if (!n.memory) {
        ::DeleteObject(made);
        return false;
    }
    const ::HGDIOBJ previous = ::SelectObject(n.memory, made);
    if (!n.oldBitmap) n.oldBitmap = previous;
    n.dib = made;
    w.fb = static_cast<uint32_t*>(bits);
    w.fbPitch = w.fbWidth;
    std::fill_n(w.fb, static_cast<size_t>(w.fbWidth) * static_cast<size_t>(w.fbHeight), ColorToPixel(w.form->Color));
    return true;
}

void NativeDropPixels(TFormWindow& w)
{
    TNativeWindow& n = *w.native;
    if (n.dib) {
        ::SelectObject(n.memory, n.oldBitmap);
        ::DeleteObject(n.dib);
        n.dib = nullptr;
    }
    w.fb = nullptr;
}

void NativeCapture(TFormWindow& w, bool on)
{
    const ::HWND hwnd = Shown(w);
    if (!hwnd) return;
    if (on)
        ::SetCapture(hwnd);
    else if (::GetCapture() == hwnd)
        ::ReleaseCapture();
}

bool NativeTrackLeave(TFormWindow& w)
{
    const ::HWND hwnd = Shown(w);
    if (!hwnd) return true;
    ::TRACKMOUSEEVENT system{};
    system.cbSize = sizeof(system);
    system.dwFlags = TME_LEAVE;
    system.hwndTrack = hwnd;
    ::TrackMouseEvent(&system);
    // Where the pointer is now decides, not where the move being handled
    // put it: a move handled after the pointer had gone (a window that
    // appeared under it, a busy moment) is followed by the notice at once.
    // Windows sends it itself then; Wine tracks nothing and sends none,
    // which left the button under the old place hovered for good.
    POINT at{};
    return !(::GetCursorPos(&at) && ::GetAncestor(::WindowFromPoint(at), GA_ROOT) != hwnd);
}

bool NativePostLeave(TFormWindow& w)
{
    // Through the system's queue, where the system's own notice comes too.
    return w.native->hwnd && ::PostMessageW(w.native->hwnd, WM_MOUSELEAVE, 0, 0);
}

}  // namespace tarnis
