#pragma once
#include <cstdint>

namespace tarnis {
// Framework-private: the sound device behind PlaySoundMemory.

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

// For the message loop: closes the device (as CloseSoundDevice) once nothing
// has played for a while, so that an idle program has no audio thread.
// SoundDeviceIdleDelay is how long until that is due: 0 now, -1 never (the
// device is closed).
void CloseSoundDeviceWhenIdle();
int32_t SoundDeviceIdleDelay();

}  // namespace tarnis
