#pragma once
// Framework-private: the seam between the OS-free core (the files directly in
// platform/) and a backend (platform/posix/ + platform/sdl/ on Linux,
// platform/win32/ on Windows).
//
// A backend defines everything listed under "the backend provides"; the core
// defines what is listed under "the core provides", once for every backend.
// The banner of each backend file lists the part of the checklist it holds.
#include <cstdint>
#include <vector>

#include "platform/Forms.h"

namespace tarnis {

// ---- the backend provides -------------------------------------------------
//
// Besides the functions below, a backend defines these members and functions
// of the public headers (each in the file its banner names):
//   forms:     TForm's constructor and destructor, SetCaption, Show, Hide,
//              Update, CentreOnScreen; _TrackMouseEvent; the window behind a form
//              (TFormWindow: events in, framebuffer presented, mouse capture,
//              leave tracking)
//   application: TApplication's constructor, destructor, Initialize,
//              Terminate, ShowException, ExeName;
//              ShowMessage; RegisterWindowMessageA
//   text:      PrepareFont, OpenRasterFont, RasterLineHeight, RasterizeText,
//              ShownGlyphs, RasterFaceName, SystemAnsiCodePage,
//              CodePageToUtf8, RetitleWindows (internal/TextRaster.h; the
//              core's text front, Text.cpp and CodePage.cpp, does the rest)
//   sound:     the backend part of internal/SoundDevice.h (the front,
//              PlaySoundMemory and PlaySoundA, is the core's: Sound.cpp)
//   files:     Files.h but for the path helpers; StreamIO.h
//   profile:   GetPrivateProfileIntA (IniFiles.h)
//   kernel:    Kernel.h (named mutex, processes, waits), Registry.h,
//              GetFileVersionInfoSizeA / GetFileVersionInfoA (Version.h)
//   testing:   Testing.h

// Milliseconds on a clock that never goes back (timers are due on it).
uint64_t PlatformTicks();

// The Shift and Ctrl state of the key message being handled (Alt comes with
// the message itself).
TShiftState KeyMessageShift();

// The form's client size changed (already within bounds): its window and
// framebuffer follow, and the whole client area is to be painted.
void WindowSizeChanged(TForm* form);
// Adds a rectangle of the client area to the form's update area.
void AddUpdateArea(TForm* form, const TRect& rect);

// Runs every message pending now, once. True when a request to end the
// application was among them (it is taken out of the queue).
bool ProcessPendingMessages();
// Sleeps until a message, input or a timer is due.
void WaitForMessages();

// ---- the core provides ----------------------------------------------------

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
