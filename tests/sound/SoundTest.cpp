// Playing wave images through the audio device. SDL's disk driver writes what
// the device plays (signed 16-bit stereo at 44100 Hz, as the device is opened)
// to a file, so the tests read back what was heard.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/Limits.h"
#include "platform/Sound.h"
#include "platform/internal/SoundDevice.h"
#include "platform/sdl/SdlApi.h"
#include "platform/Testing.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

constexpr DWORD kPlay = SND_MEMORY | SND_NODEFAULT | SND_ASYNC;
constexpr uint32_t kBound = 10000;  // ms: a wait that should end far sooner

struct Frame {
    int16_t left, right;
};

class SoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tarnis-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    static void TearDownTestSuite()
    {
        CloseSoundDevice();
        std::error_code e;
        std::filesystem::remove_all(folder_, e);
    }

    void SetUp() override
    {
        CloseSoundDevice();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", Output().c_str(), 1);
        std::filesystem::remove(Output());
        PlatformTesting::ClearPlayedSounds();
    }

    static std::string Output() { return folder_ + "/audio.raw"; }

    // Everything the device played since the test began.
    static std::vector<Frame> Heard()
    {
        CloseSoundDevice();
        std::vector<Frame> frames;
        FILE* f = std::fopen(Output().c_str(), "rb");
        if (!f) return frames;
        Frame fr;
        while (std::fread(&fr, sizeof fr, 1, f) == 1) frames.push_back(fr);
        std::fclose(f);
        return frames;
    }

    static size_t Count(const std::vector<Frame>& frames, int16_t value)
    {
        return static_cast<size_t>(std::count_if(frames.begin(), frames.end(),
                                                 [&](const Frame& f) { return f.left == value && f.right == value; }));
    }

    static std::vector<uint8_t> Image(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

    // A wave already in the device's format, so its samples arrive unchanged.
    static std::vector<uint8_t> Constant(uint32_t frames, int16_t value)
    {
        SWaveOptions o;
        o.channels = 2;
        o.rate = 44100;
        return Image(WriteWave(ConstantSamples(frames, 2, value), o));
    }

    static std::vector<uint8_t> ReadAll(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return bytes;
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        return bytes;
    }

    // The file as sox decodes it: signed 16-bit samples (no dither), in its
    // own channels and rate; `channels` is set to its channel count.
    static std::vector<int16_t> SoxDecoded(const std::string& path, int& channels)
    {
        const std::string raw = folder_ + "/sox.raw", info = folder_ + "/sox.channels";
        const std::string command = "sox -D '" + path + "' -t raw -e signed-integer -b 16 -L '" + raw +
                                    "' && soxi -c '" + path + "' > '" + info + "'";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "sox could not decode " << path << " (the setup installs sox)";
            return {};
        }
        const std::vector<uint8_t> count = ReadAll(info);
        channels = count.empty() ? 0 : count[0] - '0';
        const std::vector<uint8_t> bytes = ReadAll(raw);
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return samples;
    }

    static inline std::string folder_;
};

TEST_F(SoundTest, PlayedWaveIsHeardInEveryPcmLayout)
{
    struct Case {
        int bits, channels;
        uint32_t rate;
    };
    for (const Case& c : {Case{8, 1, 11025}, Case{8, 2, 22050}, Case{16, 1, 22050}, Case{16, 2, 48000}}) {
        SetUp();
        SWaveOptions o;
        o.bits = c.bits;
        o.channels = c.channels;
        o.rate = c.rate;
        const auto image = Image(WriteWave(SineSamples(c.rate / 10, c.channels, c.rate, 440), o));
        ASSERT_TRUE(PlaySoundMemory(image.data(), image.size(), kPlay)) << c.bits << "/" << c.channels;
        EXPECT_TRUE(PlatformTesting::SoundPlaying());
        ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
        const auto heard = Heard();
        const auto loud = std::count_if(heard.begin(), heard.end(), [](const Frame& f) {
            return std::abs(f.left) > 3000 && std::abs(f.right) > 3000;
        });
        // A tenth of a second of sine at 44100 Hz: most of its 4410 frames are loud.
        EXPECT_GT(loud, 2000) << c.bits << "/" << c.channels << "/" << c.rate;
        EXPECT_LT(loud, 4410) << c.bits << "/" << c.channels << "/" << c.rate;
    }
}

TEST_F(SoundTest, StartedSoundsAreListedWithTheirFlags)
{
    const auto image = Constant(100, 7);
    ASSERT_TRUE(PlaySoundMemory(image.data(), image.size(), kPlay));
    const auto played = PlatformTesting::PlayedSounds();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].data, image.data());
    EXPECT_EQ(played[0].size, image.size());
    EXPECT_EQ(played[0].flags, kPlay);
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
}

// PCM plays from the caller's image itself, with no copy of its samples; a
// format that needs decoding is decoded once, into one buffer taken from the
// load budget while it plays, as SoundDecodedBytes tells the skin kit.
TEST_F(SoundTest, PcmPlaysFromTheImageAndOtherFormatsFromOneDecodedCopy)
{
    const auto pcm16 = Constant(8820, 1000);
    SWaveOptions eight;
    eight.bits = 8;
    eight.rate = 11025;
    const auto pcm8 = Image(WriteWave(ConstantSamples(2205, 1, 0), eight));
    const auto pcm24 = ReadAll(std::string(TARNIS_SOUND_WAVES) + "/pcm24-stereo.wav");
    const auto mulaw = ReadAll(std::string(TARNIS_SOUND_WAVES) + "/mulaw.wav");
    struct Case {
        const char* name;
        const std::vector<uint8_t>& image;
        uint64_t copied;  // bytes taken while it plays
    };
    const Case cases[] = {
        {"16-bit PCM", pcm16, 0},
        {"8-bit PCM", pcm8, 0},
        {"24-bit PCM, widened", pcm24, 2205 * 2 * 4},
        {"mu-law", mulaw, 2205 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.empty());
        SetUp();
        EXPECT_EQ(SoundDecodedBytes(c.image.data(), c.image.size()), c.copied);
        const uint64_t before = LoadBytesInUse();
        ASSERT_TRUE(PlaySoundMemory(c.image.data(), c.image.size(), kPlay));
        EXPECT_EQ(LoadBytesInUse() - before, c.copied);
        ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
        EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));
        EXPECT_EQ(LoadBytesInUse(), before) << "what was taken is given back";
    }
    // Played from the image, it is heard whole.
    SetUp();
    ASSERT_TRUE(PlaySoundMemory(pcm16.data(), pcm16.size(), kPlay));
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    EXPECT_EQ(Count(Heard(), 1000), 8820u);
}

TEST_F(SoundTest, NoStopYieldsToTheSoundPlaying)
{
    const auto background = Constant(441000, 1000);  // ten seconds
    const auto click = Constant(100, -2000);
    ASSERT_TRUE(PlaySoundMemory(background.data(), background.size(), kPlay | SND_NOSTOP));
    EXPECT_FALSE(PlaySoundMemory(click.data(), click.size(), kPlay | SND_NOSTOP));
    EXPECT_TRUE(PlatformTesting::SoundPlaying());
    ASSERT_EQ(PlatformTesting::PlayedSounds().size(), 1u);
    EXPECT_EQ(PlatformTesting::PlayedSounds()[0].data, background.data());
    PlaySoundA(nullptr, nullptr, SND_PURGE);
    EXPECT_EQ(Count(Heard(), -2000), 0u);
}

TEST_F(SoundTest, NoStopPlaysOnceTheSoundBeforeHasEnded)
{
    const auto first = Constant(441, 1000);
    const auto second = Constant(441, -2000);
    ASSERT_TRUE(PlaySoundMemory(first.data(), first.size(), kPlay));
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    EXPECT_TRUE(PlaySoundMemory(second.data(), second.size(), kPlay | SND_NOSTOP));
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    const auto heard = Heard();
    EXPECT_EQ(Count(heard, 1000), 441u);
    EXPECT_EQ(Count(heard, -2000), 441u);
}

TEST_F(SoundTest, SoundWithoutNoStopReplacesTheOnePlaying)
{
    const auto background = Constant(441000, 1000);
    const auto click = Constant(4410, -2000);
    ASSERT_TRUE(PlaySoundMemory(background.data(), background.size(), kPlay | SND_NOSTOP));
    ASSERT_TRUE(PlaySoundMemory(click.data(), click.size(), kPlay));
    ASSERT_EQ(PlatformTesting::PlayedSounds().size(), 2u);
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    const auto heard = Heard();
    EXPECT_EQ(Count(heard, -2000), 4410u);
    EXPECT_LT(Count(heard, 1000), 441000u);
    // The background never comes back after the click began.
    const auto clickStart = std::find_if(heard.begin(), heard.end(), [](const Frame& f) { return f.left == -2000; });
    EXPECT_TRUE(std::none_of(clickStart, heard.end(), [](const Frame& f) { return f.left == 1000; }));
}

TEST_F(SoundTest, PurgeStopsEverySound)
{
    const auto background = Constant(441000, 1000);
    ASSERT_TRUE(PlaySoundMemory(background.data(), background.size(), kPlay | SND_NOSTOP));
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(0));
    EXPECT_LT(Count(Heard(), 1000), 441000u);
}

TEST_F(SoundTest, OversizedClaimsPlayOnlyWhatTheBufferHolds)
{
    SWaveOptions o;
    o.channels = 2;
    o.rate = 44100;
    o.riffSize = 0xFFFFFFF0u;
    o.dataSize = 0x7FFFFFF0u;
    const auto image = Image(WriteWave(ConstantSamples(2000, 2, 1234), o));
    ASSERT_TRUE(PlaySoundMemory(image.data(), image.size(), kPlay));
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    EXPECT_EQ(Count(Heard(), 1234), 2000u);
}

TEST_F(SoundTest, ImaAdpcmIsDecoded)
{
    // One channel, blocks of 256 bytes: a header with the predictor 1000 and
    // step index 0, then nibbles of 0, which hold the value.
    std::string fmt, data;
    auto put = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(fmt, 0x11, 2), put(fmt, 1, 2), put(fmt, 22050, 4), put(fmt, 22050 * 256 / 505, 4);
    put(fmt, 256, 2), put(fmt, 4, 2), put(fmt, 2, 2), put(fmt, 505, 2);
    for (int block = 0; block < 8; ++block) {
        put(data, 1000, 2), put(data, 0, 1), put(data, 0, 1);
        data += std::string(252, '\0');
    }
    std::string body = "WAVE";
    put(body, 0x20746D66, 4), put(body, static_cast<uint32_t>(fmt.size()), 4), body += fmt;
    put(body, 0x61746164, 4), put(body, static_cast<uint32_t>(data.size()), 4), body += data;
    std::string riff = "RIFF";
    put(riff, static_cast<uint32_t>(body.size()), 4);
    const auto image = Image(riff + body);
    ASSERT_TRUE(PlaySoundMemory(image.data(), image.size(), kPlay));
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    const auto heard = Heard();
    // 8 * 505 frames at 22050 Hz are about 8080 frames at 44100 Hz.
    const auto held = std::count_if(heard.begin(), heard.end(), [](const Frame& f) { return std::abs(f.left - 1000) < 50; });
    EXPECT_GT(held, 7000);
}

// Real files of every format, made with sox: what the device plays is sox's
// own decoding of the file, within the rounding of the conversions between.
TEST_F(SoundTest, RealWavesOfEveryFormatSoundAsSoxDecodesThem)
{
    struct Case {
        const char* file;
        bool played;
    };
    const Case cases[] = {
        {"pcm8.wav", true},          {"pcm16-stereo.wav", true},     {"pcm24-stereo.wav", true},
        {"pcm32.wav", true},         {"float32-stereo.wav", true},   {"float64.wav", true},
        {"mulaw.wav", true},         {"alaw-stereo.wav", true},      {"ima-adpcm.wav", true},
        {"ima-adpcm-stereo.wav", true}, {"ms-adpcm.wav", true},      {"ms-adpcm-stereo.wav", true},
        {"gsm.wav", false},  // no decoder here: silent
    };
    constexpr size_t kFrames = 2205;  // every file holds 50 ms at 44100 Hz
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        const std::string path = std::string(TARNIS_SOUND_WAVES) + "/" + c.file;
        const std::vector<uint8_t> image = ReadAll(path);
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(PlaySoundMemory(image.data(), image.size(), kPlay), c.played);
        ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
        const auto heard = Heard();
        const auto start = std::find_if(heard.begin(), heard.end(), [](const Frame& f) { return f.left || f.right; });
        if (!c.played) {
            EXPECT_EQ(start, heard.end());
            continue;
        }
        // sox's decoding, 16-bit, in the file's own channels.
        int channels = 0;
        const std::vector<int16_t> sox = SoxDecoded(path, channels);
        ASSERT_TRUE(channels == 1 || channels == 2);
        ASSERT_GE(sox.size(), kFrames * channels);
        ASSERT_GE(static_cast<size_t>(heard.end() - start), kFrames);
        int worst = 0;
        for (size_t i = 0; i < kFrames; ++i) {
            const int16_t left = sox[i * channels], right = sox[i * channels + channels - 1];
            worst = std::max({worst, std::abs(start[i].left - left), std::abs(start[i].right - right)});
        }
        EXPECT_LE(worst, 2);
        // The sound ends where the file's does: ADPCM's padded last block is
        // not played past its "fact" chunk.
        const auto end = std::find_if(heard.rbegin(), heard.rend(), [](const Frame& f) { return f.left || f.right; });
        EXPECT_EQ(static_cast<size_t>(end.base() - start), kFrames);
    }
}

TEST_F(SoundTest, BadImageIsRefusedAndNothingPlaysInstead)
{
    SWaveOptions o;
    o.formatTag = 0x55;
    const auto mp3 = Image(WriteWave(ConstantSamples(100, 1, 1), o));
    const std::vector<uint8_t> junk(64, 'x');
    EXPECT_FALSE(PlaySoundMemory(mp3.data(), mp3.size(), kPlay));
    EXPECT_FALSE(PlaySoundMemory(junk.data(), junk.size(), kPlay));
    EXPECT_FALSE(PlaySoundMemory(junk.data(), 0, kPlay));
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
    EXPECT_TRUE(PlatformTesting::PlayedSounds().empty());
    EXPECT_EQ(Count(Heard(), 0), Heard().size());
}

TEST_F(SoundTest, WithoutAnAudioDeviceSoundsAreSilent)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const auto image = Constant(100, 1000);
    EXPECT_FALSE(PlaySoundMemory(image.data(), image.size(), kPlay));
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
    EXPECT_TRUE(PlatformTesting::PlayedSounds().empty());
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(0));
}

// Without SDL (the test sound_without_sdl runs this with a library of SDL's
// name that lacks its functions): every sound is silent, and nothing waits
// for a device.
TEST_F(SoundTest, WithoutSdlEverySoundIsSilent)
{
    if (SdlAvailable()) {
        if (std::getenv("TARNIS_TEST_WITHOUT_SDL")) FAIL() << "SDL was loaded after all";
        GTEST_SKIP() << "SDL is there; sound_without_sdl runs this without it";
    }
    EXPECT_NE(std::string(SdlLoadError()).find("libSDL2-2.0.so.0 has no SDL_"), std::string::npos) << SdlLoadError();
    EXPECT_FALSE(SoundOutputAvailable()) << "nothing need be read for a sound";
    const auto image = Constant(100, 1000);
    EXPECT_FALSE(PlaySoundMemory(image.data(), image.size(), kPlay));
    EXPECT_FALSE(PlaySoundMemory(image.data(), image.size(), kPlay | SND_LOOP));
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
    EXPECT_TRUE(PlatformTesting::PlayedSounds().empty());
    EXPECT_FALSE(PlatformTesting::SoundDeviceRunning());
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(0));
}

}  // namespace

// An idle device rests: it runs only while something plays, whether the sound
// ends by itself or is stopped, and a looping sound keeps it running.
TEST_F(SoundTest, TheDeviceIsPausedWhenNothingPlays)
{
    SettleSoundDevice();
    const auto click = Constant(2205, 500);  // 50 ms
    const auto background = Constant(441000, 1000);
    ASSERT_TRUE(PlaySoundMemory(click.data(), click.size(), kPlay));
    EXPECT_TRUE(PlatformTesting::SoundDeviceRunning());
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    EXPECT_FALSE(PlatformTesting::SoundDeviceRunning());

    ASSERT_TRUE(PlaySoundMemory(background.data(), background.size(), kPlay | SND_LOOP));
    EXPECT_TRUE(PlatformTesting::SoundDeviceRunning());
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));
    EXPECT_FALSE(PlatformTesting::SoundDeviceRunning());
}

namespace {

size_t ThreadCount()
{
    std::error_code e;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", e); !e && it != std::filesystem::directory_iterator();
         it.increment(e))
        ++n;
    return n;
}

}  // namespace

// An idle program has no audio thread: once nothing has played for a while the
// message loop closes the device, and the next sound opens it again.
TEST_F(SoundTest, TheDeviceClosesWhenIdleAndOpensForTheNextSound)
{
    PlatformTesting::SetSoundIdleDelay(1000);
    PlatformTesting::RunUntil([] { return true; }, 0);  // whatever the loop itself starts
    const size_t idle = ThreadCount();
    const auto click = Constant(2205, 500);  // 50 ms
    ASSERT_TRUE(PlaySoundMemory(click.data(), click.size(), kPlay));
    EXPECT_GT(ThreadCount(), idle) << "the device's audio thread";
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    EXPECT_TRUE(PlatformTesting::SoundDeviceOpen()) << "it stays open a while";
    ASSERT_TRUE(PlatformTesting::RunUntil(
        [&] { return !PlatformTesting::SoundDeviceOpen() && ThreadCount() == idle; }, kBound));

    // A looping sound never lets it close.
    const auto background = Constant(441000, 1000);
    ASSERT_TRUE(PlaySoundMemory(background.data(), background.size(), kPlay | SND_LOOP));
    EXPECT_FALSE(PlatformTesting::RunUntil([] { return !PlatformTesting::SoundDeviceOpen(); }, 1500));
    EXPECT_TRUE(PlatformTesting::SoundDeviceRunning());
    ASSERT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));

    ASSERT_TRUE(PlaySoundMemory(click.data(), click.size(), kPlay));
    EXPECT_TRUE(PlatformTesting::SoundDeviceRunning());
    ASSERT_TRUE(PlatformTesting::WaitSoundsDone(kBound));
    // The device writes its file anew when it opens: this is the last sound.
    EXPECT_EQ(Count(Heard(), 500), 2205u);
    PlatformTesting::SetSoundIdleDelay(10000);
}
