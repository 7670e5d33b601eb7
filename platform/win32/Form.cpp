// Forms on Windows: a borderless popup window (WS_POPUP), our own framebuffer
// in a DIB section painted through the canvas and shown with BitBlt on
// WM_PAINT (never erased first, so nothing flickers), and the system's input
// handed to the form's WndProc as the messages they are.
//
// Windows backend: forms on Win32 windows.
// Provides (Forms.h): TForm's constructor and destructor, SetCaption, Show,
// Hide, Update, CentreOnScreen; _TrackMouseEvent; KeyMessageShift,
// WindowSizeChanged, AddUpdateArea (internal/Backend.h); the
// window behind a form (TFormWindow, win32/Win32Forms.h) and its window
// procedure. What the form does with the messages is the core's
// (platform/Forms.cpp).
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "platform/internal/CanvasTarget.h"
#include "platform/win32/Win32Forms.h"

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

bool InsideClient(const TFormWindow* w, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < w->fbWidth && y < w->fbHeight;
}

void HandleMotion(TFormWindow* w, WPARAM keys, LPARAM lParam)
{
    const int32_t x = GET_X_LPARAM(lParam);
    const int32_t y = GET_Y_LPARAM(lParam);
    const bool inside = InsideClient(w, x, y);
    w->pointerInside = inside;
    if (!inside && S().capture != w) {
        w->MaybeDeliverLeave();
        return;
    }
    w->form->Perform(WM_MOUSEMOVE, keys, MakeMouseLParam(x, y));
}

void HandleButton(TFormWindow* w, UINT msg, WPARAM keys, LPARAM lParam)
{
    const int32_t x = GET_X_LPARAM(lParam);
    const int32_t y = GET_Y_LPARAM(lParam);
    const bool inside = InsideClient(w, x, y);
    const bool captured = S().capture == w;
    const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                      msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
    const bool left = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_LBUTTONUP;
    if (down) {
        if (!inside && !captured) return;
        w->pointerInside = inside;
        if (left) {
            // Moves and the release outside the window still come to us
            // while the left button is held.
            S().capture = w;
            if (w->hwnd && !S().headless) ::SetCapture(w->hwnd);
        }
        w->form->Perform(msg, keys, MakeMouseLParam(x, y));
        return;
    }
    if (!inside && !captured) return;
    if (left) w->ReleaseCapture();
    w->form->Perform(msg, keys, MakeMouseLParam(x, y));
    if (left && !inside) {
        w->pointerInside = false;
        w->MaybeDeliverLeave();
    }
}

void HandleKey(TFormWindow* w, UINT msg, WPARAM key, LPARAM lParam)
{
    S().keyShift = KeyboardShift();
    w->form->Perform(msg, key, lParam);
    S().keyShift = 0;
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
        if (dc) w->Present(dc, ps.rcPaint);
        ::EndPaint(hwnd, &ps);
        FramePresented();
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // the background is never erased: the paint covers it all
    case WM_MOUSEMOVE:
        HandleMotion(w, wParam, lParam);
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
        HandleButton(w, msg, wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // Someone else took the mouse (a message box, the task switcher).
        if (S().capture == w && reinterpret_cast<::HWND>(lParam) != hwnd) {
            S().capture = nullptr;
            w->MaybeDeliverLeave();
        }
        return 0;
    case WM_MOUSELEAVE:
        w->leavePosted = false;
        w->pointerInside = false;
        if (!w->leaveArmed) return 0;
        if (S().capture == w) {
            // The notice waits for the capture to end.
            w->leavePosted = false;
            return 0;
        }
        w->leaveArmed = false;
        w->form->Perform(WM_MOUSELEAVE, 0, 0);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt+F4 is the form's to handle (its action list may refuse it), so
        // the system's own close on Alt+F4 is never asked for.
        HandleKey(w, msg, wParam, lParam);
        return 0;
    case WM_SYSCHAR:
        return 0;  // no menu to open, and no beep
    case WM_CLOSE:
        // A close request from outside goes where Alt+F4 goes.
        w->form->Perform(WM_CLOSE, 0, 0);
        return 0;
    case WM_MOVE:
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

// ---- the window behind a form ---------------------------------------------

TFormWindow::TFormWindow(TForm* owner) : form(owner)
{
    hwnd = ::CreateWindowExW(0, FormClass(), L"", WS_POPUP | WS_CLIPCHILDREN, owner->Left(), owner->Top(),
                             std::max(owner->Width(), 1), std::max(owner->Height(), 1), nullptr, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
    if (hwnd) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    S().windows.push_back(this);
    ResizeFramebuffer(owner->Width(), owner->Height());
}

TFormWindow::~TFormWindow()
{
    TWin32State& s = S();
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), this), s.windows.end());
    if (s.capture == this) {
        s.capture = nullptr;
        if (hwnd && ::GetCapture() == hwnd) ::ReleaseCapture();
    }
    if (hwnd) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
    if (memory) {
        ::SelectObject(memory, oldBitmap);
        ::DeleteDC(memory);
    }
    if (dib) ::DeleteObject(dib);
}

void TFormWindow::MakePixels()
{
    if (pixels || fbWidth <= 0 || fbHeight <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = fbWidth;
    info.bmiHeader.biHeight = -fbHeight;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ::HBITMAP made = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made || !bits) {
        if (made) ::DeleteObject(made);
        return;
    }
    if (!memory) memory = ::CreateCompatibleDC(nullptr);
    if (!memory) {
        ::DeleteObject(made);
        return;
    }
    const ::HGDIOBJ previous = ::SelectObject(memory, made);
    if (dib) {
        ::DeleteObject(dib);
    } else {
        oldBitmap = previous;
    }
    dib = made;
    pixels = static_cast<uint32_t*>(bits);
    std::fill_n(pixels, static_cast<size_t>(fbWidth) * static_cast<size_t>(fbHeight), ColorToPixel(form->Color));
}

void TFormWindow::ResizeFramebuffer(int32_t width, int32_t height)
{
    if (!pixels) {
        // Nothing drawn yet: the buffer is made when it is first needed.
        fbWidth = width;
        fbHeight = height;
    } else {
        const uint32_t* oldPixels = pixels;
        const int32_t oldWidth = fbWidth;
        const int32_t oldHeight = fbHeight;
        // Keep the old section alive until its pixels are copied.
        ::HBITMAP oldDib = dib;
        dib = nullptr;
        pixels = nullptr;
        fbWidth = width;
        fbHeight = height;
        ::SelectObject(memory, oldBitmap);
        MakePixels();
        if (pixels) {
            const int32_t keepW = std::min(width, oldWidth);
            const int32_t keepH = std::min(height, oldHeight);
            for (int32_t y = 0; y < keepH; ++y)
                std::memcpy(pixels + static_cast<size_t>(y) * width, oldPixels + static_cast<size_t>(y) * oldWidth,
                            static_cast<size_t>(std::max(keepW, 0)) * sizeof(uint32_t));
        }
        ::DeleteObject(oldDib);
        if (painting) {
            if (TCanvasTarget* target = form->Canvas()->Target()) {
                target->pixels = pixels;
                target->width = target->pitch = pixels ? fbWidth : 0;
                target->height = pixels ? fbHeight : 0;
                std::vector<TRect> clip;
                for (const TRect& r : target->clip) {
                    TRect inside = RectIntersection(r, TRect{0, 0, fbWidth, fbHeight});
                    if (!RectEmpty(inside)) clip.push_back(inside);
                }
                target->clip.swap(clip);
            }
        }
    }
    std::vector<TRect> kept;
    for (const TRect& r : update) {
        TRect inside = RectIntersection(r, TRect{0, 0, fbWidth, fbHeight});
        if (!RectEmpty(inside)) kept.push_back(inside);
    }
    update.swap(kept);
}

void TFormWindow::ApplySize()
{
    if (hwnd && form->Width() > 0 && form->Height() > 0)
        ::SetWindowPos(hwnd, nullptr, 0, 0, form->Width(), form->Height(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    ResizeFramebuffer(form->Width(), form->Height());
    AddUpdate(TRect{0, 0, fbWidth, fbHeight});
}

void TFormWindow::AddUpdate(const TRect& rect)
{
    const TRect r = AddToUpdateArea(update, rect, TRect{0, 0, fbWidth, fbHeight});
    if (RectEmpty(r)) return;
    if (hwnd && !S().headless && form->Visible()) {
        const RECT system{r.Left, r.Top, r.Right, r.Bottom};
        ::InvalidateRect(hwnd, &system, FALSE);
    }
}

void TFormWindow::Paint()
{
    if (painting || update.empty()) return;
    std::vector<TRect> rects;
    rects.swap(update);
    MakePixels();
    painting = true;
    PaintFormInto(form, pixels, fbWidth, fbHeight, fbWidth, std::move(rects));
    painting = false;
}

void TFormWindow::Present(::HDC target, const RECT& area)
{
    if (S().presentHandler && form->Visible()) S().presentHandler(form, fbWidth, fbHeight);
    MakePixels();
    if (!memory || !pixels) return;
    const LONG right = std::min<LONG>(area.right, fbWidth);
    const LONG bottom = std::min<LONG>(area.bottom, fbHeight);
    if (right <= area.left || bottom <= area.top) return;
    ::BitBlt(target, area.left, area.top, right - area.left, bottom - area.top, memory, area.left, area.top, SRCCOPY);
}

void TFormWindow::MaybeDeliverLeave()
{
    // While the mouse is captured the notice waits for the capture to end.
    if (!leaveArmed || leavePosted || pointerInside || S().capture == this) return;
    leavePosted = true;
    if (hwnd) ::PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
}

void TFormWindow::ReleaseCapture()
{
    if (S().capture != this) return;
    S().capture = nullptr;
    if (hwnd && ::GetCapture() == hwnd) ::ReleaseCapture();
}

void TFormWindow::FormDestroyed()
{
    if (Application && Application->mainForm_ == form) Application->mainForm_ = nullptr;
}

void TFormWindow::Centre()
{
    // Centred on the screen the window is on, at its size of this moment.
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (hwnd) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (::GetMonitorInfoA(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) screen = monitor.rcMonitor;
    }
    form->left_ = screen.left + (screen.right - screen.left - form->width_) / 2;
    form->top_ = screen.top + (screen.bottom - screen.top - form->height_) / 2;
    if (hwnd)
        ::SetWindowPos(hwnd, nullptr, form->left_, form->top_, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::CentreOnScreen() { window_->Centre(); }

TShiftState KeyMessageShift() { return S().keyShift; }

void WindowSizeChanged(TForm* form) { form->Window()->ApplySize(); }

void AddUpdateArea(TForm* form, const TRect& rect) { form->Window()->AddUpdate(rect); }

// ---- the form -------------------------------------------------------------

TForm::TForm(TComponent* owner) : TComponent(owner), window_(std::make_unique<TFormWindow>(this)) {}

TForm::~TForm()
{
    // The components go first, while the form they may point at is whole.
    DestroyComponents();
    window_->FormDestroyed();
    window_.reset();
}

void TForm::SetCaption(const std::string& caption)
{
    caption_ = caption;
    if (window_->hwnd) ::SetWindowTextW(window_->hwnd, ToWide(caption).c_str());
}

void TForm::Show()
{
    const bool headless = S().headless;
    if (visible_) {
        if (window_->hwnd && !headless) ::SetForegroundWindow(window_->hwnd);
        return;
    }
    ApplyPendingCentre();
    visible_ = true;
    Invalidate();
    if (window_->hwnd && !headless) {
        ::ShowWindow(window_->hwnd, SW_SHOW);
        ::SetForegroundWindow(window_->hwnd);
        ::BringWindowToTop(window_->hwnd);
    }
    if (OnShow) OnShow(this);
}

void TForm::Hide()
{
    if (!visible_) return;
    visible_ = false;
    window_->ReleaseCapture();
    if (window_->hwnd && !S().headless) ::ShowWindow(window_->hwnd, SW_HIDE);
    window_->pointerInside = false;
    window_->MaybeDeliverLeave();
    if (OnHide) OnHide(this);
}

void TForm::Update()
{
    if (!visible_) return;
    if (window_->hwnd && !S().headless)
        ::UpdateWindow(window_->hwnd);
    else
        window_->Paint();
}

// ---- free functions -------------------------------------------------------

bool _TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track || !track->hwndTrack) return false;
    TFormWindow* w = track->hwndTrack->Window();
    if (!(track->dwFlags & TME_LEAVE)) return true;
    w->leaveArmed = true;
    if (w->hwnd && !S().headless) {
        ::TRACKMOUSEEVENT system{};
        system.cbSize = sizeof(system);
        system.dwFlags = TME_LEAVE;
        system.hwndTrack = w->hwnd;
        ::TrackMouseEvent(&system);
        // Where the pointer is now decides, not where the move being handled
        // put it: a move handled after the pointer had gone (a window that
        // appeared under it, a busy moment) is followed by the notice at once.
        // Windows sends it itself then; Wine tracks nothing and sends none,
        // which left the button under the old place hovered for good.
        POINT at{};
        if (::GetCursorPos(&at) && ::GetAncestor(::WindowFromPoint(at), GA_ROOT) != w->hwnd) w->pointerInside = false;
    }
    // Already outside: the notice comes at once.
    w->MaybeDeliverLeave();
    return true;
}

}  // namespace tarnis
