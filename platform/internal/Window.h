#pragma once
// Framework-private: the core's record of the window layer and of the window
// behind each form. The core keeps every rule of the window here (capture,
// leave notices, the update area, the framebuffer's size and what it keeps
// when resized, pending paints, the message loop); a backend keeps only its
// driver data (TNativeWindow, its own type) and the calls of
// internal/Backend.h.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace tarnis {

struct TNativeWindow;  // the backend's own data for one window

// The system window behind a form and what the core keeps for it.
struct TFormWindow {
    explicit TFormWindow(TForm* owner);
    ~TFormWindow();
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;

    TForm* form;
    TNativeWindow* native = nullptr;  // the backend's data, made with the record

    // The form's picture, 0x00RRGGBB, `fbWidth` x `fbHeight` (the form's
    // client size), `fbPitch` pixels from one row to the next. The backend
    // makes it (in the form's colour) when it is first painted, shown or
    // read, and may move it (NativeMakePixels); null until then.
    uint32_t* fb = nullptr;
    int32_t fbPitch = 0;
    int32_t fbWidth = 0;
    int32_t fbHeight = 0;

    // Update area: the exact rectangles added since the last paint.
    std::vector<TRect> update;

    // Mouse state as the system would see it for this window.
    bool pointerInside = false;
    bool leaveArmed = false;   // _TrackMouseEvent asked for one WM_MOUSELEAVE
    bool leavePosted = false;  // ... and it is on its way
    bool painting = false;

    // Makes `fb` point at the picture; false when there is none (no size, no memory).
    bool MakePixels();
    // The picture takes the new size; what was drawn stays where the new
    // size still holds it, and a paint in progress goes on within it.
    void ResizeFramebuffer(int32_t width, int32_t height);
    // The form's size changed: window, picture and a whole repaint follow.
    void ApplySize();
    void AddUpdate(const TRect& rect);
    // Paints the update area into the picture; the rectangles painted (none
    // when nothing was pending or a paint is running).
    std::vector<TRect> Paint();
    void SetLeftTop(int32_t left, int32_t top);
    void Moved(int32_t left, int32_t top);  // the system moved the window
    void Centre();
    void MaybeDeliverLeave();
    void ReleaseCapture();
};

// A message waiting in the core's own queue (for a backend whose system
// has no queue to post to).
struct TPostedMessage {
    TForm* form;
    TMessage message;
};

// The window layer: the same on every system.
struct TWindowLayer {
    bool headless = false;  // windows are never put on a screen (tests, the skin kit)
    bool terminateRequested = false;
    std::string exeName;  // the program's path as set from outside, when it is
    std::function<void(const std::string& text, const std::string& caption)> messageBoxHandler;
    std::function<void(TForm* form, int32_t width, int32_t height)> presentHandler;
    std::vector<TFormWindow*> windows;
    std::deque<TPostedMessage> posted;
    TFormWindow* capture = nullptr;  // the window holding the mouse capture
    TFormWindow* modal = nullptr;    // while a message box runs: the only window taking input
    TShiftState keyShift = 0;        // modifiers of the key message being handled
};

TWindowLayer& WindowLayer();

// ---- the core's calls for what the system reports --------------------------
// A backend translates the system's events into these; they decide.

// A mouse move over (or, while captured, outside) the window, client pixels;
// `keys` is the MK_* state.
void WindowMouseMove(TFormWindow& w, uintptr_t keys, int32_t x, int32_t y);
// A press, double-click or release (WM_[LRM]BUTTON{DOWN,DBLCLK,UP}).
void WindowMouseButton(TFormWindow& w, UINT msg, uintptr_t keys, int32_t x, int32_t y);
// The pointer came over the window, or left it.
void WindowPointerEntered(TFormWindow& w);
void WindowPointerLeft(TFormWindow& w);
// The leave notice posted earlier (or the system's own) arrives.
void WindowLeaveNotice(TFormWindow& w);
// Someone else took the mouse capture.
void WindowCaptureLost(TFormWindow& w);
// A key (WM_KEYDOWN or WM_SYSKEYDOWN), with the modifiers held.
void WindowKey(TFormWindow& w, UINT msg, uint16_t virtualKey, intptr_t lParam, TShiftState shift);
// The system asks the window to close.
void WindowCloseRequest(TFormWindow& w);
// The system moved the window.
void WindowMoved(TFormWindow& w, int32_t left, int32_t top);
// A frame of the window is going to the screen (the tests' present handler).
void WindowPresenting(TFormWindow& w);

// The window of the list behind a pointer that may be stale, or null.
bool WindowAlive(const TFormWindow* w);

}  // namespace tarnis
