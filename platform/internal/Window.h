#pragma once
// Framework-private: the core's record of the window layer and of the window
// behind each form. The core keeps every rule of the window here (capture,
// leave notices, the update area, the framebuffer's size and what it keeps
// when resized, pending paints, the message loop); a backend keeps only its
// driver data (TNativeWindow, its own type) and the calls of
// internal/Backend.h.
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace tarnis {

struct TNativeWindow;  // the backend's own data for one window

// Client sizes beyond this are refused (skin pixels), and no scale makes the
// picture larger (device pixels): the framebuffer would not fit.
constexpr int32_t kMaxFormSide = 8192;

// The system window behind a form and what the core keeps for it.
struct TFormWindow {
    explicit TFormWindow(TForm* owner);
    ~TFormWindow();
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;

    TForm* form;
    TNativeWindow* native = nullptr;  // the backend's data, made with the record

    // The scale: device pixels per skin pixel. The form's size and all it
    // draws, is told and tells (mouse positions, update rectangles, its
    // controls' rectangles) are skin pixels; the picture (fbWidth, fbHeight),
    // the system window's size and the positions the backend reports are
    // device pixels. `scale` is the one in effect: `requestedScale`, made
    // smaller when the window would not fit its screen's work area (unless
    // `scaleFixed`: TARNIS_SCALE or the embedding chose it).
    double scale = 1.0;
    double requestedScale = 1.0;
    bool scaleFixed = false;
    // The work area of the window's screen as last asked (until it moves).
    bool workAreaAsked = false;
    bool workAreaKnown = false;
    TRect workArea{};

    // The form's picture, 0x00RRGGBB, `fbWidth` x `fbHeight` (the form's
    // client size in device pixels), `fbPitch` pixels from one row to the next. The backend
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

    // The keys (virtual keys) whose press reached this window while it was
    // the active one, and that have not been released since: only their
    // repeats and releases are the form's.
    std::bitset<256> keysPressed;

    // Makes `fb` point at the picture; false when there is none (no size, no memory).
    bool MakePixels();
    // The picture takes the new size; what was drawn stays where the new
    // size still holds it, and a paint in progress goes on within it.
    void ResizeFramebuffer(int32_t width, int32_t height);
    // The form's size (or the scale) changed: the scale in effect is chosen
    // again, and window, picture and a whole repaint follow.
    void ApplySize();
    // Adds skin pixels to the update area (mapped to device pixels, rounded
    // outward), or device pixels.
    void AddUpdate(const TRect& rect);
    void AddDeviceUpdate(const TRect& rect);
    // The requested scale asked for again: the form's own, TARNIS_SCALE, or
    // the system's (NativeDisplayScale, or `systemScale` when given).
    void RequestScale(double systemScale = 0.0);
    // Paints the update area into the picture; the rectangles painted (none
    // when nothing was pending or a paint is running).
    std::vector<TRect> Paint();
    void SetLeftTop(int32_t left, int32_t top);
    void Moved(int32_t left, int32_t top);  // the system moved the window
    void Centre();  // at the window's device size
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
    TFormWindow* active = nullptr;   // the window the system made active (the foreground one)
    bool framePresented = false;     // a first frame of a window reached the screen
    TFormWindow* modal = nullptr;    // while a message box runs: the only window taking input
    int inputHeld = 0;               // while a framework wait runs messages: no clicks, keys or closes
    TShiftState keyShift = 0;        // modifiers of the key message being handled
    // The tests' stand-in for what the system reports of the screen (scale
    // 0: none): windows take this scale and work area instead.
    double standInScale = 0.0;
    TRect standInWorkArea{};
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
// A key (WM_KEYDOWN or WM_SYSKEYDOWN, WM_KEYUP or WM_SYSKEYUP), with the
// modifiers held; the repeat bit (30) of `lParam` set for a key that was
// down already. A repeat or release of a key whose press did not reach this
// window (it went down in another window, or before this one had the
// keyboard) does nothing.
void WindowKey(TFormWindow& w, UINT msg, uint16_t virtualKey, intptr_t lParam, TShiftState shift);
// The system asks the window to close.
void WindowCloseRequest(TFormWindow& w);
// The system moved the window.
void WindowMoved(TFormWindow& w, int32_t left, int32_t top);
// A frame of the window is going to the screen (the tests' present handler).
void WindowPresenting(TFormWindow& w);
// The system made the window active (the one in the foreground, taking the
// keys), or it is no longer. Game controllers act on the active window.
void WindowActivated(TFormWindow& w, bool active);

// ---- game controllers: the backend reads, the core navigates ---------------
// The buttons of a controller a backend reports (TPadState::buttons): the
// D-pad, A (the lower face button) and B (the right one).
constexpr uint32_t kPadUp = 1u << 0;
constexpr uint32_t kPadDown = 1u << 1;
constexpr uint32_t kPadLeft = 1u << 2;
constexpr uint32_t kPadRight = 1u << 3;
constexpr uint32_t kPadSouth = 1u << 4;  // A
constexpr uint32_t kPadEast = 1u << 5;   // B

// One connected controller as the system reports it now.
struct TPadState {
    uint32_t id = 0;       // the same for as long as the controller stays connected
    uint32_t buttons = 0;  // kPad* held
    int16_t stickX = 0;    // the left stick, -32768 (left) .. 32767 (right)
    int16_t stickY = 0;    // -32768 (up) .. 32767 (down)
};

// The core's part (Pads.cpp): when the controllers are read, and what they do
// (the same key messages the keyboard brings). Called by the core itself.
void PadsScheduleChanged();  // a window became active or not, or a first frame was shown
void PadsEnded();            // the application is going: the controllers are closed

// The system's scale factor for the window changed (Windows: WM_DPICHANGED,
// moved to another monitor): the window is scaled again (TARNIS_SCALE still
// wins); with `suggestedDeviceRect` (the system's rectangle, device pixels)
// it first moves to that rectangle's top-left corner, so that its size is
// fitted to the work area of the screen it is on now.
void WindowScaleChanged(TFormWindow& w, double scale, const TRect* suggestedDeviceRect);

// ---- the scale rules (platform/Scale.cpp) ----------------------------------

// TARNIS_SCALE's value: a plain decimal number, clamped (ClampScale); 0 when
// absent or no number (the system's factor then holds).
double ScaleSetting(const char* text);
// GDK_SCALE's value: a whole number from 1 to 8; 0 otherwise.
double GdkScaleSetting(const char* text);
// The scale a window of `width` x `height` skin pixels takes at `scale` on a
// work area of `areaWidth` x `areaHeight` device pixels: `scale`, or less so
// that it fits (never more); `scale` when the area is unknown (not positive).
double FitScale(double scale, int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight);
// The device size of `skin` pixels at `scale` (at least 1 for a positive size).
int32_t DeviceSize(int32_t skin, double scale);

// The window of the list behind a pointer that may be stale, or null.
bool WindowAlive(const TFormWindow* w);

}  // namespace tarnis
