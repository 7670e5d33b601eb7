#pragma once
// Hooks for headless tests: the same code paths run with no display; tests
// inject input, read back the framebuffer, answer message boxes and see what
// was played. Nothing here is used by the program itself; what another
// program embedding the framework uses too is in Embedding.h.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Embedding.h"
#include "platform/Forms.h"

namespace tarnis {

namespace PlatformTesting {

using PlatformEmbedding::MessageBoxHandler;
using PlatformEmbedding::FormScale;
using PlatformEmbedding::Pixel;
using PlatformEmbedding::SetFormScale;
using PlatformEmbedding::SetExeName;
using PlatformEmbedding::SetMessageBoxHandler;
using PlatformEmbedding::UseHeadless;

// Input, queued as the system would deliver it (coordinates in client pixels;
// outside the window is allowed while the mouse is captured).
void MouseMove(TForm* form, int32_t x, int32_t y);
void MouseDown(TForm* form, TMouseButton button, int32_t x, int32_t y, bool doubleClick = false);
void MouseUp(TForm* form, TMouseButton button, int32_t x, int32_t y);
void MouseLeave(TForm* form);  // the pointer left the window
void KeyDown(TForm* form, uint16_t key, TShiftState shift = 0);
void KeyUp(TForm* form, uint16_t key, TShiftState shift = 0);
void CloseRequest(TForm* form);  // the window manager asks the window to close

// What the form's window holds (and Pixel).
bool SavePng(TForm* form, const std::string& path);
// Rectangles added to the update area since the last paint (in order).
std::vector<TRect> PendingUpdate(TForm* form);
// Leave notifications requested and not yet delivered.
bool LeaveTracked(TForm* form);
// When set, called for every frame a form's window presents (the update area
// copied to the screen), with the framebuffer's size; Pixel reads what it held.
using PresentHandler = std::function<void(TForm* form, int32_t width, int32_t height)>;
void SetPresentHandler(PresentHandler handler);
// The title of the form's window as the system shows it (UTF-8).
std::string WindowTitle(TForm* form);
// The bounds of the screen the form's window is on (empty when unknown).
TRect ScreenBounds(TForm* form);
// Stands in for what the system reports of the screen, for the windows
// sized from now on: its scale factor and work area (device pixels; empty:
// unknown). Scale 0 ends the stand-in.
void SetDisplayStandIn(double scale, const TRect& workArea);

// How many bitmap files were opened to be read since the program started.
uint64_t BitmapFilesOpened();

// Sounds started, in order (a sound that yielded to another is not listed).
struct TPlayedSound {
    const void* data;
    size_t size;
    uint32_t flags;
};
std::vector<TPlayedSound> PlayedSounds();
void ClearPlayedSounds();
// True while the audio device is open and running; it is paused whenever
// nothing plays.
bool SoundDeviceRunning();
// True while the audio device is open (or was tried and found missing); the
// message loop closes it once nothing has played for a while.
bool SoundDeviceOpen();
// How long the device stays open after the last sound (10 s unless a test sets it).
void SetSoundIdleDelay(uint32_t milliseconds);
// Waits until no sound plays, bounded by `timeoutMs`; true when it finished.
bool WaitSoundsDone(uint32_t timeoutMs);
// True while a sound started by this program is playing.
bool SoundPlaying();

#ifndef _WIN32
// While set, the test stands in for the audio device's readiness: what is
// asked to wait for it (CallWhenSoundReady) is kept, with or without a window
// on a screen and whatever the device does, until RunSoundReadyCalls runs it.
void KeepSoundReadyCalls(bool keep);
void RunSoundReadyCalls();
#endif

#ifdef _WIN32
// The Windows backend's mends of the system's faults (there is nothing like
// them on Linux).
// The wave image the system was last handed to play: the backend's own copy
// of the caller's, with its RIFF and data sizes cut to what the caller's
// buffer holds. Empty when every sound was stopped; valid until the next
// sound or stop.
std::span<const uint8_t> HandedSoundImage();
// Makes the next process start fail as the system does for a program whose
// manifest asks for administrator rights (ERROR_ELEVATION_REQUIRED), so the
// start takes the shell's way, which asks the user for consent.
void FailNextProcessStartWithElevationRequired();
#endif

// How many text masks have been rendered so far (a repaint renders none).
uint64_t TextRenderCount();
// The font file a UTF-8 text is drawn with (fallbacks included).
std::string TextFontFile(const TFontRequest& font, const std::string& utf8);

// The core's clock (timers, the controllers' repeat), held still from now
// on; moved on only by AdvanceClock until it is let go again (it never goes
// back). RunUntil's bound still runs on the real clock.
void FreezeClock();
void AdvanceClock(uint32_t milliseconds);
void ThawClock();

// Game controllers as the system reports them (SDL's virtual joystick on
// Linux, a stand-in for XInputGetState on Windows). AttachPad plugs one in
// (its number, -1 when none can be made; the system's controller support
// must be open, PadsOpen); SetPad gives it what it holds (the kPad* buttons
// of internal/Window.h, the left stick with +y down), seen at the next read.
bool PadsOpen();
// How many times the core has read the controllers.
uint64_t PadReads();
int32_t AttachPad();
void SetPad(int32_t pad, uint32_t buttons, int16_t stickX = 0, int16_t stickY = 0);
void DetachPad(int32_t pad);

// Returns once the background work PrepareProgramEnvironment started has
// ended (bounded).
void WaitProgramEnvironment();

// Runs the application's messages until `done` returns true or `timeoutMs`
// passes; true when `done` became true.
bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs);

}  // namespace PlatformTesting

}  // namespace tarnis
