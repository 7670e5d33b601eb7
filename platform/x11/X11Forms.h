#pragma once
// Framework-private state of the X11 window layer: the display, the data of
// the windows behind forms, the shared-memory pictures; what every system
// has is the core's (internal/Window.h).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/Layers.h"

namespace tarnis {

namespace X11Backend {

// Our X window behind a form: the driver data of the core's record
// (internal/Window.h).
struct TX11Window : TNativeWindow {
    Window window = 0;
    std::string title;  // UTF-8, as set

    // The picture (the core's fb). On a screen of the canvas's own format
    // the canvas draws straight into an image the server reads: a shared
    // memory segment (MIT-SHM) where the server offers one, else an image of
    // ours sent through the connection. Else (no window, another format)
    // into pixels of our own, converted as they are sent.
    XImage* image = nullptr;           // the image fb lies in, or null
    XShmSegmentInfo shm{};             // its segment, when shared (shm.shmaddr set)
    std::vector<uint32_t> pixels;      // our own framebuffer, when there is no image of it
    int pendingCompletions = 0;        // shared puts the server may still be reading
    bool mapped = false;               // the server has shown it (MapNotify)
    bool exposed = false;              // the server lost pixels while a paint was pending
    std::vector<TRect> exposures;      // the exposed rectangles of one Expose run
    // The request that last put the whole window: an exposure the server
    // reported before it had processed that put is already repaired.
    unsigned long wholePutSerial = 0;
    bool reparented = false;           // a window manager holds it in a frame of its own
    // Where the core last placed the window (screen pixels): what the
    // window manager is asked for again, never the position it reported
    // back (which may be off by its frame).
    int32_t askedLeft = 0;
    int32_t askedTop = 0;
    // Whether where the window is, since it was last shown, was checked
    // against the position asked for.
    bool placeChecked = true;

    // Double-clicks: the last press of a button.
    unsigned lastButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    int clicks = 0;
};

inline TX11Window& X(TFormWindow& w) { return *static_cast<TX11Window*>(w.native); }

enum TAtom {
    aWmProtocols,
    aWmDeleteWindow,
    aNetWmPing,
    aMotifWmHints,
    aNetWmName,
    aUtf8String,
    aNetWmIcon,
    aNetWmPid,
    aNetWmWindowType,
    aNetWmWindowTypeNormal,
    aNetWmWindowTypeDialog,
    aNetWmState,
    aNetWmStateModal,
    aNetActiveWindow,
    aNetWorkarea,
    aNetCurrentDesktop,
    aAtomCount
};

// What only the X11 layer keeps (the rest is the core's, WindowLayer()).
struct TX11State {
    bool tried = false;
    Display* display = nullptr;  // null when closed, or lost
    bool lost = false;           // the connection to the server broke
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    bool canvasFormat = false;  // the screen's pixels are 0x00RRGGBB in 32 bits
    bool shm = false;           // MIT-SHM may be tried
    int shmCompletion = -1;     // the event type of a finished shared put
    bool detectableRepeat = false;
    int lastError = 0;  // the code of the last protocol error, 0 when none came
    Atom atoms[aAtomCount]{};
    GC gc = nullptr;
    // The keys held down now (by key code), for the repeat bit.
    bool keyDown[256]{};
    // The X resources of the screen (RESOURCE_MANAGER), for the scale.
    std::string resources;
};

TX11State& S();

// Opens the display once (false when no window can be shown).
bool EnsureDisplay();
// The live connection, or null (never opened, closed, or lost).
Display* Live();
TFormWindow* WindowOf(Window window);

// Dispatches one X event to the window it belongs to.
void DispatchEvent(XEvent& event);
// Copies rectangles of the picture to the screen.
void Present(TFormWindow& w, const std::vector<TRect>& rects);
void PresentAll(TFormWindow& w);
// Waits until the server has read the window's shared image, before the
// canvas draws into it again or it goes.
void WaitForCompletion(TFormWindow& w);

// Windows virtual key for an X keysym (0 when there is none), and back.
uint16_t VirtualKey(KeySym keysym);
KeySym KeysymOf(uint16_t virtualKey);

// The program's icon as _NET_WM_ICON wants it: for each size, the width,
// the height, then its pixels as 0xAARRGGBB (one long each).
const std::vector<long>& IconProperty();

}  // namespace X11Backend

}  // namespace tarnis
