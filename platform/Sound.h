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
// alive and unmoved while it may still be playing. With no audio device:
// silent, false.
bool PlaySoundMemory(const void* sound, size_t size, DWORD flags);

// Whether PlaySoundMemory can play the RIFF WAVE image at `sound` as far as
// its format goes (nothing plays). False with a short reason (a static text)
// when it can't.
bool SoundPlayable(const void* sound, size_t size, const char** reason = nullptr);

// The bytes the program's own wave decoder makes of the RIFF WAVE image at
// `sound`, as the Linux player takes them from the load budget while the
// sound plays; 0 when the decoder does not take the image. (Windows plays
// the image itself, outside the budget.)
uint64_t SoundDecodedBytes(const void* sound, size_t size);

// Runs `call` on this thread once the program's first frame is on the
// screen, for work the first picture need not wait for. False, and `call` is
// dropped, when that point has passed or none is kept (no window on a screen,
// or Windows, which holds a sound asked for earlier until its first frame
// itself): the caller does the work now.
bool CallAfterFirstFrame(std::function<void()> call);

// The system's call, for purging: PlaySoundA(nullptr, nullptr, SND_PURGE).
bool PlaySoundA(const char* sound, void* module, DWORD flags);

}  // namespace tarnis
