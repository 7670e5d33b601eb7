#pragma once
// Framework-private: the seam between the core's sound front
// (platform/Sound.cpp: purge, loop, parse, "no stop" and the record of what
// played, for every backend) and a backend, which hands a checked image to
// the system or to its audio device.
#include <cstdint>

#include "platform/Types.h"
#include "platform/formats/internal/WaveFormat.h"

namespace tarnis {

// ---- the backend provides -------------------------------------------------

// Whether the backend can play a sound of this format; false with a short
// reason (a static text) when it can't. Windows: every format (the system
// decides); Linux: what the core's decoder takes.
bool BackendPlaysFormat(const TWaveInfo& wave, const char** reason);
// Starts the image `wave` was read from (`image`, checked: the format is one
// it plays, SND_LOOP only with SND_ASYNC) in place of the sound playing; with
// SND_NOSTOP it yields to one that plays (false). `flags` holds SND_ASYNC,
// SND_LOOP and SND_NOSTOP. False when nothing could be started. The caller
// keeps the image while the sound may play, until it is replaced or stopped
// (the Linux backend plays PCM's samples from it; Windows hands the system a
// copy).
bool BackendStartSound(const uint8_t* image, const TWaveInfo& wave, DWORD flags);
// Stops every sound.
void BackendStopSounds();
// True while a sound started by this program plays.
bool BackendSoundPlaying();

// ---- the Linux backend's device ---------------------------------------------

// Stops every sound and closes the audio device, so that all it played has
// reached its output; the next sound opens the device again (and tries again
// when there was none before).
void CloseSoundDevice();

// Starts opening the audio device on a helper thread, so that the first sound
// finds it ready; every sound function waits for the helper before it acts.
// Does nothing once the device has been opened or tried.
void StartSoundDevice();
// Waits until the device started early is open, or known to be missing.
void SettleSoundDevice();

// For the message loop: runs what waits for the device (CallWhenSoundReady)
// once the helper has opened it or found none, and closes the device (as
// CloseSoundDevice) once nothing has played for a while, so that an idle
// program has no audio thread. SoundDeviceIdleDelay is how long until either
// is due: 0 now, -1 never (the device is closed, nothing waits).
void CloseSoundDeviceWhenIdle();
int32_t SoundDeviceIdleDelay();

}  // namespace tarnis
