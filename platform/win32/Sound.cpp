// Wave sounds on Windows: PlaySoundA from memory.
//
// The system trusts the RIFF sizes of the image it is given. It is handed a
// private copy whose RIFF and data sizes are cut to the bytes the caller's
// buffer holds, so a hostile wave file never makes it read past the buffer.
// The copy lives until another sound replaces it or every sound is stopped.
//
// Until the program's first frame is on screen a sound is held back, and
// handed to the system on the message loop's next pass after that frame:
// the system's first sound loads its whole audio stack, which would
// otherwise compete with the window for the loader and the processor. The
// sound counts as playing from the moment it is asked for.
//
// Provides: PlaySoundMemory, PlaySoundA, SoundPlaying (and the sound hooks of
// the testing header, HandedSoundImage among them).
#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <vector>

#include "platform/Sound.h"
#include "platform/Testing.h"
#include "platform/internal/WaveFormat.h"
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
    std::vector<PlatformTesting::TPlayedSound> played;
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

ULONGLONG DurationMs(const TWaveInfo& wave)
{
    uint64_t bytesPerSecond = static_cast<uint64_t>(wave.blockAlign) * wave.sampleRate;
    if (wave.formatTag == WAVE_FORMAT_PCM || wave.formatTag == WAVE_FORMAT_IEEE_FLOAT)
        bytesPerSecond = static_cast<uint64_t>(wave.channels) * (wave.bitsPerSample / 8) * wave.sampleRate;
    if (bytesPerSecond == 0) return 0;
    return static_cast<ULONGLONG>(static_cast<uint64_t>(wave.dataSize) * 1000 / bytesPerSecond);
}

void StopAll()
{
    TSounds& sounds = Sounds();
    if (!sounds.held) SystemPlaySoundA(nullptr, nullptr, 0);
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
    if (!SystemPlaySoundA(reinterpret_cast<LPCSTR>(sounds.playing.data()), nullptr, sounds.heldFlags)) {
        sounds.playing.clear();
        sounds.endsAt = 0;
        sounds.looping = false;
        return;
    }
    TWaveInfo wave;
    if (ParseWave(sounds.playing.data(), sounds.playing.size(), wave))
        sounds.endsAt = ::GetTickCount64() + DurationMs(wave);
}

}  // namespace Win32Backend

bool Playing()
{
    const TSounds& sounds = Sounds();
    if (sounds.playing.empty()) return false;
    return sounds.looping || ::GetTickCount64() < sounds.endsAt;
}

bool PlaySoundMemory(const void* sound, size_t size, DWORD flags)
{
    if (!sound || (flags & SND_PURGE)) {
        StopAll();
        return true;
    }
    if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) return false;
    const auto* image = static_cast<const uint8_t*>(sound);
    TWaveInfo wave;
    if (!ParseWave(image, size, wave)) return false;
    if ((flags & SND_NOSTOP) && Playing()) return false;

    std::vector<uint8_t> copy;
    if (!ClampedCopy(image, wave, copy)) return false;
    DWORD system = SND_MEMORY | SND_NODEFAULT;
    if (flags & SND_ASYNC) system |= SND_ASYNC;
    if (flags & SND_LOOP) system |= SND_LOOP;
    if (flags & SND_NOSTOP) system |= SND_NOSTOP;
    TSounds& sounds = Sounds();
    // Without a window on the screen (tests), nothing waits for a frame.
    const bool hold = (flags & SND_ASYNC) && !sounds.framePresented && !S().headless;
    if (hold) {
        // Whatever was held before is replaced, as the system would stop it.
        sounds.held = true;
        sounds.heldFlags = system;
    } else {
        if (!SystemPlaySoundA(reinterpret_cast<LPCSTR>(copy.data()), nullptr, system)) return false;
        sounds.held = false;
    }

    // The system has stopped the sound before, so its image may go.
    sounds.playing.swap(copy);
    sounds.looping = (flags & SND_LOOP) != 0;
    sounds.endsAt = ::GetTickCount64() + DurationMs(wave);
    if (!(flags & SND_ASYNC)) sounds.endsAt = 0;
    sounds.played.push_back({sound, size, flags});
    return true;
}

bool PlaySoundA(const char* sound, void* module, DWORD flags)
{
    if (!sound) {
        StopAll();
        return true;
    }
    (void)module;
    (void)flags;
    // Images need their size to be read safely: PlaySoundMemory plays them.
    return false;
}

namespace PlatformTesting {

bool SoundPlaying() { return Playing(); }

std::span<const uint8_t> HandedSoundImage() { return Sounds().playing; }

std::vector<TPlayedSound> PlayedSounds() { return Sounds().played; }

void ClearPlayedSounds() { Sounds().played.clear(); }

bool WaitSoundsDone(uint32_t timeoutMs)
{
    const ULONGLONG until = ::GetTickCount64() + timeoutMs;
    while (Playing() && ::GetTickCount64() < until) ::Sleep(2);
    return !Playing();
}

}  // namespace PlatformTesting

}  // namespace tarnis
