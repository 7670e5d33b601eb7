// Windows backend: sounds handed to the system (PlaySoundA from memory).
// Provides: the backend's part of internal/SoundDevice.h; FramePresented and
// StartHeldSound (win32/Win32Forms.h); HandedSoundImage (Testing.h). The
// front (purge, loop, "no stop", the record) is the core's, platform/Sound.cpp.
//
// Every image whose sizes are sound is handed over, whatever its format: the
// system decides what it plays, through its own codecs. It trusts the RIFF
// sizes of the image it is given, so it is handed a private copy whose RIFF
// and data sizes are cut to the bytes the caller's buffer holds: a hostile
// wave file never makes it read past the buffer.
// The copy lives until another sound replaces it or every sound is stopped.
//
// Until the program's first frame is on screen a sound is held back, and
// handed to the system on the message loop's next pass after that frame:
// the system's first sound loads its whole audio stack, which would
// otherwise compete with the window for the loader and the processor. The
// sound counts as playing from the moment it is asked for.
#include <windows.h>
#include <mmsystem.h>

#include <vector>

#include "platform/Sound.h"
#include "platform/Testing.h"
#include "platform/formats/internal/WaveFormat.h"
#include "platform/internal/SoundDevice.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/Win32Forms.h"

namespace tarnis {

using namespace Win32Backend;

namespace {

struct TSounds {
    std::vector<uint8_t> playing;  // the image the system is playing, or empty
    ULONGLONG endsAt = 0;          // when it ends, in GetTickCount64 time
    bool looping = false;
    bool held = false;        // `playing` waits for the first frame
    DWORD heldFlags = 0;      // ... with these flags for the system
    bool framePresented = false;
};

TSounds& Sounds()
{
    static TSounds sounds;
    return sounds;
}

void PutU32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// The image up to the end of its samples, with its sizes made true.
bool ClampedCopy(const uint8_t* image, const TWaveInfo& wave, std::vector<uint8_t>& copy)
{
    const size_t dataOffset = static_cast<size_t>(wave.data - image);
    if (dataOffset < 20) return false;
    const size_t total = dataOffset + wave.dataSize;
    if (total > UINT32_MAX) return false;
    copy.assign(image, image + total);
    PutU32(copy.data() + 4, static_cast<uint32_t>(total - 8));
    PutU32(copy.data() + dataOffset - 4, static_cast<uint32_t>(wave.dataSize));
    return true;
}

// The system's call, the one place it is made.
bool SystemPlaySound(const uint8_t* image, DWORD flags)
{
    return SystemPlaySoundA(reinterpret_cast<LPCSTR>(image), nullptr, flags) != FALSE;
}

void StopAll()
{
    TSounds& sounds = Sounds();
    if (!sounds.held) SystemPlaySound(nullptr, 0);
    sounds.playing.clear();
    sounds.endsAt = 0;
    sounds.looping = false;
    sounds.held = false;
}

}  // namespace

namespace Win32Backend {

void FramePresented()
{
    TSounds& sounds = Sounds();
    if (sounds.framePresented) return;
    sounds.framePresented = true;
    if (!sounds.held) return;
    const ::HWND window = MessageWindow();
    if (!window || !::PostMessageA(window, kStartHeldSound, 0, 0)) StartHeldSound();
}

void StartHeldSound()
{
    TSounds& sounds = Sounds();
    if (!sounds.held) return;  // stopped or replaced meanwhile
    sounds.held = false;
    if (!SystemPlaySound(sounds.playing.data(), sounds.heldFlags)) {
        sounds.playing.clear();
        sounds.endsAt = 0;
        sounds.looping = false;
        return;
    }
    TWaveInfo wave;
    if (ParseWave(sounds.playing.data(), sounds.playing.size(), wave))
        sounds.endsAt = ::GetTickCount64() + WaveDurationMs(wave);
}

}  // namespace Win32Backend

bool CallWhenSoundReady(std::function<void()>)
{
    return false;  // a sound asked for before the first frame is held for it (FramePresented)
}

bool SoundOutputAvailable() { return true; }  // the system decides

bool BackendPlaysFormat(const TWaveInfo&, const char** reason)
{
    if (reason) *reason = nullptr;
    return true;
}

bool BackendSoundPlaying()
{
    const TSounds& sounds = Sounds();
    if (sounds.playing.empty()) return false;
    return sounds.looping || ::GetTickCount64() < sounds.endsAt;
}

bool BackendStartSound(const uint8_t* image, const TWaveInfo& wave, DWORD flags)
{
    std::vector<uint8_t> copy;
    if (!ClampedCopy(image, wave, copy)) return false;
    const DWORD system = SND_MEMORY | SND_NODEFAULT | flags;
    TSounds& sounds = Sounds();
    // Without a window on the screen (tests), nothing waits for a frame.
    const bool hold = (flags & SND_ASYNC) && !sounds.framePresented && !WindowLayer().headless;
    if (hold) {
        // Whatever was held before is replaced, as the system would stop it.
        sounds.held = true;
        sounds.heldFlags = system;
    } else {
        if (!SystemPlaySound(copy.data(), system)) return false;
        sounds.held = false;
    }

    // The system has stopped the sound before, so its image may go.
    sounds.playing.swap(copy);
    sounds.looping = (flags & SND_LOOP) != 0;
    sounds.endsAt = (flags & SND_ASYNC) ? ::GetTickCount64() + WaveDurationMs(wave) : 0;
    return true;
}

void BackendStopSounds() { StopAll(); }

namespace PlatformTesting {

std::span<const uint8_t> HandedSoundImage() { return Sounds().playing; }

}  // namespace PlatformTesting

}  // namespace tarnis
