// The launcher's sounds along its flows: the menu's music, what the buttons
// do to it, and the loader screen.
#include <gtest/gtest.h>

#include "launcher/Main.h"
#include "platform/Sound.h"
#include "platform/Testing.h"
#include "tests/launcher/LauncherFixture.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

// Music that plays far longer than any test runs.
std::string LongWave()
{
    SWaveOptions options;
    options.bits = 8;
    options.rate = 8000;
    return WriteWave(ConstantSamples(8000 * 60, 1, 0), options);
}

class LauncherSoundTest : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        if (HasFatalFailure()) return;
        std::string skin = GameFolder::StandardSkin();
        const std::string from = "BackgroundSound=\n";
        skin.replace(skin.find(from), from.size(), "BackgroundSound=music.wav\n");
        ASSERT_TRUE(game_->WriteSkin(skin));
        ASSERT_TRUE(game_->WriteFile("launcher/music.wav", LongWave()));
        PlatformTesting::ClearPlayedSounds();
    }
    void TearDown() override
    {
        PlaySoundA(nullptr, nullptr, SND_PURGE);
        LauncherTest::TearDown();
    }

    // Starts the launcher: its music plays once the menu shows.
    void StartWithMusic()
    {
        Start();
        ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
        Application->ProcessMessages();
        ASSERT_EQ(PlatformTesting::PlayedSounds().size(), 1u);
        ASSERT_TRUE(PlatformTesting::SoundPlaying());
    }
    static size_t Played() { return PlatformTesting::PlayedSounds().size(); }
};

TEST_F(LauncherSoundTest, TheMusicStartsAgainAfterTheConfigurationProgram)
{
    ASSERT_TRUE(game_->WriteRecorder("tnconfig.exe", ERecorderAction::None));
    StartWithMusic();
    frmMain->ButtonClicked(2);
    Application->ProcessMessages();
    EXPECT_TRUE(frmMain->Visible());
    // Hiding stopped it; the menu's music is started once more and plays.
    EXPECT_EQ(Played(), 2u);
    EXPECT_TRUE(PlatformTesting::SoundPlaying());
}

TEST_F(LauncherSoundTest, TheMenusMusicGoesOnIntoTheLoader)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    StartWithMusic();
    frmMain->ButtonClicked(1);
    Application->ProcessMessages();
    ASSERT_TRUE(frmMain->Visible());
    ASSERT_EQ(frmMain->Width(), 640) << "the loader screen shows";
    // The window was never hidden: the same music plays on, not started again.
    EXPECT_EQ(Played(), 1u);
    EXPECT_TRUE(PlatformTesting::SoundPlaying());
}

TEST_F(LauncherSoundTest, TheLoaderIsSilentAfterAFirstRun)
{
    StartWithMusic();
    frmMain->ButtonClicked(1);  // no settings yet: the configuration program runs first
    Application->ProcessMessages();
    ASSERT_TRUE(frmMain->Visible());
    ASSERT_EQ(frmMain->Width(), 640) << "the loader screen shows";
    // Hiding for the configuration program stopped the music, and the loader
    // screen is not a first show.
    EXPECT_EQ(Played(), 1u);
    EXPECT_FALSE(PlatformTesting::SoundPlaying());
}

}  // namespace
