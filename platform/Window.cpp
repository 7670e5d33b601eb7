// The window behind a form, the same on every system: the mouse capture from
// a left press to its release, leave notices, the update area, the picture
// kept through a resize, centring, which window is the active one, and the
// input the backend reports turned into the form's messages. The backend
// only translates (internal/Backend.h).
#include <algorithm>
#include <cstring>

#include "platform/Accessibility.h"
#include "platform/internal/Backend.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"

namespace tarnis {

TWindowLayer& WindowLayer()
{
    static TWindowLayer layer;
    return layer;
}

bool WindowAlive(const TFormWindow* w)
{
    const auto& list = WindowLayer().windows;
    return w && std::find(list.begin(), list.end(), w) != list.end();
}

// ---- the record -------------------------------------------------------------

TFormWindow::TFormWindow(TForm* owner) : form(owner)
{
    // Made at scale 1; the system's factor for its screen is asked once it exists.
    fbWidth = owner->width_;
    fbHeight = owner->height_;
    native = NativeCreateWindow(*this);
    WindowLayer().windows.push_back(this);
    RequestScale();
    if (requestedScale == 1.0) {
        ResizeFramebuffer(owner->width_, owner->height_);
        return;
    }
    ApplySize();
}

TFormWindow::~TFormWindow()
{
    TWindowLayer& layer = WindowLayer();
    layer.windows.erase(std::remove(layer.windows.begin(), layer.windows.end(), this), layer.windows.end());
    layer.posted.erase(std::remove_if(layer.posted.begin(), layer.posted.end(),
                                      [this](const TPostedMessage& p) { return p.form == form; }),
                       layer.posted.end());
    if (layer.capture == this) {
        layer.capture = nullptr;
        NativeCapture(*this, false);
    }
    if (layer.active == this) {
        layer.active = nullptr;
        PadsScheduleChanged();
    }
    if (Application && Application->mainForm_ == form) Application->mainForm_ = nullptr;
    NativeDestroyWindow(*this);
}

bool TFormWindow::MakePixels()
{
    if (fbWidth <= 0 || fbHeight <= 0) return false;
    return NativeMakePixels(*this) && fb;
}

void TFormWindow::ResizeFramebuffer(int32_t width, int32_t height)
{
    if (!fb) {
        // Nothing drawn yet: the picture is made when it is first needed, at
        // the size of that moment, so a window sized in steps fills none of them.
        fbWidth = width;
        fbHeight = height;
    } else {
        // What was drawn stays where the new size still holds it.
        const int32_t keepW = std::max(std::min(width, fbWidth), 0);
        const int32_t keepH = std::max(std::min(height, fbHeight), 0);
        std::vector<uint32_t> kept(static_cast<size_t>(keepW) * static_cast<size_t>(keepH));
        for (int32_t y = 0; y < keepH; ++y)
            std::memcpy(&kept[static_cast<size_t>(y) * keepW], fb + static_cast<size_t>(y) * fbPitch,
                        static_cast<size_t>(keepW) * sizeof(uint32_t));
        NativeDropPixels(*this);
        fb = nullptr;
        fbPitch = 0;
        fbWidth = width;
        fbHeight = height;
        const bool made = MakePixels();
        if (made)
            for (int32_t y = 0; y < keepH; ++y)
                std::memcpy(fb + static_cast<size_t>(y) * fbPitch, &kept[static_cast<size_t>(y) * keepW],
                            static_cast<size_t>(keepW) * sizeof(uint32_t));
        // A paint in progress goes on drawing into the new picture, within it.
        if (painting) {
            if (TCanvasTarget* target = form->canvas_.Target()) {
                target->pixels = made ? fb : nullptr;
                target->width = made ? fbWidth : 0;
                target->height = made ? fbHeight : 0;
                target->pitch = made ? fbPitch : 0;
                target->scale = scale;
                ClipRects(target->clip, TRect{0, 0, fbWidth, fbHeight});
            }
        }
    }
    ClipRects(update, TRect{0, 0, fbWidth, fbHeight});
}

void TFormWindow::ApplySize()
{
    // A window larger than its screen's work area is scaled down to fit,
    // unless its scale was chosen outright.
    double chosen = requestedScale;
    if (!scaleFixed && form->width_ > 0 && form->height_ > 0) {
        const TWindowLayer& layer = WindowLayer();
        if (layer.standInScale > 0.0) {
            workAreaKnown = !RectEmpty(layer.standInWorkArea);
            workArea = layer.standInWorkArea;
        } else if (!workAreaAsked && !layer.headless) {
            workAreaKnown = NativeWorkArea(*this, workArea);
        }
        workAreaAsked = true;
        if (workAreaKnown)
            chosen = FitScale(chosen, form->width_, form->height_, workArea.Right - workArea.Left,
                              workArea.Bottom - workArea.Top);
    }
    // Never a picture larger than a form may be at scale 1, whatever the scale.
    scale = FitScale(chosen, form->width_, form->height_, kMaxFormSide, kMaxFormSide);
    // The picture is taken out of the system's hands before its size changes.
    ResizeFramebuffer(DeviceSize(form->width_, scale), DeviceSize(form->height_, scale));
    if (fbWidth > 0 && fbHeight > 0) NativeSetSize(*this, fbWidth, fbHeight);
    AddDeviceUpdate(TRect{0, 0, fbWidth, fbHeight});
}

void TFormWindow::AddUpdate(const TRect& rect) { AddDeviceUpdate(DeviceRectOutward(rect, scale)); }

void TFormWindow::AddDeviceUpdate(const TRect& rect)
{
    const TRect added = AddToUpdateArea(update, rect, TRect{0, 0, fbWidth, fbHeight});
    if (!RectEmpty(added) && form->visible_) NativeInvalidate(*this, added);
}

std::vector<TRect> TFormWindow::Paint()
{
    if (painting || update.empty()) return {};
    // Before the area is taken: a picture made anew may widen it to the whole window.
    MakePixels();
    std::vector<TRect> rects;
    rects.swap(update);
    painting = true;
    PaintFormInto(form, fb, fbWidth, fbHeight, fbPitch, rects);
    painting = false;
    // Without a screen the paint is the frame.
    if (WindowLayer().headless && form->visible_ && !WindowLayer().framePresented) {
        WindowLayer().framePresented = true;
        PadsScheduleChanged();
    }
    return rects;
}

void TFormWindow::SetLeftTop(int32_t left, int32_t top)
{
    form->left_ = left;
    form->top_ = top;
    NativeMove(*this, left, top);
}

void TFormWindow::Moved(int32_t left, int32_t top)
{
    form->left_ = left;
    form->top_ = top;
    workAreaAsked = false;  // it may be on another screen now
}

void TFormWindow::Centre()
{
    // Centred on the screen the window is on, at its size of this moment.
    TRect screen{};
    if (!NativeScreenBounds(*this, screen)) return;
    SetLeftTop(screen.Left + (screen.Right - screen.Left - fbWidth) / 2,
               screen.Top + (screen.Bottom - screen.Top - fbHeight) / 2);
}

void TFormWindow::MaybeDeliverLeave()
{
    // Posted, as the system does; while the mouse is captured the notice
    // waits for the capture to end.
    TWindowLayer& layer = WindowLayer();
    if (!leaveArmed || leavePosted || pointerInside || layer.capture == this) return;
    leavePosted = true;
    if (NativePostLeave(*this)) return;
    TMessage message;
    message.Msg = WM_MOUSELEAVE;
    layer.posted.push_back(TPostedMessage{form, message});
}

void TFormWindow::ReleaseCapture()
{
    TWindowLayer& layer = WindowLayer();
    if (layer.capture != this) return;
    layer.capture = nullptr;
    NativeCapture(*this, false);
}

// ---- what the system reports ------------------------------------------------

namespace {

bool InsideClient(const TFormWindow& w, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < w.fbWidth && y < w.fbHeight;
}

}  // namespace

void WindowMouseMove(TFormWindow& w, uintptr_t keys, int32_t x, int32_t y)
{
    const bool inside = InsideClient(w, x, y);
    w.pointerInside = inside;
    if (!inside && WindowLayer().capture != &w) {
        // The pointer is over something else now: no move for this window.
        w.MaybeDeliverLeave();
        return;
    }
    w.form->Perform(WM_MOUSEMOVE, keys, MakeMouseLParam(SkinCoordinate(x, w.scale), SkinCoordinate(y, w.scale)));
}

void WindowMouseButton(TFormWindow& w, UINT msg, uintptr_t keys, int32_t x, int32_t y)
{
    TWindowLayer& layer = WindowLayer();
    const bool inside = InsideClient(w, x, y);
    const bool captured = layer.capture == &w;
    const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                      msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
    const bool left = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_LBUTTONUP;
    if (!inside && !captured) return;  // a press or release elsewhere is not ours
    if (layer.inputHeld > 0) {
        // A wait of the framework runs: the click is dropped, and a release
        // still ends the capture.
        if (left && !down) w.ReleaseCapture();
        return;
    }
    if (down) {
        w.pointerInside = inside;
        if (left) {
            // Moves and the release outside the window still come to us
            // while the left button is held.
            layer.capture = &w;
            NativeCapture(w, true);
        }
        w.form->Perform(msg, keys, MakeMouseLParam(SkinCoordinate(x, w.scale), SkinCoordinate(y, w.scale)));
        return;
    }
    if (left) w.ReleaseCapture();
    w.form->Perform(msg, keys, MakeMouseLParam(SkinCoordinate(x, w.scale), SkinCoordinate(y, w.scale)));
    if (left && !inside) {
        // The capture ended with the pointer outside: that is when it leaves.
        w.pointerInside = false;
        w.MaybeDeliverLeave();
    }
}

void WindowPointerEntered(TFormWindow& w) { w.pointerInside = true; }

void WindowPointerLeft(TFormWindow& w)
{
    w.pointerInside = false;
    w.MaybeDeliverLeave();
}

void WindowLeaveNotice(TFormWindow& w)
{
    w.leavePosted = false;
    w.pointerInside = false;
    // Only a notice asked for reaches the form; while the mouse is captured
    // it waits for the capture to end.
    if (!w.leaveArmed || WindowLayer().capture == &w) return;
    w.leaveArmed = false;
    w.form->Perform(WM_MOUSELEAVE, 0, 0);
}

void WindowCaptureLost(TFormWindow& w)
{
    TWindowLayer& layer = WindowLayer();
    if (layer.capture != &w) return;
    layer.capture = nullptr;
    w.MaybeDeliverLeave();
}

void WindowKey(TFormWindow& w, UINT msg, uint16_t virtualKey, intptr_t lParam, TShiftState shift)
{
    const size_t key = virtualKey & 0xFFu;
    TWindowLayer& layer = WindowLayer();
    if (layer.inputHeld > 0) {
        // A wait of the framework runs: the key is dropped, and a key
        // pressed now is not the window's own press when the wait ends (its
        // repeats do nothing; Escape held through it does not close).
        if (msg == WM_KEYUP || msg == WM_SYSKEYUP) w.keysPressed[key] = false;
        return;
    }
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        // A key held from elsewhere repeats into the window that has the
        // keyboard now: Escape held as the launcher starts, Return held on
        // another program's OK. Only a press of its own counts.
        if (lParam & KF_REPEAT_LPARAM) {
            if (!w.keysPressed[key]) return;
        } else {
            w.keysPressed[key] = true;
        }
    } else if (msg == WM_KEYUP || msg == WM_SYSKEYUP) {
        if (!w.keysPressed[key]) return;
        w.keysPressed[key] = false;
    }
    layer.keyShift = shift;
    w.form->Perform(msg, virtualKey, lParam);
    layer.keyShift = 0;
}

void WindowCloseRequest(TFormWindow& w)
{
    if (WindowLayer().inputHeld > 0) return;  // a wait of the framework runs
    w.form->Perform(WM_CLOSE, 0, 0);
}

void WindowMoved(TFormWindow& w, int32_t left, int32_t top) { w.Moved(left, top); }

void WindowPresenting(TFormWindow& w)
{
    TWindowLayer& layer = WindowLayer();
    if (layer.presentHandler) layer.presentHandler(w.form, w.fbWidth, w.fbHeight);
    if (!layer.framePresented) {
        layer.framePresented = true;
        PadsScheduleChanged();
    }
}

void WindowActivated(TFormWindow& w, bool active)
{
    TWindowLayer& layer = WindowLayer();
    // What goes down from now on, goes down here; a key still held is
    // another window's until it is pressed again.
    w.keysPressed.reset();
    if (active)
        layer.active = &w;
    else if (layer.active == &w)
        layer.active = nullptr;
    else
        return;
    PadsScheduleChanged();
    AccessibleWindowActivated(*w.form, active);
}

// ---- the form's part --------------------------------------------------------

TForm::TForm(TComponent* owner) : TComponent(owner), window_(std::make_unique<TFormWindow>(this))
{
    AccessibleWindowMade(*this);
}

TForm::~TForm()
{
    AccessibleWindowGone(*this);
    // The components go first, while the form they may point at is whole.
    DestroyComponents();
    window_.reset();
}

void TForm::SetCaption(const std::string& caption)
{
    caption_ = caption;
    NativeSetTitle(*window_, caption);
}

void TForm::Show()
{
    if (visible_) {
        NativeRaise(*window_);
        return;
    }
    ApplyPendingCentre();
    visible_ = true;
    Invalidate();
    NativeShow(*window_);
    // Without a screen no system makes the window active: as a shown window would be.
    if (WindowLayer().headless) WindowActivated(*window_, true);
    AccessibleWindowShown(*this, true);
    if (OnShow) OnShow(this);
}

void TForm::Hide()
{
    if (!visible_) return;
    visible_ = false;
    window_->ReleaseCapture();
    NativeHide(*window_);
    if (WindowLayer().headless) WindowActivated(*window_, false);
    // The pointer is over whatever lies below now.
    window_->pointerInside = false;
    window_->MaybeDeliverLeave();
    AccessibleWindowShown(*this, false);
    if (OnHide) OnHide(this);
}

void TForm::Update()
{
    if (visible_) NativePaintNow(*window_);
}

void TForm::CentreOnScreen() { window_->Centre(); }

std::vector<TAccessibleItem> TForm::AccessibleItems() { return {}; }

bool TForm::AccessibleDefaultAction(int32_t /*id*/) { return false; }

bool TForm::AccessibleActionAllowed(int32_t /*id*/) { return false; }

void TForm::AccessibleFocusMoved(int32_t id)
{
    AccessibleFocusChanged(*this, id);
    // A hidden window's focus is told when it is seen again.
    if (visible_) NativeAccessibleFocus(*window_, id);
}


bool _TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track || !track->hwndTrack) return false;
    TFormWindow* w = track->hwndTrack->Window();
    if (!(track->dwFlags & TME_LEAVE)) return true;
    w->leaveArmed = true;
    if (!NativeTrackLeave(*w)) w->pointerInside = false;
    // Already outside: the notice comes at once.
    w->MaybeDeliverLeave();
    return true;
}

void RetitleWindows()
{
    for (TFormWindow* w : WindowLayer().windows)
        if (w->form) NativeSetTitle(*w, w->form->Caption());
}

}  // namespace tarnis
