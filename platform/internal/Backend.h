#pragma once
// Framework-private: the seam between the OS-free core (the files directly in
// platform/) and a backend (platform/posix/, platform/linux/ and a window
// layer, platform/x11/ or platform/sdl/, chosen at run time, on Linux;
// platform/win32/ on Windows).
//
// A backend defines everything listed under "the backend provides"; the core
// defines what is listed under "the core provides", once for every backend.
// The banner of each backend file lists the part of the checklist it holds.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/internal/Window.h"

namespace tarnis {

// ---- the backend provides -------------------------------------------------
//
// Besides the functions below, a backend defines these members and functions
// of the public headers (each in the file its banner names):
//   application: TApplication::ExeName (the program's own path when none
//              was set); RegisterWindowMessageA (the system's numbers, or
//              the core's ProcessMessageNumber)
//   text:      PrepareFont, OpenRasterFont, RasterLineHeight, RasterizeText,
//              ShownGlyphs, RasterFaceName, SystemAnsiCodePage,
//              CodePageToUtf8 (internal/TextRaster.h; the core's text
//              front, Text.cpp and CodePage.cpp, does the rest)
//   sound:     the backend part of internal/SoundDevice.h (the front,
//              PlaySoundMemory and PlaySoundA, is the core's: Sound.cpp)
//   files:     Files.h but for the path helpers; StreamIO.h
//   profile:   GetPrivateProfileIntA (formats/IniFiles.h)
//   kernel:    Kernel.h (named mutex, processes, waits), Registry.h,
//              GetFileVersionInfoSizeA / GetFileVersionInfoA (formats/Version.h)
//   testing:   the input hooks of Testing.h (MouseMove, MouseDown, MouseUp,
//              MouseLeave, KeyDown, CloseRequest: the system's events, so
//              they take the program's own path), UseHeadless's system
//              part (NativeUseHeadless), WindowTitle; the sound and text hooks
//
// ---- the window: a backend translates, the core decides --------------------
//
// The backend defines struct TNativeWindow (its driver data: the system's
// handle, where the picture lives) and these calls on the core's record
// (internal/Window.h). It feeds what the system reports through the core's
// calls listed there (WindowMouseMove, WindowMouseButton, WindowKey,
// WindowCloseRequest, ...), and paints through TFormWindow::Paint.

// Sizes and positions here are device pixels (the window's picture is
// fbWidth x fbHeight); the mouse positions the backend reports are device
// pixels of the client area, mapped to the form's skin pixels by the core.
//
// Makes the backend's data for `w` (never null) and, when it can, the system
// window: hidden, without frame, at the form's position and its device size
// (fbWidth x fbHeight, at least 1 x 1); reports where the system put it with WindowMoved. Without a system
// window every call below still works (the picture is still made), and
// shows nothing.
TNativeWindow* NativeCreateWindow(TFormWindow& w);
// Destroys the system window, frees the picture and the backend's data.
void NativeDestroyWindow(TFormWindow& w);
// The caption (in the program's code page, TextCharSet).
void NativeSetTitle(TFormWindow& w, const std::string& caption);
void NativeSetSize(TFormWindow& w, int32_t width, int32_t height);
void NativeMove(TFormWindow& w, int32_t left, int32_t top);
void NativeShow(TFormWindow& w);  // shown and brought to the front
void NativeHide(TFormWindow& w);
void NativeRaise(TFormWindow& w);
// The bounds of the screen the window is on; false when unknown.
bool NativeScreenBounds(TFormWindow& w, TRect& bounds);
// The work area of that screen (without the desktop's panels and task bars);
// false when unknown (the window is then never scaled down to fit).
bool NativeWorkArea(TFormWindow& w, TRect& area);
// The system's scale factor for the screen the window is on: its DPI / 96
// (Linux: Xft.dpi, else GDK_SCALE; Wayland: the display's scale); 1 when
// unknown. Asked as the window is made; a later change comes through
// WindowScaleChanged. TARNIS_SCALE, the bounds and the fit are the core's.
double NativeDisplayScale(TFormWindow& w);
// A rectangle of a visible window is to be painted (for a system that
// paints on its own message).
void NativeInvalidate(TFormWindow& w, const TRect& rect);
// Paints the window's update area (TFormWindow::Paint) and presents it now.
void NativePaintNow(TFormWindow& w);
// Points w.fb / w.fbPitch at a picture of w.fbWidth x w.fbHeight, made in
// the form's colour when new. False when none can be made.
bool NativeMakePixels(TFormWindow& w);
// Frees the picture (w.fb becomes null): its size is about to change.
void NativeDropPixels(TFormWindow& w);
// Captures the mouse for the window, or lets it go.
void NativeCapture(TFormWindow& w, bool on);
// Asks the system for one leave notice; false when the pointer is already
// known to be elsewhere.
bool NativeTrackLeave(TFormWindow& w);
// Posts a leave notice through the system's queue, to come back as
// WindowLeaveNotice; false when the system has no queue (the core keeps it).
bool NativePostLeave(TFormWindow& w);

// The keyboard focus of a visible window moved to its control `id` (-1: to
// none; TForm::AccessibleItems describes them): the system's screen reader
// is told. A system without one does nothing.
void NativeAccessibleFocus(TFormWindow& w, int32_t id);

// ---- game controllers: a backend reads, the core decides --------------------
//
// The core (Pads.cpp) reads the controllers on its own timer: first once a
// window is active and a first frame is on the screen (so the window never
// waits for them), then at most 60 times a second while one is connected and
// a window is active, every 2 s while none is, and not at all while no window
// of the program is active. It turns what they hold into key messages
// (internal/Window.h: TPadState). A backend only reads.

// Opens the system's controller support; false when it has none (the core
// then never asks again in this application).
bool NativePadsOpen();
// Every controller connected now, with what it holds (a newly plugged one
// found, an unplugged one let go).
void NativePadsRead(std::vector<TPadState>& pads);
// Closes what NativePadsOpen opened (the application is ending).
void NativePadsClose();

// ---- the application: the system's loop ------------------------------------

// Milliseconds on a clock that never goes back (the core's clock, CoreTicks,
// runs on it).
uint64_t PlatformTicks();
// Makes what the program needs before its first window; false when no
// window can be shown (the application then ends at once).
bool NativeInitialize();
// The application object is going: what the system started for it stops.
void NativeApplicationEnded();
// Dispatches every system event pending now, once; a request to end from
// the system sets WindowLayer().terminateRequested.
void NativePumpEvents();
// After every pass of the loop (timers re-armed, idle devices closed).
void NativeIdle();
// True when the system has events waiting.
bool NativeEventsPending();
// Sleeps at most `timeoutMs` (-1: until something arrives) for an event of
// the system; may dispatch what arrives.
void NativeWait(int32_t timeoutMs);
// From another thread: the NativeWait running now, or else the next one,
// returns at once. Called only while a RunMessagesUntil that is told of its
// end runs (the core's WakeMessagesWait), so the layer is up meanwhile.
void NativeWakeWait();
// Shows a modal message box (texts in the program's code page); false when
// none can be shown.
bool NativeMessageBox(const std::string& text, const std::string& caption, bool error);
// The system part of running headless (drivers without a screen).
void NativeUseHeadless(const std::string& audioFile);

// ---- the core provides ----------------------------------------------------
//
// Besides internal/Window.h:

// One pass of the loop: system events, due timers, the core's own queue,
// pending paints (a request to end stays pending).
void ProcessWindowMessages();
// True when anything waits for the application (the pending-messages hook).
bool WindowMessagesPending();
// Sleeps until an event of the system or the next timer, at most `limitMs`
// (-1: no limit).
void WaitForWindowMessages(int32_t limitMs);
// RegisterWindowMessageA for a system without its own table: one number
// per name (case-blind) for the life of the process, from 0xC000 up.
UINT ProcessMessageNumber(const std::string& name);

// The core's clock (timers are due on it, controllers repeat on it):
// PlatformTicks, unless a test holds the clock (Testing.h: FreezeClock).
uint64_t CoreTicks();
// Runs every due timer once.
void RunDueTimers();
// Milliseconds until the next timer is due (-1: none).
int32_t NextTimerDelay();

// Paints the form (WM_PAINT) into `pixels` (0x00RRGGBB, `pitch` pixels per
// row), limited to `clip`: its canvas draws there for the length of the paint
// only. Without pixels the form still paints, and its drawing goes nowhere.
void PaintFormInto(TForm* form, uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                   std::vector<TRect> clip);

// The state of a mouse message's WParam as TShiftState.
TShiftState MouseShift(uintptr_t keys);

}  // namespace tarnis
