// The front of playing a sound, the same on every system: stopping, the
// rules of looping and "no stop", reading the image, and the record of what
// was started. The backend (internal/SoundDevice.h) only hands a checked
// image to the system or to its audio device.
#include "platform/Sound.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/Testing.h"
#include "platform/formats/internal/WaveDecoder.h"
#include "platform/formats/internal/WaveFormat.h"
#include "platform/internal/SoundDevice.h"

namespace tarnis {

namespace {

std::vector<PlatformTesting::TPlayedSound>& Played()
{
    static std::vector<PlatformTesting::TPlayedSound> played;
    return played;
}

// Waits until nothing plays, at most `timeoutMs`.
void WaitUntilSilent(uint64_t timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (BackendSoundPlaying() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

bool PlaySoundMemory(const void* sound, size_t size, DWORD flags)
{
    if (!sound || (flags & SND_PURGE)) {
        BackendStopSounds();
        return true;
    }
    // Looping needs the asynchronous form, as the system's call demands.
    if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) return false;
    const auto* image = static_cast<const uint8_t*>(sound);
    TWaveInfo wave;
    if (!ParseWave(image, size, wave) || !BackendPlaysFormat(wave, nullptr)) return false;
    if ((flags & SND_NOSTOP) && BackendSoundPlaying()) return false;
    if (!BackendStartSound(image, wave, flags & (SND_ASYNC | SND_LOOP | SND_NOSTOP))) return false;
    Played().push_back({sound, size, flags});
    // A sound played synchronously has ended when the call returns (bounded,
    // should the device stall).
    if (!(flags & SND_ASYNC)) WaitUntilSilent(WaveDurationMs(wave) + 2000);
    return true;
}

bool SoundPlayable(const void* sound, size_t size, const char** reason)
{
    TWaveInfo wave;
    return ParseWave(static_cast<const uint8_t*>(sound), size, wave, reason) && BackendPlaysFormat(wave, reason);
}

uint64_t SoundDecodedBytes(const void* sound, size_t size)
{
    TWaveInfo wave;
    if (!ParseWave(static_cast<const uint8_t*>(sound), size, wave) || !WaveDecodable(wave)) return 0;
    TDecodedWave asTheyAre;
    if (WaveSamplesAsDecoded(wave, asTheyAre)) return 0;
    return DecodedWaveBytes(wave);
}

bool PlaySoundA(const char* sound, void* module, DWORD flags)
{
    (void)module;
    (void)flags;
    if (!sound) {
        BackendStopSounds();
        return true;
    }
    // A memory image without its size cannot be read safely: PlaySoundMemory
    // plays images; names of files and aliases are not supported.
    return false;
}

namespace PlatformTesting {

std::vector<TPlayedSound> PlayedSounds() { return Played(); }

void ClearPlayedSounds() { Played().clear(); }

bool SoundPlaying() { return BackendSoundPlaying(); }

bool WaitSoundsDone(uint32_t timeoutMs)
{
    WaitUntilSilent(timeoutMs);
    return !BackendSoundPlaying();
}

}  // namespace PlatformTesting

}  // namespace tarnis
