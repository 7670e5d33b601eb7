// Linux backend: sounds played through SDL audio.
// Provides: the backend's part of internal/SoundDevice.h (the device's life
// and the start of a checked image); SoundDeviceRunning, SoundDeviceOpen,
// SetSoundIdleDelay, KeepSoundReadyCalls, RunSoundReadyCalls (Testing.h);
// CallWhenSoundReady, SoundOutputAvailable (Sound.h). The front (purge,
// loop, "no stop", the record) is the core's, platform/Sound.cpp; the
// samples are read by the core's decoder (platform/formats/WaveDecoder.cpp).
//
// PCM of 8, 16 and 32 bits plays from the caller's image itself, which the
// caller keeps while the sound may play (PlaySoundMemory's rule): no copy of
// its samples is made. The other formats are decoded into a buffer of our own
// when the sound starts. Either way the audio callback converts the samples
// to the device's format a piece at a time, so that a long background sound
// starts at once. An application's device is opened
// on a helper thread once its first frame is on the screen
// (StartSdlServicesAfterFirstFrame, sdl/SdlServices.h), which loads SDL too
// when the window is not SDL's; a sound asked for before the device is open
// is kept for that helper, which starts it, so the first frame waits
// neither for SDL nor for the audio back ends to be tried.
// Once nothing has played for a while the message loop closes the device, so
// that an idle program has no audio thread waking it; the next sound opens it
// again. Without SDL (sdl/SdlApi.h) every sound is silent. What is to be
// read only for a device (the window's music: CallWhenSoundReady) waits for
// the helper, and is run by the message loop once it is done.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sdl/SdlApi.h"
#include "platform/sdl/SdlServices.h"

#include "platform/Limits.h"
#include "platform/Sound.h"
#include "platform/Testing.h"
#include "platform/formats/internal/WaveDecoder.h"
#include "platform/internal/Backend.h"
#include "platform/internal/SoundDevice.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"

namespace tarnis {

namespace {

struct TPlayback {
    // Whole frames in `format`: the caller's image, or `decoded`.
    const uint8_t* samples = nullptr;
    size_t size = 0;
    std::vector<uint8_t> decoded;  // the samples decoded here, when the image's own can't be played
    SDL_AudioFormat format = AUDIO_S16LSB;
    uint8_t channels = 0;
    int rate = 0;
    size_t position = 0;
    SDL_AudioStream* stream = nullptr;
    bool loop = false;
    bool flushed = false;
    uint64_t reserved = 0;  // taken from the load budget for `decoded`

    ~TPlayback()
    {
        if (stream) SDL_FreeAudioStream(stream);
        ReleaseLoadBytes(reserved);
    }
};

struct TAudio {
    bool tried = false;
    bool available = false;
    bool subsystem = false;  // SDL's audio subsystem is up, with or without a device
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec audioFormat{};
    std::unique_ptr<TPlayback> current;  // the callback's, under the device lock
    std::atomic<bool> playing{false};
    // When the device last fell silent (or was opened), in PlatformTicks (ms).
    std::atomic<uint64_t> quietSince{0};
    // The application has started and its device is to be opened by the
    // helper once the first frame is shown; the helper is not started yet.
    // (This and `helper` are the user-interface thread's.)
    bool awaited = false;
    // Opens the device after the first frame; everything here waits for it.
    std::thread helper;
    std::atomic<bool> openingDone{true};
    // A sound asked for while the device is awaited or being opened (a
    // click, a headless window's music): the helper starts it once
    // the device is open, so the first frame need not wait for SDL or the
    // audio back ends.
    std::mutex pendingLock;
    std::unique_ptr<TPlayback> pending;
    DWORD pendingFlags = 0;
    bool pendingClosed = true;  // the helper has taken what was handed to it
    // The name the sound server shows for the launcher (UTF-8): the main
    // window's caption, taken on the user-interface thread as the helper starts.
    std::string appName;
};

// Set by the first frame shown: an application started after it (a test's
// second one) has its device opened at once.
bool firstFrameShown = false;
// What waits for the device (CallWhenSoundReady), on the interface thread.
std::vector<std::function<void()>>& SoundReadyCalls()
{
    static auto* calls = new std::vector<std::function<void()>>;
    return *calls;
}
// A test stands in for the device's readiness: what waits for it is kept,
// whatever the device does, until the test runs it.
bool keepSoundReadyCalls = false;

void RunReadyCalls()
{
    std::vector<std::function<void()>> calls;
    calls.swap(SoundReadyCalls());
    for (const std::function<void()>& call : calls) call();
}

// How often the message loop looks whether the helper is done while
// something waits for the device (it cannot wake the loop itself).
constexpr int32_t kReadyLookMs = 5;


// Never freed: the audio thread may still run while the process ends.
TAudio& Audio()
{
    static TAudio* audio = new TAudio;
    return *audio;
}

// How long the device stays open after the last sound has ended: long enough
// that a player's clicks find it open (opening it again costs tens of
// milliseconds), short enough that an idle launcher soon has no audio thread.
std::atomic<uint32_t> idleCloseMs{10000};

void FallSilent()
{
    TAudio& audio = Audio();
    if (audio.playing.exchange(false)) audio.quietSince.store(PlatformTicks());
}

// The helper is on its way: the device is awaited or being opened.
bool InFlight()
{
    const TAudio& audio = Audio();
    return audio.awaited || (audio.helper.joinable() && !audio.openingDone.load());
}

void LaunchHelper();

// Input is fed to the converter this many frames at a time: SDL's resampler
// loses part of the tail at the final flush when it is given bigger pieces.
constexpr size_t kFeedFrames = 256;

void AudioCallback(void*, Uint8* out, int length)
{
    TAudio& audio = Audio();
    TPlayback* p = audio.current.get();
    int filled = 0;
    bool finished = false;
    while (p && filled < length) {
        const int got = SDL_AudioStreamGet(p->stream, out + filled, length - filled);
        if (got < 0) {
            finished = true;
            break;
        }
        filled += got;
        if (filled >= length) break;
        if (p->position < p->size) {
            const size_t frame = static_cast<size_t>(SDL_AUDIO_BITSIZE(p->format) / 8) * p->channels;
            const size_t piece = std::min(kFeedFrames * frame, p->size - p->position);
            if (SDL_AudioStreamPut(p->stream, p->samples + p->position, static_cast<int>(piece)) < 0) {
                finished = true;
                break;
            }
            p->position += piece;
        } else if (p->loop) {
            p->position = 0;
        } else if (!p->flushed) {
            SDL_AudioStreamFlush(p->stream);
            p->flushed = true;
        } else if (got == 0) {
            finished = true;
            break;
        }
    }
    if (filled < length) std::memset(out + filled, audio.audioFormat.silence, static_cast<size_t>(length - filled));
    if (finished || !p) {
        // Nothing left to play: the device rests until the next sound. (The
        // callback runs under the device's lock, which the pause takes again.)
        SDL_PauseAudioDevice(audio.device, 1);
        FallSilent();
    }
}

// Waits for the helper, so that what follows sees the device as it is; a
// device still awaited is needed now, and the helper starts at once.
void Settle()
{
    TAudio& audio = Audio();
    if (audio.awaited) LaunchHelper();
    if (audio.helper.joinable() && audio.helper.get_id() != std::this_thread::get_id()) audio.helper.join();
}

// The application ends (or its device is closed) before its first frame:
// the device is no longer awaited, and the sound kept for it is dropped.
void GiveUpAwaited()
{
    TAudio& audio = Audio();
    if (!audio.awaited) return;
    audio.awaited = false;
    std::unique_ptr<TPlayback> dropped;
    std::lock_guard<std::mutex> guard(audio.pendingLock);
    audio.pendingClosed = true;
    dropped = std::move(audio.pending);
}

// ALSA's library reports to the terminal what it could not find: a machine
// without a sound card gets seven lines at every start. No sound device is
// no error worth a message (there is simply no sound), so its reports are
// dropped. Its library is loaded here, before SDL loads the same one, and
// stays loaded with the handler set.
extern "C" void IgnoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver && *driver && std::strstr(driver, "alsa") == nullptr) return;  // another back end was asked for
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using TErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using TSetErrorHandler = int (*)(TErrorHandler);
    if (auto set = reinterpret_cast<TSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaReport);
}

bool OpenDevice()
{
    TAudio& audio = Audio();
    if (audio.tried) return audio.available;
    audio.tried = true;
    audio.quietSince.store(PlatformTicks());
    if (!SdlAvailable()) return false;
    // Once per process: the handler stays set while the device closes and opens again.
    static const bool alsaQuiet = (QuietAlsa(), true);
    (void)alsaQuiet;
    {
        std::lock_guard<std::mutex> guard(SdlSubsystemLock());
        // The program decides when it ends, not SDL (under the X11 window
        // layer sound is the first of SDL to start, before any video hint).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The sound server's mixer lists the launcher by its caption, on
        // every audio back end (PulseAudio reads the first, PipeWire the
        // application's name, both the stream's).
        if (!audio.appName.empty()) {
            SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, audio.appName.c_str());
            SDL_SetHint(SDL_HINT_APP_NAME, audio.appName.c_str());
            SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, audio.appName.c_str());
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    }
    audio.subsystem = true;
    // Whatever still plays at exit is stopped and the device's output completed.
    static const bool closeAtExit = std::atexit(CloseSoundDevice) == 0;
    (void)closeAtExit;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = AudioCallback;
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &audio.audioFormat,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // Without a device the subsystem stays up: shutting it down here would
    // wait for a back end's device watcher to wake (ALSA's sleeps 100 ms), and
    // the first sound is asked for just before the window's first frame.
    if (audio.device == 0) return false;
    // The device stays paused while nothing plays.
    audio.available = true;
    return true;
}

// Takes the playing sound away from the callback; it is freed by the caller,
// outside the device lock.
std::unique_ptr<TPlayback> Detach()
{
    TAudio& audio = Audio();
    if (!audio.available) return nullptr;
    SDL_LockAudioDevice(audio.device);
    std::unique_ptr<TPlayback> old = std::move(audio.current);
    FallSilent();
    SDL_PauseAudioDevice(audio.device, 1);
    SDL_UnlockAudioDevice(audio.device);
    return old;
}

SDL_AudioFormat DeviceFormat(ESampleFormat format)
{
    switch (format) {
    case ESampleFormat::U8: return AUDIO_U8;
    case ESampleFormat::S16: return AUDIO_S16LSB;
    case ESampleFormat::S32: return AUDIO_S32LSB;
    case ESampleFormat::F32: return AUDIO_F32LSB;
    }
    return AUDIO_S16LSB;
}

bool Playing()
{
    TAudio& audio = Audio();
    // While the device is awaited or being opened, a sound handed to the
    // helper is as good as playing (asking must not wait for the device).
    if (InFlight()) {
        std::lock_guard<std::mutex> guard(audio.pendingLock);
        if (!audio.pendingClosed) return audio.pending != nullptr;
    }
    Settle();
    return audio.playing.load();
}

}  // namespace

namespace {

// The sound's samples: the image's own where they play as they are, else
// decoded within the load budget; null when they can't be made.
std::unique_ptr<TPlayback> MakePlayback(const TWaveInfo& wave, DWORD flags)
{
    auto p = std::make_unique<TPlayback>();
    TDecodedWave decoded;
    if (WaveSamplesAsDecoded(wave, decoded)) {
        p->samples = wave.data;
        p->size = static_cast<size_t>(DecodedWaveBytes(wave));
    } else {
        const uint64_t bytes = DecodedWaveBytes(wave);
        if (!ReserveLoadBytes(bytes)) return nullptr;
        p->reserved = bytes;
        try {
            if (!DecodeWave(wave, decoded)) return nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;  // no memory for it: a sound that can't be played
        }
        p->decoded = std::move(decoded.samples);
        p->samples = p->decoded.data();
        p->size = p->decoded.size();
    }
    p->format = DeviceFormat(decoded.format);
    p->channels = static_cast<uint8_t>(decoded.channels);
    p->rate = static_cast<int>(decoded.rate);
    p->loop = (flags & SND_LOOP) != 0;
    return p;
}

// Plays the sound on the open device in place of the one playing; false
// when "no stop" yields to a playing sound or no converter can be made.
bool Start(std::unique_ptr<TPlayback> p, DWORD flags)
{
    TAudio& audio = Audio();
    p->stream = SDL_NewAudioStream(p->format, p->channels, p->rate, audio.audioFormat.format, audio.audioFormat.channels,
                                   audio.audioFormat.freq);
    if (!p->stream) return false;

    SDL_LockAudioDevice(audio.device);
    // Checked again under the lock: the sound playing may just have ended.
    if ((flags & SND_NOSTOP) && audio.playing.load()) {
        SDL_UnlockAudioDevice(audio.device);
        return false;
    }
    std::unique_ptr<TPlayback> old = std::move(audio.current);
    audio.current = std::move(p);
    audio.playing.store(true);
    SDL_PauseAudioDevice(audio.device, 0);
    SDL_UnlockAudioDevice(audio.device);
    old.reset();
    return true;
}

// On the helper, once the device is open: the sound handed to it, if any.
void StartPending()
{
    TAudio& audio = Audio();
    std::unique_ptr<TPlayback> p;
    DWORD flags = 0;
    {
        std::lock_guard<std::mutex> guard(audio.pendingLock);
        audio.pendingClosed = true;
        p = std::move(audio.pending);
        flags = audio.pendingFlags;
    }
    if (p && audio.available) Start(std::move(p), flags);
}

}  // namespace

bool BackendPlaysFormat(const TWaveInfo& wave, const char** reason) { return WaveDecodable(wave, reason); }

bool SoundOutputAvailable()
{
    // While the device is on its way a sound is kept for it: as good as heard.
    if (InFlight()) return true;
    Settle();
    return OpenDevice();
}

bool BackendStartSound(const uint8_t*, const TWaveInfo& wave, DWORD flags)
{
    TAudio& audio = Audio();
    if ((flags & SND_ASYNC) && InFlight()) {
        // The device is awaited or still being opened: the helper starts the
        // sound once it is (nothing plays before it), unless it has finished
        // meanwhile.
        std::unique_ptr<TPlayback> p = MakePlayback(wave, flags);
        if (!p) return false;
        std::lock_guard<std::mutex> guard(audio.pendingLock);
        if (!audio.pendingClosed) {
            if ((flags & SND_NOSTOP) && audio.pending) return false;
            audio.pending = std::move(p);
            audio.pendingFlags = flags;
            return true;
        }
    }
    Settle();
    if (!OpenDevice()) return false;
    if ((flags & SND_NOSTOP) && audio.playing.load()) return false;
    std::unique_ptr<TPlayback> p = MakePlayback(wave, flags);
    return p && Start(std::move(p), flags);
}

void BackendStopSounds()
{
    TAudio& audio = Audio();
    if (audio.awaited) {
        // Nothing has played yet: the sound kept for the device goes, and the
        // device is still opened after the first frame.
        std::unique_ptr<TPlayback> dropped;
        std::lock_guard<std::mutex> guard(audio.pendingLock);
        dropped = std::move(audio.pending);
        return;
    }
    Settle();
    Detach();
}

bool BackendSoundPlaying() { return Playing(); }

void SettleSoundDevice()
{
    GiveUpAwaited();
    Settle();
    // The application has ended: what waited for its device goes.
    if (!keepSoundReadyCalls) SoundReadyCalls().clear();
}

namespace {

// Starts the helper: SDL (loaded here when the window is not SDL's), its
// audio, the device, then the sound kept for it.
void LaunchHelper()
{
    TAudio& audio = Audio();
    audio.awaited = false;
    if (audio.helper.joinable()) audio.helper.join();  // an earlier one, done
    audio.openingDone.store(false);
    if (Application) {
        const TForm* main = Application->MainForm();
        const std::string& caption = main && !main->Caption().empty() ? main->Caption() : Application->Title();
        if (!caption.empty()) audio.appName = ProgramTextToUtf8(caption);
    }
    auto open = [] {
        try {
            OpenDevice();
            StartPending();
        } catch (...) {
            // No memory for the device or the sound (a helper's failure must
            // not end the program): the launcher goes on without the sound.
            TAudio& failed = Audio();
            std::unique_ptr<TPlayback> dropped;
            std::lock_guard<std::mutex> guard(failed.pendingLock);
            failed.pendingClosed = true;
            dropped = std::move(failed.pending);
        }
        // What SDL kept for this thread (its error text) goes with it.
        if (SdlAvailable()) SDL_TLSCleanup();
        Audio().openingDone.store(true);
    };
    try {
        audio.helper = std::thread(open);
    } catch (const std::system_error&) {
        // No thread to spare: the device is opened here, now.
        open();
    }
}

}  // namespace

void StartSoundDevice()
{
    TAudio& audio = Audio();
    if (audio.tried || InFlight()) return;
    // Whatever happens to the program meanwhile, it does not end under the helper's feet.
    static const bool settleAtExit = std::atexit(SettleSoundDevice) == 0;
    (void)settleAtExit;
    {
        std::lock_guard<std::mutex> guard(audio.pendingLock);
        audio.pendingClosed = false;
    }
    // Without a window on the screen (tests, the skin kit) no frame comes to
    // wait for.
    if (firstFrameShown || WindowLayer().headless)
        LaunchHelper();
    else
        audio.awaited = true;
}

void StartSdlServicesAfterFirstFrame()
{
    firstFrameShown = true;
    if (Audio().awaited) LaunchHelper();
}

void PlatformTesting::KeepSoundReadyCalls(bool keep)
{
    keepSoundReadyCalls = keep;
    if (!keep) SoundReadyCalls().clear();
}

void PlatformTesting::RunSoundReadyCalls() { RunReadyCalls(); }

bool CallWhenSoundReady(std::function<void()> call)
{
    if (!call) return false;
    // Kept only while the device is awaited or being opened, with a window
    // on a screen (in headless mode the device is opened as the application
    // starts, and a sound asked for meanwhile is kept for it).
    if (!keepSoundReadyCalls && (WindowLayer().headless || !InFlight())) return false;
    try {
        SoundReadyCalls().push_back(std::move(call));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CloseSoundDevice()
{
    GiveUpAwaited();
    Settle();
    TAudio& audio = Audio();
    if (audio.available) {
        Detach();
        SDL_CloseAudioDevice(audio.device);
    }
    if (audio.subsystem) {
        std::lock_guard<std::mutex> guard(SdlSubsystemLock());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio.subsystem = false;
    audio.device = 0;
    audio.available = false;
    audio.tried = false;
}

namespace {

// Something waits for the device, to be run by the message loop.
bool ReadyCallsWaiting() { return !keepSoundReadyCalls && !SoundReadyCalls().empty(); }

}  // namespace

int32_t SoundDeviceIdleDelay()
{
    TAudio& audio = Audio();
    if (ReadyCallsWaiting()) {
        // Before the first frame the device is not even being opened; while
        // the helper opens it, look again soon; once it is done, at once.
        if (audio.awaited) return idleCloseMs;
        return InFlight() ? kReadyLookMs : 0;
    }
    // While the device is awaited or opening, or a sound plays, look again later.
    if (InFlight()) return idleCloseMs;
    if (!audio.tried) return -1;
    if (audio.playing.load()) return idleCloseMs;
    const uint64_t now = PlatformTicks();
    const uint64_t due = audio.quietSince.load() + idleCloseMs;
    return due > now ? static_cast<int32_t>(due - now) : 0;
}

void CloseSoundDeviceWhenIdle()
{
    // The helper is done: what waited for the device runs (and may start a
    // sound, which keeps the device open).
    if (ReadyCallsWaiting() && !InFlight()) RunReadyCalls();
    if (SoundDeviceIdleDelay() != 0) return;
    // The device closes with its audio thread; the subsystem goes too, with
    // the back end's own threads (ALSA's device watcher wakes ten times a
    // second). A sound played meanwhile opens both again.
    CloseSoundDevice();
}

namespace PlatformTesting {

bool SoundDeviceRunning()
{
    Settle();
    TAudio& audio = Audio();
    return audio.available && SDL_GetAudioDeviceStatus(audio.device) == SDL_AUDIO_PLAYING;
}

void SetSoundIdleDelay(uint32_t milliseconds) { idleCloseMs.store(milliseconds); }

bool SoundDeviceOpen()
{
    Settle();
    return Audio().tried;
}

}  // namespace PlatformTesting

}  // namespace tarnis
