#pragma once
// Framework-private state of the SDL window layer: the windows behind forms,
// the framework's own message queue and the key table.
#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "platform/internal/Backend.h"

namespace tarnis {

// The system window behind a form and everything the framework keeps for it.
struct TFormWindow {
    explicit TFormWindow(TForm* owner);
    ~TFormWindow();
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;

    TForm* form;
    SDL_Window* window = nullptr;  // null when no video is available
    uint32_t windowId = 0;

    // The form's picture, 0x00RRGGBB, the form's client size, `fbPitch`
    // pixels from one row to the next; made (in the form's colour) when it is
    // first painted, shown or read. It is painted straight into the window's
    // surface when that has this format and size, so the picture is held
    // once; else (no window, another screen format, a size the window
    // manager imposed) into a framebuffer of our own, copied to the surface
    // when presented.
    uint32_t* fb = nullptr;
    int32_t fbPitch = 0;
    int32_t fbWidth = 0;
    int32_t fbHeight = 0;
    SDL_Surface* surface = nullptr;  // the window surface `fb` lies in, or null
    std::vector<uint32_t> pixels;    // our own framebuffer, when `fb` is not in the surface

    // Update area: the exact rectangles added since the last paint.
    std::vector<TRect> update;

    // Mouse state as the system would see it for this window.
    bool pointerInside = false;
    bool leaveArmed = false;   // _TrackMouseEvent asked for one WM_MOUSELEAVE
    bool leavePosted = false;  // ... and it is in the queue
    bool painting = false;
    bool exposed = false;  // the system lost the window's pixels while a paint was pending

    // Operations that need the form's private fields.
    // Makes `fb` point at the picture; false when there is none (no memory).
    bool MakePixels();
    void ResizeFramebuffer(int32_t width, int32_t height);
    // SDL gave up the window's surface (its size changed).
    void SurfaceLost();
    void ApplySize();
    void Centre();
    void AddUpdate(const TRect& rect);
    void Paint();
    void Present(const std::vector<TRect>& rects);
    void PresentAll();
    void MaybeDeliverLeave();
    void ReleaseCapture();
    void SetLeftTop(int32_t left, int32_t top);
    void Moved(int32_t left, int32_t top);  // the system moved the window
    void FormDestroyed();
};

namespace SdlBackend {

struct TPostedMessage {
    TForm* form;
    TMessage message;
};

struct TSdlState {
    bool videoTried = false;
    bool videoReady = false;
    bool headless = false;
    bool terminateRequested = false;
    std::string exeName;  // override from the tests
    PlatformTesting::MessageBoxHandler messageBoxHandler;
    PlatformTesting::PresentHandler presentHandler;
    std::vector<TFormWindow*> windows;
    std::deque<TPostedMessage> posted;
    TFormWindow* capture = nullptr;  // the window holding the mouse capture
    TFormWindow* modal = nullptr;    // while a message box runs: the only window taking input
    TShiftState keyShift = 0;        // modifiers of the key message being handled
};

TSdlState& S();

// Starts SDL video and events once (false when no display can be opened).
bool EnsureVideo();
// Drops the X errors SDL's late wake-ups cause at shutdown (X11 only).
void InstallXErrorFilter();
TFormWindow* WindowById(uint32_t id);

// Runs every message pending now, once: SDL events, due timers, the
// framework's queued messages, then paints.
void ProcessAll();
// Dispatches one SDL event to the form it belongs to.
void DispatchEvent(const SDL_Event& event);
// Delivers the framework's queued messages.
void DeliverPosted();
// Paints every visible form with a pending update area.
void PaintPending();
// True when something is queued for the application.
bool AnythingPending();
// Waits at most `timeoutMs` (-1: without end) for an event and dispatches it.
void WaitAndDispatch(int32_t timeoutMs);
// How long the loop may sleep: until the next timer, or until the idle audio
// device is due to close; -1 when nothing is due.
int32_t NextWakeDelay();

// Windows virtual key for an SDL key (0 when there is none), and back.
uint16_t VirtualKey(SDL_Keycode key);
SDL_Keycode SdlKey(uint16_t virtualKey);

// Shows the message box of the framework's own and waits for its answer in a
// nested message loop. False, with nothing shown, when there is no display.
bool RunMessageDialog(const std::string& text, const std::string& caption, UINT charSet);

// Sets the window's title (UTF-8) as SDL does, and the window manager's
// names of it right whatever the locale (sdl/WindowTitle.cpp).
void SetWindowTitle(SDL_Window* window, const std::string& utf8);

}  // namespace SdlBackend

}  // namespace tarnis
