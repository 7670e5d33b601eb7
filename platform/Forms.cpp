// What forms do with their messages, the same on every system: the dispatch
// of window messages to the form's events, action short cuts, closing, the
// position rule, size bounds and a paint into the window's pixels. The window
// behind a form is the core's too (Window.cpp); the backend turns the
// system's input into calls of the core (see internal/Backend.h).
#include <algorithm>
#include <atomic>

#include "platform/Forms.h"
#include "platform/internal/Backend.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/internal/Window.h"

namespace tarnis {

namespace {

TShortCut ShortCutOf(uint16_t key, TShiftState shift)
{
    if (key == 0 || key > 0xFF) return 0;
    TShortCut sc = key;
    if (shift & ssShift) sc |= scShift;
    if (shift & ssCtrl) sc |= scCtrl;
    if (shift & ssAlt) sc |= scAlt;
    return sc;
}

// The action of the form's action lists that owns this short cut.
TAction* FindShortCut(const TForm* form, TShortCut shortCut)
{
    if (shortCut == 0) return nullptr;
    for (TComponent* component : form->Components()) {
        auto* list = dynamic_cast<TActionList*>(component);
        if (!list) continue;
        if (TAction* action = list->Find(shortCut)) return action;
    }
    return nullptr;
}

std::atomic<TMessagesPendingHook> gMessagesPending{nullptr};

}  // namespace

void PaintFormInto(TForm* form, uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                   std::vector<TRect> clip)
{
    TCanvasTarget* target = pixels ? form->Canvas()->Target() : nullptr;
    if (target) {
        target->pixels = pixels;
        target->width = width;
        target->height = height;
        target->pitch = pitch;
        target->clip = std::move(clip);
        target->scale = form->Window()->scale;
    }
    form->Perform(WM_PAINT, 0, 0);
    if (target) {
        target->pixels = nullptr;
        target->width = target->height = target->pitch = 0;
        target->clip.clear();
        target->scale = 1.0;
    }
}

TShiftState MouseShift(uintptr_t keys)
{
    TShiftState shift = 0;
    if (keys & MK_SHIFT) shift |= ssShift;
    if (keys & MK_CONTROL) shift |= ssCtrl;
    if (keys & MK_LBUTTON) shift |= ssLeft;
    if (keys & MK_RBUTTON) shift |= ssRight;
    if (keys & MK_MBUTTON) shift |= ssMiddle;
    return shift;
}

bool PlatformMessagesPending()
{
    const TMessagesPendingHook hook = gMessagesPending.load();
    return hook && hook();
}

TMessagesPendingHook SetMessagesPendingHook(TMessagesPendingHook hook) { return gMessagesPending.exchange(hook); }

void TForm::SetWidth(int32_t width)
{
    width = std::clamp(width, 0, kMaxFormSide);
    if (width == width_) return;
    width_ = width;
    window_->ApplySize();
}

void TForm::SetHeight(int32_t height)
{
    height = std::clamp(height, 0, kMaxFormSide);
    if (height == height_) return;
    height_ = height;
    window_->ApplySize();
}

void TForm::Invalidate() { window_->AddUpdate(TRect{0, 0, width_, height_}); }

void TForm::InvalidateRect(const TRect& rect) { window_->AddUpdate(rect); }

void TForm::SetPosition(TPosition position)
{
    if (position != poScreenCenter) {
        position_ = position;
        centrePending_ = false;
        return;
    }
    if (position_ == poScreenCenter && centrePending_) return;  // not spent yet
    position_ = position;
    centrePending_ = true;
    if (visible_) ApplyPendingCentre();
}

void TForm::ApplyPendingCentre()
{
    if (!centrePending_) return;
    CentreOnScreen();
    centrePending_ = false;
}

void TForm::Close()
{
    Hide();
    if (Application && Application->MainForm() == this) Application->Terminate();
}

intptr_t TForm::Perform(UINT msg, uintptr_t wParam, intptr_t lParam)
{
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    WndProc(message);
    return message.Result;
}

void TForm::WndProc(TMessage& message)
{
    message.Result = 0;
    const int32_t x = MouseX(message.LParam);
    const int32_t y = MouseY(message.LParam);
    const TShiftState mouseShift = MouseShift(message.WParam);
    switch (message.Msg) {
    case WM_PAINT:
        if (OnPaint) OnPaint(this);
        return;
    case WM_MOUSEMOVE:
        if (OnMouseMove) OnMouseMove(this, mouseShift, x, y);
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
        TMouseButton button = message.Msg <= WM_LBUTTONDBLCLK ? mbLeft
                              : message.Msg <= WM_RBUTTONDBLCLK ? mbRight
                                                                : mbMiddle;
        bool dbl = message.Msg == WM_LBUTTONDBLCLK || message.Msg == WM_RBUTTONDBLCLK ||
                   message.Msg == WM_MBUTTONDBLCLK;
        if (OnMouseDown) OnMouseDown(this, button, mouseShift | (dbl ? ssDouble : 0), x, y);
        return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        TMouseButton button = message.Msg == WM_LBUTTONUP ? mbLeft : message.Msg == WM_RBUTTONUP ? mbRight : mbMiddle;
        if (OnMouseUp) OnMouseUp(this, button, mouseShift, x, y);
        return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        uint16_t key = static_cast<uint16_t>(message.WParam);
        TShiftState shift = WindowLayer().keyShift;
        if (message.LParam & KF_ALTDOWN_LPARAM) shift |= ssAlt;
        // An action's short cut takes the key before the form sees it,
        // whatever the action then does.
        if (TAction* action = FindShortCut(this, ShortCutOf(key, shift))) {
            if (action->Execute()) return;
        }
        if (OnKeyDown) OnKeyDown(this, key, shift);
        // The system's own Alt+F4, when nothing took the key.
        if (message.Msg == WM_SYSKEYDOWN && key == VK_F4 && (shift & ssAlt)) Perform(WM_CLOSE, 0, 0);
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        uint16_t key = static_cast<uint16_t>(message.WParam);
        TShiftState shift = WindowLayer().keyShift;
        if (message.LParam & KF_ALTDOWN_LPARAM) shift |= ssAlt;
        if (OnKeyUp) OnKeyUp(this, key, shift);
        return;
    }
    case WM_CLOSE:
        // A close request from outside goes where Alt+F4 goes, so a form
        // that refuses Alt+F4 is not closed behind its back.
        if (TAction* action = FindShortCut(this, scAlt | VK_F4)) {
            if (action->Execute()) return;
        }
        Close();
        return;
    default: return;
    }
}

bool InvalidateRect(HWND window, const TRect* rect, bool /*erase: the background is never erased*/)
{
    if (!window) return false;
    if (rect)
        window->InvalidateRect(*rect);
    else
        window->Invalidate();
    return true;
}

}  // namespace tarnis
