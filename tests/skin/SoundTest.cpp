// The sound cache and the sounds of showing, hiding and clicking, played
// through the disk audio driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Sound.h"
#ifndef _WIN32
#include "platform/internal/SoundDevice.h"
#endif
#include "tests/skin/SkinTestWindow.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

// SND_MEMORY makes the sound argument a pointer to a wave image, so the cached bytes must stay in
// place while they play. SND_NODEFAULT keeps a failed play silent instead of sounding the system
// default, and SND_ASYNC returns before the sound ends.
constexpr DWORD kClickFlags = SND_MEMORY | SND_NODEFAULT | SND_ASYNC;
// With SND_NOSTOP the call gives up when a sound is already playing, where the plain click flags
// cut that sound off.
constexpr DWORD kNoStopFlags = kClickFlags | SND_NOSTOP;

// A short wave image (about 50 ms).
std::string ShortWave() { return WriteWave(SineSamples(1100, 1, 22050, 660.0)); }
// One that plays far longer than any test runs before it stops it.
std::string LongWave()
{
    // One minute of mono silence at 8000 samples a second is 480,000 samples, and 8 bits keep that
    // at one byte each.
    SWaveOptions options;
    options.bits = 8;
    options.rate = 8000;
    return WriteWave(ConstantSamples(8000 * 60, 1, 0), options);
}

// Starts each test with a bare window that has no skin, enough for calling PlaySoundFile directly.
// Tests that need a skin delete this window first and let Load build another.
class SoundTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        // The application owns the window, so the base TearDown frees it. A test that deletes it
        // early must replace or clear the pointer before using it again.
        window = new TTestWindow(app.get());
    }
    void TearDown() override
    {
        // Stops playback while the window and its cached bytes still exist, since a memory sound
        // plays from them. It also keeps a one-minute sound from running into the next test.
        PlaySoundA(nullptr, nullptr, SND_PURGE);
        SkinTest::TearDown();
    }
    size_t Played() const { return PlatformTesting::PlayedSounds().size(); }
    const SSound* Cached(size_t index) const { return window->sounds->at(index); }
};

}  // namespace

TEST_F(SoundTest, FileIsReadOnceAndFoundAgainWhateverTheCase)
{
    const std::string wave = ShortWave();
    ASSERT_TRUE(folder.WriteFile("click.wav", wave));
    const std::string path = folder.Path("click.wav");
    window->PlaySoundFile(path, false);
    ASSERT_EQ(window->sounds->size(), 1u);
    // The entry owns the file's bytes in data, and wave points into them. With RIFF at offset 0
    // both addresses and both sizes agree.
    const SSound* entry = Cached(0);
    EXPECT_EQ(entry->fileName, path);
    EXPECT_EQ(entry->size, static_cast<int32_t>(wave.size()));
    EXPECT_EQ(entry->wave, entry->data.get());
    EXPECT_EQ(entry->waveSize, entry->size);

    // Gone from disk: the cache still has it, under any letter case.
    ASSERT_TRUE(folder.Remove("click.wav"));
    window->PlaySoundFile(path, false);
    window->PlaySoundFile(folder.Path("CLICK.WAV"), false);
    ASSERT_EQ(window->sounds->size(), 1u);
    // The same address shows that neither later call replaced the entry, including the one that
    // spelled the name in capitals.
    EXPECT_EQ(Cached(0), entry);
    const auto played = PlatformTesting::PlayedSounds();
    ASSERT_EQ(played.size(), 3u);
    for (const auto& p : played) {
        // Comparing addresses, not contents, proves that the cached bytes themselves are played
        // and not a copy.
        EXPECT_EQ(p.data, entry->wave);
        EXPECT_EQ(p.size, wave.size());
        EXPECT_EQ(p.flags, kClickFlags);
    }
}

TEST_F(SoundTest, RiffImageIsSearchedInTheFirst4096Bytes)
{
    struct Case {
        size_t length;
        int64_t riffAt;  // where "RIFF" is written; -1 for nowhere
        int64_t found;   // where the cache's wave starts; -1 for none
        bool plays;
    };
    // RIFF counts as found when its offset plus 4 is below the smaller of the file length and
    // 4096. So 4091 passes (4095 < 4096) and 4092 does not, 95 of 100 passes and 96 does not, and
    // a file of just the four letters fails. Being found is not enough to play: 5 bytes from RIFF
    // onwards hold no complete wave.
    const Case cases[] = {
        {5000, 0, 0, true},        {5000, 100, 100, true},   {5000, 4091, 4091, true}, {5000, 4092, -1, false},
        {100, 95, 95, false},      {100, 96, -1, false},     {5, 0, 0, false},         {4, 0, -1, false},
        {3000, -1, -1, false},     {4096, 4091, 4091, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.length) + " bytes, RIFF at " + std::to_string(c.riffAt));
        // The filler contains no RIFF, so the search can match only at the place the case names.
        std::string bytes(c.length, 'x');
        if (c.riffAt >= 0) {
            const size_t room = c.length - static_cast<size_t>(c.riffAt);
            // A whole wave image where it fits, else only the identifier and what follows.
            std::string image = WriteWave(ConstantSamples(static_cast<uint32_t>(room > 44 ? (room - 44) / 2 : 0), 1, 100));
            if (image.size() > room) image = std::string("RIFF").substr(0, room) + std::string(room > 4 ? room - 4 : 0, 'y');
            // Replaces as many bytes as the image has, so the file keeps the length of the case.
            bytes.replace(static_cast<size_t>(c.riffAt), image.size(), image);
        }
        // All cases share one window and its cache, which goes by file name. A reused name would
        // return the bytes of an earlier case.
        const std::string name = "wave" + std::to_string(i) + ".wav";
        ASSERT_TRUE(folder.WriteFile(name, bytes));
        PlatformTesting::ClearPlayedSounds();
        window->PlaySoundFile(folder.Path(name), false);
        ASSERT_EQ(window->sounds->size(), i + 1) << "cached whether or not it holds a wave";
        const SSound* entry = Cached(i);
        EXPECT_EQ(entry->size, static_cast<int32_t>(c.length));
        if (c.found < 0) {
            EXPECT_EQ(entry->wave, nullptr);
            EXPECT_EQ(entry->waveSize, 0);
        } else {
            EXPECT_EQ(entry->wave, entry->data.get() + c.found);
            // The size runs from RIFF to the end of the file, not to the end of the wave: at
            // offset 4091 it is 909, though the image has 908 bytes.
            EXPECT_EQ(entry->waveSize, static_cast<int32_t>(c.length) - c.found);
        }
        const auto played = PlatformTesting::PlayedSounds();
        ASSERT_EQ(played.size(), c.plays ? 1u : 0u);
        if (c.plays) {
            EXPECT_EQ(played[0].data, entry->wave);
            EXPECT_EQ(played[0].size, static_cast<size_t>(entry->waveSize));
        }
    }
    // A cached file without a wave stays silent, even once a wave is written there.
    ASSERT_TRUE(folder.WriteFile("wave3.wav", ShortWave()));
    // wave3.wav belongs to the case with RIFF at 4092, so its entry exists with a null wave.
    // Clearing the record makes the count below speak for this call alone.
    PlatformTesting::ClearPlayedSounds();
    window->PlaySoundFile(folder.Path("wave3.wav"), false);
    EXPECT_EQ(Played(), 0u);
    EXPECT_EQ(window->sounds->size(), std::size(cases));
}

TEST_F(SoundTest, RiffSizesClaimingMoreThanTheFileAreBoundedByIt)
{
    SWaveOptions options;
    // The junk in front also checks that the bound is taken from where RIFF starts, not from the
    // whole file length.
    options.prefix = std::string(100, 'p');
    options.riffSize = 0x7FFFFFF0u;
    options.dataSize = 0x7FFFFF00u;
    const std::string bytes = WriteWave(SineSamples(500, 1, 22050, 440.0), options);
    ASSERT_TRUE(folder.WriteFile("claims.wav", bytes));
    window->PlaySoundFile(folder.Path("claims.wav"), false);
    ASSERT_EQ(window->sounds->size(), 1u);
    const auto played = PlatformTesting::PlayedSounds();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].size, bytes.size() - 100);
    // Only the 500 real samples, about 23 ms, may play. Following the claimed data size would run
    // for hours and miss the five-second limit.
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(5000));
}

TEST_F(SoundTest, UnreadableFilesAreNotCachedAndTriedAgain)
{
    window->PlaySoundFile("", false);
    window->PlaySoundFile(folder.Path("missing.wav"), false);
    ASSERT_TRUE(folder.WriteFile("empty.wav", ""));
    window->PlaySoundFile(folder.Path("empty.wav"), false);
    // Writing a file below folder.wav makes that name a directory, which exists but can't be read
    // as a sound.
    ASSERT_TRUE(folder.WriteFile("folder.wav/inside", "x"));
    window->PlaySoundFile(folder.Path("folder.wav"), false);
    EXPECT_TRUE(window->sounds->empty());
    EXPECT_EQ(Played(), 0u);

    // The same two paths now hold waves. Had the failed reads left entries behind, these calls
    // would stay silent, as they do for a cached file without a wave.
    ASSERT_TRUE(folder.WriteFile("missing.wav", ShortWave()));
    ASSERT_TRUE(folder.WriteFile("empty.wav", ShortWave()));
    window->PlaySoundFile(folder.Path("missing.wav"), false);
    window->PlaySoundFile(folder.Path("empty.wav"), false);
    EXPECT_EQ(window->sounds->size(), 2u);
    EXPECT_EQ(Played(), 2u);
}

TEST_F(SoundTest, NoStopYieldsToAPlayingSoundAndClickCutsIn)
{
    ASSERT_TRUE(folder.WriteFile("long.wav", LongWave()));
    ASSERT_TRUE(folder.WriteFile("short.wav", ShortWave()));
    window->PlaySoundFile(folder.Path("long.wav"), false);
    ASSERT_TRUE(PlatformTesting::SoundPlaying());
    // The count stays at 1 because a play that yields is not recorded.
    window->PlaySoundFile(folder.Path("short.wav"), true);
    EXPECT_EQ(Played(), 1u) << "the sound with no-stop yielded";
    window->PlaySoundFile(folder.Path("short.wav"), false);
    const auto played = PlatformTesting::PlayedSounds();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].flags, kClickFlags);
    // The long sound lasts a minute, so silence within five seconds is possible only if the click
    // ended it.
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(5000)) << "the long sound was cut off";
    // With nothing playing, the no-stop flag has nothing to yield to and the sound starts.
    window->PlaySoundFile(folder.Path("short.wav"), true);
    ASSERT_EQ(Played(), 3u);
    EXPECT_EQ(PlatformTesting::PlayedSounds()[2].flags, kNoStopFlags);
}

TEST_F(SoundTest, BackgroundSoundOnFirstShowOnlyAndStoppedOnHide)
{
    // Load creates its own window and overwrites the pointer, so the one from SetUp has to go
    // first.
    delete window;
    WriteDefaultImages();
    ASSERT_TRUE(folder.WriteFile("launcher/background.wav", LongWave()));
    // Load writes the ini only when its text is not empty, so an empty section is passed. The
    // images and the sound are then found under their default names.
    Load("[General]\n");
    ASSERT_FALSE(window->backgroundSound.empty());
    window->Show();
    // Show alone does not start the music; the queued messages have to run first.
    app->ProcessMessages();
    EXPECT_FALSE(window->firstShow);
    auto played = PlatformTesting::PlayedSounds();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].flags, kNoStopFlags);
    EXPECT_TRUE(PlatformTesting::SoundPlaying());

    window->Hide();
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
    // firstShow is already false here, so the second showing neither records nor plays a sound.
    window->Show();
    app->ProcessMessages();
    EXPECT_EQ(Played(), 1u);
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
}

#ifndef _WIN32
// The music is read once the first frame is on the screen and the audio
// device is open; hidden or gone before that, the window plays nothing.
TEST_F(SoundTest, BackgroundSoundWaitsForTheDevice)
{
    struct Case {
        const char* name;
        bool hide;
        bool destroy;
        size_t played;
    };
    const Case cases[] = {
        {"shown", false, false, 1},
        {"hidden before the device is ready", true, false, 0},
        {"destroyed before the device is ready", false, true, 0},
    };
    delete window;
    window = nullptr;
    WriteDefaultImages();
    ASSERT_TRUE(folder.WriteFile("launcher/background.wav", LongWave()));
    // Holds back the calls that announce the audio device, so the test chooses when they run. The
    // destructor lifts the hold even when a failed ASSERT leaves the test early.
    struct SKeep {
        SKeep() { PlatformTesting::KeepSoundReadyCalls(true); }
        ~SKeep() { PlatformTesting::KeepSoundReadyCalls(false); }
    } keep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformTesting::ClearPlayedSounds();
        Load("[General]\n");
        window->Show();
        app->ProcessMessages();
        EXPECT_FALSE(window->firstShow);
        EXPECT_EQ(Played(), 0u);
        ASSERT_TRUE(window->sounds->empty()) << "the file was read before the device was ready";
        if (c.hide) window->Hide();
        if (c.destroy) {
            delete window;
            window = nullptr;
        }
        // Delivers the held call. In the destroyed case its window is already freed, so the call
        // must have been dropped or must notice that.
        PlatformTesting::RunSoundReadyCalls();
        EXPECT_EQ(Played(), c.played);
        if (c.played) {
            EXPECT_EQ(PlatformTesting::PlayedSounds()[0].flags, kNoStopFlags);
            EXPECT_TRUE(PlatformTesting::SoundPlaying());
        }
        PlaySoundA(nullptr, nullptr, SND_PURGE);
        // In the destroyed case the pointer is already null, and deleting null does nothing.
        delete window;
        window = nullptr;
    }
}

// Where no sound can be heard (no audio device, as without SDL) no sound
// file is read or kept; once a device opens, the next call reads and plays it.
TEST_F(SoundTest, NoFileIsReadWhileThereIsNoAudioDevice)
{
    delete window;
    window = nullptr;
    WriteDefaultImages();
    ASSERT_TRUE(folder.WriteFile("launcher/background.wav", LongWave()));
    ASSERT_TRUE(folder.WriteFile("launcher/click.wav", ShortWave()));
    Load("[Button1]\nx=10\ny=10\n");
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    const std::string was = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // An open device would keep its old driver. Closing it makes the next use try the name just
    // set.
    CloseSoundDevice();
    // Puts driver and device back even when an ASSERT returns early, so later tests can play
    // again.
    struct SRestore {
        std::string driver;
        ~SRestore()
        {
            setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
            CloseSoundDevice();
        }
    } restore{was};
    EXPECT_FALSE(SoundOutputAvailable());
    window->Show();
    app->ProcessMessages();
    // Button1 covers 10,10 to 40,20 with the default 30x10 images, so 15,15 hits it and would
    // sound the click.
    PlatformTesting::MouseDown(window, mbLeft, 15, 15);
    app->ProcessMessages();
    EXPECT_TRUE(window->sounds->empty()) << "a sound nobody can hear was read";
    EXPECT_EQ(Played(), 0u);

    // The device is there again (it is tried anew once closed).
    setenv("SDL_AUDIODRIVER", was.c_str(), 1);
    CloseSoundDevice();
    // The path was resolved when the skin loaded; the earlier silent attempts left no entry that
    // could block this read.
    window->PlaySoundFile(window->backgroundSound, true);
    ASSERT_EQ(window->sounds->size(), 1u);
    EXPECT_EQ(Played(), 1u);
    EXPECT_TRUE(PlatformTesting::SoundPlaying());
}
#endif

TEST_F(SoundTest, NoBackgroundSoundStillSpendsTheFirstShow)
{
    delete window;
    WriteDefaultImages();
    Load("[General]\n");
    EXPECT_EQ(window->backgroundSound, "");
    window->Show();
    app->ProcessMessages();
    // The flag is used up even without music, so a later showing does not count as the first.
    EXPECT_FALSE(window->firstShow);
    EXPECT_EQ(Played(), 0u);
}

TEST_F(SoundTest, ClickSoundCutsTheBackgroundSoundOff)
{
    delete window;
    WriteDefaultImages();
    ASSERT_TRUE(folder.WriteFile("launcher/background.wav", LongWave()));
    ASSERT_TRUE(folder.WriteFile("launcher/click.wav", ShortWave()));
    Load("[Button1]\nx=10\ny=10\n");
    window->Show();
    app->ProcessMessages();
    ASSERT_TRUE(PlatformTesting::SoundPlaying());
    // The press lands on Button1, whose click sound plays without no-stop and so replaces the
    // music.
    PlatformTesting::MouseDown(window, mbLeft, 15, 15);
    app->ProcessMessages();
    const auto played = PlatformTesting::PlayedSounds();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].flags, kClickFlags);
    EXPECT_TRUE(PlatformTesting::WaitSoundsDone(5000));
}

TEST_F(SoundTest, DestroyingTheWindowStopsItsSound)
{
    ASSERT_TRUE(folder.WriteFile("long.wav", LongWave()));
    window->PlaySoundFile(folder.Path("long.wav"), false);
    ASSERT_TRUE(PlatformTesting::SoundPlaying());
    // The playing bytes belong to the window's cache, so destruction has to stop the sound before
    // they are freed.
    delete window;
    window = nullptr;
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
}
