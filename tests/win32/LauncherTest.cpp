// The launcher on the Windows backend, headless, in a game folder of its own:
// start-up with the system's named mutex and registry, and the buttons that
// start real Windows programs (copies of a recorder) through CreateProcessA.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Testing.h"
#include "tests/support/ButtonCases.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/win32/SystemState.h"

namespace {

const std::string kSummary = "\n\nPlease restore the installation or reinstall the game.";

// The recorder sits beside this program.
std::string RecorderProgram()
{
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path = self;
    return path.substr(0, path.find_last_of('\\') + 1) + "tarnis-test-recorder.exe";
}

class WindowsLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = MakeTempFolder("tarnis-launcher");
        ASSERT_FALSE(root_.empty());
        savedKey_ = RegisteredPathIn32BitView();
        RestoreInstallKey("<none>");
        char folder[MAX_PATH] = {};
        ::GetCurrentDirectoryA(MAX_PATH, folder);
        startFolder_ = folder;

        game_ = std::make_unique<GameFolder>(root_ + "game\\", root_ + "calls.log");
        ASSERT_TRUE(game_->WriteStandardGame());
        // Real programs in place of the recording scripts; the game's carries
        // the version 2.1.5.0 of the standard game.
        for (const char* program : {"tarnis.exe", "tnconfig.exe", "tnupdate.exe"})
            ASSERT_TRUE(::CopyFileA(RecorderProgram().c_str(), (game_->Path() + program).c_str(), FALSE)) << program;
        ::SetEnvironmentVariableA("TARNIS_RECORDER_LOG", game_->LogPath().c_str());
        ::SetEnvironmentVariableA("TARNIS_RECORDER_CONFIGURE", nullptr);

        tarnis::PlatformTesting::UseHeadless();
        tarnis::PlatformTesting::SetExeName(game_->Path() + "tarnis-launcher.exe");
        tarnis::PlatformTesting::SetMessageBoxHandler([this](const std::string& text, const std::string& caption) {
            messages_.push_back(text);
            captions_.push_back(caption);
        });
        // The talk table is opened by its bare name, in the current folder.
        ASSERT_TRUE(::SetCurrentDirectoryA(game_->Path().c_str()));
    }

    void TearDown() override
    {
        if (tarnis::frmMain != nullptr) tarnis::ReleaseInstanceMutex(tarnis::frmMain->instanceMutex);
        app_.reset();
        tarnis::PlatformTesting::SetMessageBoxHandler(nullptr);
        tarnis::PlatformTesting::SetExeName("");
        ::SetCurrentDirectoryA(startFolder_.c_str());
        if (game_) {
            // Recorders still running end before their folder goes.
            game_->Release();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                bool running = false;
                for (const auto& start : game_->ReadLog()) running = running || !start.ended;
                if (!running || std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::error_code ec;
        for (int attempt = 0; attempt < 50 && std::filesystem::exists(root_, ec); ++attempt) {
            std::filesystem::remove_all(root_, ec);
            if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a program just ending
        }
        RestoreInstallKey(savedKey_);
    }

    void Start()
    {
        app_ = std::make_unique<tarnis::TApplication>();
        tarnis::Application->SetTitle("Tarnis");
        tarnis::Application->Initialize();
        tarnis::Application->CreateForm(tarnis::frmMain);
        tarnis::Application->ProcessMessages();
        if (!tarnis::Application->Terminated()) tarnis::frmMain->Show();
    }

    // The game folder as the registry holds it: no trailing separator.
    std::string GameFolderPath() const { return root_ + "game"; }

    std::string root_;
    std::string savedKey_;
    std::string startFolder_;
    std::unique_ptr<GameFolder> game_;
    std::unique_ptr<tarnis::TApplication> app_;
    std::vector<std::string> messages_;
    std::vector<std::string> captions_;
};

TEST_F(WindowsLauncherTest, CompleteInstallationShowsTheMenuAndRegistersTheFolderInThe32BitView)
{
    Start();
    ASSERT_NE(tarnis::frmMain, nullptr);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(tarnis::Application->Terminated());
    EXPECT_TRUE(tarnis::frmMain->Visible());
    EXPECT_EQ(tarnis::frmMain->Width(), 400);
    EXPECT_EQ(tarnis::frmMain->Height(), 300);
    // The game's version resource, through the system's version calls.
    EXPECT_EQ(tarnis::frmMain->versionText, "v2.15");
    EXPECT_EQ(tarnis::PlatformTesting::WindowTitle(tarnis::frmMain), "Tarnis Launcher");
    EXPECT_EQ(RegisteredPathIn32BitView(), GameFolderPath());
    EXPECT_EQ(ProbeMutexFromAnotherThread(), "timeout");
}

TEST_F(WindowsLauncherTest, MutexHeldElsewhereEndsTheLauncherSilently)
{
    MutexHoldingThread holder;
    ASSERT_EQ(holder.Result(), "owned");
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_FALSE(tarnis::frmMain->Visible());
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
}

TEST_F(WindowsLauncherTest, AbandonedMutexStopsOneLauncherAndIsFreeAfterwards)
{
    AbandonedMutex abandoned;
    ASSERT_EQ(abandoned.Result(), "owned");
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_EQ(tarnis::frmMain->instanceMutex, nullptr);
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
    // The wait that saw the abandonment made the mutex this process's: it was
    // given back, so the next launcher (here another thread) gets it.
    EXPECT_EQ(ProbeMutexFromAnotherThread(), "owned");
}

TEST_F(WindowsLauncherTest, IncompleteFolderShowsNotInstalledAndRegistersNothing)
{
    ASSERT_TRUE(game_->Remove("vessik.key"));
    Start();
    EXPECT_EQ(messages_, std::vector<std::string>{"The game does not seem to be properly installed." + kSummary});
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_FALSE(tarnis::frmMain->Visible());
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
}

class WindowsButtonTest : public WindowsLauncherTest, public ::testing::WithParamInterface<SButtonCase> {};

TEST_P(WindowsButtonTest, ButtonDoesWhatItsNumberMeans)
{
    const SButtonCase& c = GetParam();
    ASSERT_TRUE(game_->WriteSkin(SkinWithLoader(GameFolder::StandardSkin(), c.loader)));
    ASSERT_TRUE(game_->WriteFile("launcher/broken.bmp", "BM this is no bitmap"));
    if (c.settings) {
        ASSERT_TRUE(game_->WriteSettings(c.settings));
    }
    if (!c.configures) ::SetEnvironmentVariableA("TARNIS_RECORDER_CONFIGURE", "0");
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible()) << "start-up failed";
    if (c.missing) {
        ASSERT_TRUE(game_->Remove(c.missing));
    }

    // A program that can't be started is CreateProcessA failing for real.
    tarnis::frmMain->ButtonClicked(c.button);
    const std::vector<SRecordedStart> atReturn = game_->ReadLog();
    const std::vector<SRecordedStart> starts = game_->WaitForStarts(c.starts.size());
    ExpectButtonStarts(c, *game_, atReturn, starts, GameFolderPath());
    if (HasFatalFailure()) return;
    EXPECT_EQ(messages_, c.messages);
    for (const std::string& caption : captions_) EXPECT_EQ(caption, "Tarnis Launcher");

    tarnis::Application->ProcessMessages();
    switch (c.window) {
    case EButtonWindow::Closed:
        EXPECT_TRUE(tarnis::PlatformTesting::RunUntil([] { return tarnis::Application->Terminated(); }, 5000));
        EXPECT_FALSE(tarnis::frmMain->Visible());
        break;
    case EButtonWindow::Loader:
        EXPECT_FALSE(tarnis::Application->Terminated());
        EXPECT_EQ(tarnis::frmMain->Width(), 640);
        EXPECT_EQ(tarnis::frmMain->Height(), 480);
        EXPECT_FALSE(tarnis::frmMain->canClose);
        EXPECT_TRUE(tarnis::frmMain->timerDelayExit->Enabled());
        EXPECT_EQ(tarnis::PlatformTesting::Pixel(tarnis::frmMain, 320, 240), 0x008000u);
        break;
    case EButtonWindow::Menu:
        EXPECT_FALSE(tarnis::Application->Terminated());
        EXPECT_TRUE(tarnis::frmMain->Visible());
        EXPECT_EQ(tarnis::frmMain->Width(), 400);
        EXPECT_EQ(tarnis::frmMain->buttons->size(), 5u);
        EXPECT_TRUE(tarnis::frmMain->canClose);
        break;
    }
    EXPECT_EQ(ProbeMutexFromAnotherThread(), c.mutexOurs ? "timeout" : "owned");
}

INSTANTIATE_TEST_SUITE_P(Buttons, WindowsButtonTest, ::testing::ValuesIn(ButtonCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
