// Linux backend: forms on SDL windows.
// Provides (Forms.h): TForm's constructor and destructor, SetCaption, Show,
// Hide, Update, CentreOnScreen; _TrackMouseEvent; KeyMessageShift,
// WindowSizeChanged, AddUpdateArea (internal/Backend.h); the
// window behind a form (TFormWindow, sdl/SdlForms.h): SDL's events turned
// into window messages, the framebuffer presented, the mouse captured while
// the left button is held, leave notices. What the form does with the
// messages is the core's (platform/Forms.cpp).
//
// A borderless window, painted through the canvas straight into the window's
// surface (or a framebuffer of our own where the surface can't hold the
// picture) and presented from there.
#include <algorithm>
#include <cstring>

#include "platform/internal/CanvasTarget.h"
#include "platform/internal/TextRaster.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

using namespace SdlBackend;

namespace {

TShiftState ModShift(uint16_t mod)
{
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT) shift |= ssShift;
    if (mod & KMOD_CTRL) shift |= ssCtrl;
    if (mod & KMOD_ALT) shift |= ssAlt;
    return shift;
}

uintptr_t MouseKeys(uint32_t buttons, uint16_t mod)
{
    uintptr_t keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
    if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
    if (mod & KMOD_CTRL) keys |= MK_CONTROL;
    return keys;
}

}  // namespace

// ---- the window behind a form ---------------------------------------------

TFormWindow::TFormWindow(TForm* owner) : form(owner)
{
    if (EnsureVideo()) {
        window = SDL_CreateWindow("", owner->left_, owner->top_, std::max(owner->width_, 1),
                                  std::max(owner->height_, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (window) {
            windowId = SDL_GetWindowID(window);
            SDL_GetWindowPosition(window, &owner->left_, &owner->top_);
        }
    }
    S().windows.push_back(this);
    ResizeFramebuffer(owner->width_, owner->height_);
}

TFormWindow::~TFormWindow()
{
    TSdlState& s = S();
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), this), s.windows.end());
    s.posted.erase(std::remove_if(s.posted.begin(), s.posted.end(),
                                  [this](const TPostedMessage& p) { return p.form == form; }),
                   s.posted.end());
    if (s.capture == this) {
        s.capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
    if (window) SDL_DestroyWindow(window);
}

void TFormWindow::FormDestroyed()
{
    if (Application && Application->mainForm_ == form) Application->mainForm_ = nullptr;
}

bool TFormWindow::MakePixels()
{
    if (fbWidth <= 0 || fbHeight <= 0) return false;
    SDL_Surface* s = window ? SDL_GetWindowSurface(window) : nullptr;
    const bool fits = s && s->w == fbWidth && s->h == fbHeight && s->format->format == SDL_PIXELFORMAT_RGB888 &&
                      !SDL_MUSTLOCK(s) && s->pitch % 4 == 0;
    if (fits && s == surface) return true;
    const uint32_t colour = ColorToPixel(form->Color);
    if (surface) {
        // SDL made the window's surface again (its size changed): what was
        // drawn went with the old one, and the whole window is painted again.
        surface = nullptr;
        fb = nullptr;
        pixels.clear();
        update.clear();
        update.push_back(TRect{0, 0, fbWidth, fbHeight});
    }
    if (fits) {
        // The picture moves into the surface: from our own framebuffer, or,
        // when nothing was drawn yet, the form's colour.
        auto* rows = static_cast<uint8_t*>(s->pixels);
        for (int32_t y = 0; y < fbHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * s->pitch);
            if (fb)
                std::memcpy(row, fb + static_cast<size_t>(y) * fbPitch, static_cast<size_t>(fbWidth) * 4);
            else
                std::fill(row, row + fbWidth, colour);
        }
        std::vector<uint32_t>().swap(pixels);
        surface = s;
        fb = static_cast<uint32_t*>(s->pixels);
        fbPitch = s->pitch / 4;
        return true;
    }
    if (pixels.empty()) pixels.assign(static_cast<size_t>(fbWidth) * static_cast<size_t>(fbHeight), colour);
    fb = pixels.data();
    fbPitch = fbWidth;
    return true;
}

void TFormWindow::SurfaceLost()
{
    // Nothing is taken from a surface SDL has given up; MakePixels notices
    // the new one and has the window painted again.
    if (surface && !painting) {
        surface = nullptr;
        fb = nullptr;
        update.clear();
        update.push_back(TRect{0, 0, fbWidth, fbHeight});
    }
}

void TFormWindow::ResizeFramebuffer(int32_t width, int32_t height)
{
    if (!fb) {
        // Nothing drawn yet: the picture is made when it is first needed, at
        // the size of that moment, so a window sized in steps fills none of them.
        fbWidth = width;
        fbHeight = height;
        ClipRects(update, TRect{0, 0, fbWidth, fbHeight});
        return;
    }
    // What was drawn stays where the new size still holds it, in a buffer of
    // our own until the window's surface of the new size takes it over.
    std::vector<uint32_t> resized(static_cast<size_t>(width) * static_cast<size_t>(height), ColorToPixel(form->Color));
    int32_t keepW = std::min(width, fbWidth);
    int32_t keepH = std::min(height, fbHeight);
    for (int32_t y = 0; y < keepH; ++y)
        std::memcpy(&resized[static_cast<size_t>(y) * width], fb + static_cast<size_t>(y) * fbPitch,
                    static_cast<size_t>(keepW) * sizeof(uint32_t));
    pixels.swap(resized);
    surface = nullptr;
    fb = pixels.data();
    fbPitch = width;
    fbWidth = width;
    fbHeight = height;
    // A paint in progress goes on drawing into the new buffer, within it.
    if (painting) {
        if (TCanvasTarget* target = form->canvas_.Target()) {
            target->pixels = fb;
            target->width = fbWidth;
            target->pitch = fbPitch;
            target->height = fbHeight;
            ClipRects(target->clip, TRect{0, 0, fbWidth, fbHeight});
        }
    }
    ClipRects(update, TRect{0, 0, fbWidth, fbHeight});
}

void TFormWindow::ApplySize()
{
    // The picture is taken out of the window's surface before SDL gives that up.
    ResizeFramebuffer(form->width_, form->height_);
    if (window && form->width_ > 0 && form->height_ > 0) SDL_SetWindowSize(window, form->width_, form->height_);
    AddUpdate(TRect{0, 0, fbWidth, fbHeight});
}

void TForm::CentreOnScreen() { window_->Centre(); }

void TFormWindow::Centre()
{
    // Centred on the screen the window is on, at its size of this moment.
    SDL_Rect bounds{0, 0, 0, 0};
    int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display < 0) display = 0;
    if (!S().videoReady || SDL_GetDisplayBounds(display, &bounds) != 0) return;
    SetLeftTop(bounds.x + (bounds.w - form->width_) / 2, bounds.y + (bounds.h - form->height_) / 2);
}

void TFormWindow::SetLeftTop(int32_t left, int32_t top)
{
    form->left_ = left;
    form->top_ = top;
    if (window) SDL_SetWindowPosition(window, left, top);
}

void TFormWindow::Moved(int32_t left, int32_t top)
{
    form->left_ = left;
    form->top_ = top;
}

void TFormWindow::AddUpdate(const TRect& rect)
{
    AddToUpdateArea(update, rect, TRect{0, 0, fbWidth, fbHeight});
}

void TFormWindow::Paint()
{
    if (painting || update.empty()) return;
    // Before the area is taken: a picture made anew widens it to the whole window.
    if (!MakePixels()) {
        update.clear();
        return;
    }
    std::vector<TRect> rects;
    rects.swap(update);
    painting = true;
    PaintFormInto(form, fb, fbWidth, fbHeight, fbPitch, rects);
    painting = false;
    if (exposed) {
        exposed = false;
        PresentAll();
    } else {
        Present(rects);
    }
}

void TFormWindow::Present(const std::vector<TRect>& rects)
{
    if (!window || !form->visible_ || rects.empty()) return;
    if (S().presentHandler) S().presentHandler(form, fbWidth, fbHeight);
    if (!MakePixels()) return;
    if (surface) {
        // Painted in place: the rectangles only go to the screen.
        std::vector<SDL_Rect> done;
        done.reserve(rects.size());
        for (const TRect& rect : rects) {
            TRect r = RectIntersection(rect, TRect{0, 0, fbWidth, fbHeight});
            if (!RectEmpty(r)) done.push_back(SDL_Rect{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top});
        }
        if (!done.empty()) SDL_UpdateWindowSurfaceRects(window, done.data(), static_cast<int>(done.size()));
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    // The surface may differ from the framebuffer when the window manager
    // has its own idea of the size: copy only what both hold.
    TRect limit{0, 0, std::min(fbWidth, target->w), std::min(fbHeight, target->h)};
    std::vector<SDL_Rect> done;
    done.reserve(rects.size());
    const bool sameFormat = target->format->format == SDL_PIXELFORMAT_RGB888;
    for (const TRect& rect : rects) {
        TRect r = RectIntersection(rect, limit);
        if (RectEmpty(r)) continue;
        int32_t w = r.Right - r.Left;
        int32_t h = r.Bottom - r.Top;
        const uint32_t* src = fb + static_cast<size_t>(r.Top) * fbPitch + r.Left;
        auto* dst = static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(r.Top) * target->pitch +
                    static_cast<size_t>(r.Left) * target->format->BytesPerPixel;
        if (sameFormat) {
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(dst + static_cast<size_t>(y) * target->pitch, src + static_cast<size_t>(y) * fbPitch,
                            static_cast<size_t>(w) * 4);
        } else {
            SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, src, fbPitch * 4, target->format->format, dst,
                              target->pitch);
        }
        done.push_back(SDL_Rect{r.Left, r.Top, w, h});
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (!done.empty()) SDL_UpdateWindowSurfaceRects(window, done.data(), static_cast<int>(done.size()));
}

void TFormWindow::PresentAll() { Present({TRect{0, 0, fbWidth, fbHeight}}); }

void TFormWindow::MaybeDeliverLeave()
{
    // Posted, as the system does; while the mouse is captured the notice
    // waits for the capture to end.
    if (!leaveArmed || leavePosted || pointerInside || S().capture == this) return;
    leavePosted = true;
    TMessage message;
    message.Msg = WM_MOUSELEAVE;
    S().posted.push_back(TPostedMessage{form, message});
}

void TFormWindow::ReleaseCapture()
{
    if (S().capture != this) return;
    S().capture = nullptr;
    if (window) SDL_CaptureMouse(SDL_FALSE);
}

// ---- SDL events to window messages ----------------------------------------

namespace {

bool InsideClient(const TFormWindow* w, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < w->fbWidth && y < w->fbHeight;
}

void HandleMotion(TFormWindow* w, const SDL_MouseMotionEvent& e)
{
    bool inside = InsideClient(w, e.x, e.y);
    bool captured = S().capture == w;
    w->pointerInside = inside;
    if (!inside && !captured) {
        // The pointer is over something else now: no move for this window.
        w->MaybeDeliverLeave();
        return;
    }
    w->form->Perform(WM_MOUSEMOVE, MouseKeys(e.state, SDL_GetModState()), MakeMouseLParam(e.x, e.y));
}

void HandleButton(TFormWindow* w, const SDL_MouseButtonEvent& e)
{
    UINT down, up, dbl;
    switch (e.button) {
    case SDL_BUTTON_LEFT: down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; dbl = WM_LBUTTONDBLCLK; break;
    case SDL_BUTTON_RIGHT: down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; dbl = WM_RBUTTONDBLCLK; break;
    case SDL_BUTTON_MIDDLE: down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; dbl = WM_MBUTTONDBLCLK; break;
    default: return;
    }
    const bool left = e.button == SDL_BUTTON_LEFT;
    const bool inside = InsideClient(w, e.x, e.y);
    const bool captured = S().capture == w;
    uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    uint16_t mod = SDL_GetModState();
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (!inside && !captured) return;  // a press elsewhere is not ours
        w->pointerInside = inside;
        if (left) {
            // Moves and the release outside the window still come to us
            // while the left button is held.
            S().capture = w;
            if (w->window) SDL_CaptureMouse(SDL_TRUE);
        }
        // The second press of a double-click (and every other one after it)
        // is the double-click message.
        UINT msg = (e.clicks >= 2 && e.clicks % 2 == 0) ? dbl : down;
        w->form->Perform(msg, MouseKeys(buttons | SDL_BUTTON(e.button), mod), MakeMouseLParam(e.x, e.y));
        return;
    }
    if (!inside && !captured) return;
    if (left) w->ReleaseCapture();
    w->form->Perform(up, MouseKeys(buttons & ~SDL_BUTTON(e.button), mod), MakeMouseLParam(e.x, e.y));
    if (left && !inside) {
        // The capture ended with the pointer outside: that is when it leaves.
        w->pointerInside = false;
        w->MaybeDeliverLeave();
    }
}

void HandleKey(TFormWindow* w, const SDL_KeyboardEvent& e)
{
    uint16_t vk = VirtualKey(e.keysym.sym);
    if (vk == 0) return;
    TShiftState shift = ModShift(e.keysym.mod);
    intptr_t lParam = 1;
    if (shift & ssAlt) lParam |= KF_ALTDOWN_LPARAM;
    if (e.repeat) lParam |= intptr_t(1) << 30;
    S().keyShift = shift;
    w->form->Perform((shift & ssAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lParam);
    S().keyShift = 0;
}

}  // namespace

namespace {

// While a message box runs, input meant for another window is dropped, and
// the box comes to the front instead.
bool Blocked(const TFormWindow* w)
{
    TFormWindow* modal = S().modal;
    if (!w || !modal || w == modal) return false;
    if (modal->window) SDL_RaiseWindow(modal->window);
    return true;
}

}  // namespace

void SdlBackend::DispatchEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: {
        TFormWindow* w = WindowById(event.window.windowID);
        if (!w) return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            // With a paint pending, the framebuffer still holds the old picture
            // (or none at all before the first paint): the paint shows it all.
            if (w->update.empty() || w->painting)
                w->PresentAll();
            else
                w->exposed = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
            w->Moved(event.window.data1, event.window.data2);
            break;
        case SDL_WINDOWEVENT_ENTER: w->pointerInside = true; break;
        case SDL_WINDOWEVENT_LEAVE:
            w->pointerInside = false;
            w->MaybeDeliverLeave();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            if (!Blocked(w)) w->form->Perform(WM_CLOSE, 0, 0);
            break;
        default: break;
        }
        return;
    }
    case SDL_MOUSEMOTION:
        if (TFormWindow* w = WindowById(event.motion.windowID); w && !(S().modal && w != S().modal))
            HandleMotion(w, event.motion);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (TFormWindow* w = WindowById(event.button.windowID); w && !Blocked(w)) HandleButton(w, event.button);
        return;
    case SDL_KEYDOWN:
        // While a message box runs, keys are the box's, whichever of our windows has the focus.
        if (TFormWindow* w = S().modal ? S().modal : WindowById(event.key.windowID)) HandleKey(w, event.key);
        return;
    case SDL_QUIT:
        // The session asks the program to end: as a close request to the main form.
        if (Application && Application->MainForm()) Application->MainForm()->Perform(WM_CLOSE, 0, 0);
        return;
    default: return;
    }
}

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
    if (window_->window) SetWindowTitle(window_->window, ProgramTextToUtf8(caption));
}

void TForm::Show()
{
    if (visible_) {
        if (window_->window) SDL_RaiseWindow(window_->window);
        return;
    }
    ApplyPendingCentre();
    visible_ = true;
    Invalidate();
    if (window_->window) {
        SDL_ShowWindow(window_->window);
        SDL_RaiseWindow(window_->window);
    }
    if (OnShow) OnShow(this);
}

void TForm::Hide()
{
    if (!visible_) return;
    visible_ = false;
    window_->ReleaseCapture();
    if (window_->window) SDL_HideWindow(window_->window);
    // The pointer is over whatever lies below now.
    window_->pointerInside = false;
    window_->MaybeDeliverLeave();
    if (OnHide) OnHide(this);
}

void TForm::Update()
{
    if (visible_) window_->Paint();
}

// ---- free functions -------------------------------------------------------

TShiftState KeyMessageShift() { return S().keyShift; }

void WindowSizeChanged(TForm* form) { form->Window()->ApplySize(); }

void AddUpdateArea(TForm* form, const TRect& rect) { form->Window()->AddUpdate(rect); }

bool _TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track || !track->hwndTrack) return false;
    TFormWindow* w = track->hwndTrack->Window();
    if (track->dwFlags & TME_LEAVE) {
        w->leaveArmed = true;
        // Already outside: the notice comes at once.
        w->MaybeDeliverLeave();
    }
    return true;
}

}  // namespace tarnis
