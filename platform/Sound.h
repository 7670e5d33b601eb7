#pragma once
// Playing wave sounds from memory.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Types.h"

namespace tarnis {

#ifndef SND_ASYNC  // <windows.h> defines these as macros, with the same values
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_MEMORY = 0x0004;
constexpr DWORD SND_LOOP = 0x0008;
constexpr DWORD SND_NOSTOP = 0x0010;
constexpr DWORD SND_PURGE = 0x0040;
#endif

// Plays the RIFF WAVE image at `sound`, reading at most `size` bytes of it
// whatever its RIFF sizes claim (SND_MEMORY | SND_ASYNC). One sound plays at a
// time: without SND_NOSTOP it replaces the one playing; with it, it yields
// (returns false) while another plays. SND_PURGE with a null sound stops
// every sound. Nothing else plays on an error. The caller keeps the image
// alive and unmoved while it may still be playing (until it is replaced or
// purged): the Linux player reads PCM's samples from it as it plays. With no audio device:
// silent, false.
bool PlaySoundMemory(const void* sound, size_t size, DWORD flags);

// Whether PlaySoundMemory can play the RIFF WAVE image at `sound` as far as
// its format goes (nothing plays). False with a short reason (a static text)
// when it can't.
bool SoundPlayable(const void* sound, size_t size, const char** reason = nullptr);

// The bytes the Linux player takes from the load budget, beyond the image,
// while the RIFF WAVE image at `sound` plays: the samples the program's own
// wave decoder makes of it; 0 for PCM of 8, 16 and 32 bits, played from the
// image itself, and when the decoder does not take the image. (Windows plays
// the image itself, outside the budget.)
uint64_t SoundDecodedBytes(const void* sound, size_t size);

// Runs `call` on this thread once a sound started then can be heard: where
// the audio device is opened after the program's first frame (Linux), once
// that frame is on the screen and the device is open, or known to be missing
// (see SoundOutputAvailable). For work the first picture need not wait for,
// such as reading a sound file. False, and `call` is dropped, where no such
// point is kept (the device is open, or closed, now; no window on a screen;
// Windows, which holds a sound asked for before its first frame itself): the
// caller does the work now.
bool CallWhenSoundReady(std::function<void()> call);

// Whether a sound started now could be heard: false where the program has no
// audio output (Linux: SDL cannot be loaded, or no device opens), so that
// nothing need be read for it. Where the device is closed it is opened, as
// the next sound would open it (so a device missing before is tried again);
// while it is being opened after the first frame, true (a sound started then
// is kept for it). Windows: true (the system decides).
bool SoundOutputAvailable();

// The system's call, for purging: PlaySoundA(nullptr, nullptr, SND_PURGE).
bool PlaySoundA(const char* sound, void* module, DWORD flags);

}  // namespace tarnis
