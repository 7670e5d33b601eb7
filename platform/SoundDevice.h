#pragma once
// Framework-private: the sound device behind PlaySoundMemory.

// Stops every sound and closes the audio device, so that all it played has
// reached its output; the next sound opens the device again (and tries again
// when there was none before).
void CloseSoundDevice();
