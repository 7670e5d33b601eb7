// The buttons: play (with first-run configuration and loader picture),
// configure, update and quit; the programs they start, the messages, the
// window afterwards and who may take the mutex then.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Testing.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/support/ButtonCases.h"
#include "tests/support/PadDriver.h"

using namespace tarnis;

namespace {

// Drives the launcher's buttons from outside: small recorder programs stand in the game folder,
// the launcher is started, a button is clicked, and the recorders' log tells what ran. ActionTest
// does this for each entry of ButtonCases and then compares messages, window and mutex with that
// entry. The other tests cover single situations such as a lost mutex, a controller, odd folder
// names and a slow registry. Files the launcher reads while starting must be written before Start,
// and frmMain is used only after it.
class ActionTest : public LauncherTest, public ::testing::WithParamInterface<SButtonCase> {};

TEST_P(ActionTest, ButtonDoesWhatItsNumberMeans)
{
    const SButtonCase& c = GetParam();
    ASSERT_TRUE(game_->WriteSkin(SkinWithLoader(GameFolder::StandardSkin(), c.loader)));
    // Starts with the letters of a bitmap header but holds no picture, for a case whose loader
    // names this file.
    ASSERT_TRUE(game_->WriteFile("launcher/broken.bmp", "BM this is no bitmap"));
    // A null settings pointer means the case writes no settings file of its own.
    if (c.settings) {
        ASSERT_TRUE(game_->WriteSettings(c.settings));
    }
    ASSERT_TRUE(game_->WriteRecorder("tnconfig.exe", c.configures ? ERecorderAction::Configure : ERecorderAction::None));
    ASSERT_TRUE(game_->WriteRecorder("tnupdate.exe", ERecorderAction::WaitForRelease));

    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible()) << "start-up failed";
    // Every frame that reaches the screen from now on: a loader frame is one
    // of the loader picture's size or colour.
    int loaderFrames = 0;
    // Installed after Start, so frames of the start-up are not counted. The size test catches the
    // 640 by 480 loader window, the pixel test a loader picture shown at another size; a frame
    // that meets both still adds only 1.
    PlatformTesting::SetPresentHandler([&loaderFrames](TForm* form, int32_t width, int32_t height) {
        loaderFrames += (width == 640 && height == 480) || PlatformTesting::Pixel(form, 200, 150) == 0x008000;
    });
    // The handler refers to the local loaderFrames. This object is declared after it and so
    // destroyed first, which removes the handler on every way out, including a failed ASSERT.
    struct HandlerReset {
        ~HandlerReset() { PlatformTesting::SetPresentHandler(nullptr); }
    } handlerReset;
    // Removed only after the start-up, so the launcher first meets the missing file when the
    // button is clicked.
    if (c.missing) {
        ASSERT_TRUE(game_->Remove(c.missing));
    }

    frmMain->ButtonClicked(c.button);
    // Waited-for programs have ended by now; the others may still be starting.
    const std::vector<SRecordedStart> atReturn = game_->ReadLog();
    const std::vector<SRecordedStart> starts = game_->WaitForStarts(c.starts.size());

    ExpectButtonStarts(c, *game_, atReturn, starts, root_ + "/game");
    // A fatal assertion inside the helper returns from the helper alone; without this check the
    // test would go on after it.
    if (HasFatalFailure()) return;

    EXPECT_EQ(messages_, c.messages);
    for (size_t i = 0; i < visibleAtMessage_.size(); ++i) EXPECT_TRUE(visibleAtMessage_[i]) << "message " << i;
    for (const std::string& caption : captions_) EXPECT_EQ(caption, "Tarnis Launcher");

    switch (c.window) {
    case EButtonWindow::Closed:
        EXPECT_TRUE(RunUntil([] { return Application->Terminated(); }));
        EXPECT_FALSE(frmMain->Visible());
        // Let anything still queued reach the screen: none of it is the loader.
        Application->ProcessMessages();
        // Counted over all frames since the start, so even a loader picture shown for one frame
        // before closing fails here.
        EXPECT_EQ(loaderFrames, 0) << "the loader picture reached the screen";
        break;
    // The whole menu must be back, not just a visible window: width, five buttons, version text
    // and the permission to close.
    case EButtonWindow::Menu:
        Application->ProcessMessages();
        EXPECT_FALSE(Application->Terminated());
        EXPECT_TRUE(frmMain->Visible());
        EXPECT_EQ(frmMain->Width(), 400);
        EXPECT_EQ(frmMain->buttons->size(), 5u);
        EXPECT_EQ(frmMain->versionText, "v2.15");
        EXPECT_TRUE(frmMain->canClose);
        break;
    case EButtonWindow::Loader:
        Application->ProcessMessages();
        EXPECT_FALSE(Application->Terminated());
        EXPECT_TRUE(frmMain->Visible());
        EXPECT_EQ(frmMain->Width(), 640);
        EXPECT_EQ(frmMain->Height(), 480);
        // The button list must still exist but be empty. The ASSERT guards the dereference in the
        // next check.
        ASSERT_NE(frmMain->buttons, nullptr);
        EXPECT_TRUE(frmMain->buttons->empty());
        EXPECT_TRUE(frmMain->versionText.empty());
        EXPECT_FALSE(frmMain->canClose);
        EXPECT_TRUE(frmMain->timerDelayExit->Enabled());
        EXPECT_TRUE(RunUntil([&loaderFrames] { return loaderFrames > 0; })) << "the loader picture is shown";
        break;
    }
    // The probe asks for the mutex from outside: "timeout" means the launcher still holds it,
    // "owned" that the probe could take it.
    EXPECT_EQ(ProbeMutex(), c.mutexOurs ? "timeout" : "owned");
}

// The case's name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Buttons, ActionTest, ::testing::ValuesIn(ButtonCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(LauncherTest, QuitClosesEvenWhileClosingIsForbidden)
{
    Start();
    // Forbids closing the way the loader screen does; button 4 has to get past this.
    frmMain->canClose = false;
    frmMain->ButtonClicked(4);
    EXPECT_TRUE(RunUntil([] { return Application->Terminated(); }));
}

TEST_F(LauncherTest, MutexTakenMeanwhileLeavesTheLauncherWithout)
{
    Start();
    // Button 2 gives the mutex up while the configuration runs; another
    // process takes it meanwhile.
    std::unique_ptr<MutexHolder> holder;
    ASSERT_TRUE(game_->WriteRecorder("tnconfig.exe", ERecorderAction::WaitForRelease));
    // ButtonClicked(2) does not return until the program ends, so the mutex is taken from a timer
    // that fires during that wait.
    TTimer timer(Application);
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) {
        // Only once the program's own look at the mutex is over.
        const auto log = game_->ReadLog();
        // Three reasons to wait for the next tick or do nothing: the mutex is already taken, no
        // program has started, or its record does not yet tell what it saw of the mutex.
        if (holder || log.empty() || log[0].mutex.empty()) return;
        holder = std::make_unique<MutexHolder>("hold");
        // Released only after the holder exists. The other way round, the program could end and
        // the launcher take its mutex back first.
        game_->Release();
    };
    timer.SetEnabled(true);
    frmMain->ButtonClicked(2);
    timer.SetEnabled(false);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->Result(), "owned");
    // The launcher goes on without the mutex: no handle, no message, and the window still there.
    EXPECT_EQ(frmMain->instanceMutex, nullptr);
    EXPECT_TRUE(frmMain->Visible());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LauncherTest, ClickOnTheConfigureButtonRunsTheProgramAndComesBack)
{
    ASSERT_TRUE(game_->WriteRecorder("tnconfig.exe", ERecorderAction::None));
    Start();
    ASSERT_TRUE(frmMain->Visible());
    // Button 2 lies at (20, 60), 100 by 30.
    PlatformTesting::MouseMove(frmMain, 70, 75);
    PlatformTesting::MouseDown(frmMain, mbLeft, 70, 75);
    PlatformTesting::MouseUp(frmMain, mbLeft, 70, 75);
    // The window was visible before the click as well, so its visibility counts only together with
    // the ended record.
    EXPECT_TRUE(RunUntil([&] {
        const auto log = game_->ReadLog();
        return log.size() == 1 && log[0].ended && frmMain->Visible();
    }));
    const auto log = game_->ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].program, "tnconfig.exe");
    EXPECT_TRUE(log[0].arguments.empty());
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(LauncherTest, AControllerStartsTheGameAndItsBIsRefusedOnTheLoaderScreen)
{
    // With firstrun=0 Play starts the game straight away, so exactly one start is expected below.
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
    // Declared before the clock is held, so the clock runs again on every way out of the test.
    struct ClockThaw {
        ~ClockThaw() { PlatformTesting::ThawClock(); }
    } thaw;
    PadDriver::HoldTheClock();
    int32_t pad = -1;
    // Plugged in after the start; the first direction focuses Play, A clicks it.
    PadDriver::Plug(pad);
    PadDriver::Tap(pad, kPadDown);
    // The focus counts from 0 in the button list, while ButtonClicked takes 1 for the same Play
    // button.
    EXPECT_EQ(frmMain->focusButton, 0);
    PadDriver::Tap(pad, kPadSouth);
    const auto starts = game_->WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "tarnis.exe");
    ASSERT_NE(frmMain->buttons, nullptr);
    EXPECT_TRUE(frmMain->buttons->empty()) << "the loader picture is shown";
    PadDriver::Tap(pad, kPadEast);
    Application->ProcessMessages();
    EXPECT_TRUE(frmMain->Visible());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LauncherTest, ProgramsInAFolderWithBlanksQuotesAndShellCharactersStart)
{
    // Were the path handed to a shell unquoted, the two touch commands would create pwned and
    // pwned2; the checks at the end look for both in the game folder.
    const std::string name = "my game's dir $(touch pwned); `touch pwned2` & *";
    // Everything written afterwards has to land in the new folder, so this comes before the
    // recorder and the settings.
    PrepareGame(name);
    ASSERT_TRUE(game_->WriteRecorder("tnconfig.exe", ERecorderAction::None));
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
    // The configuration is waited for and the game is not, so clicking in this order fixes the
    // order of the two log entries.
    frmMain->ButtonClicked(2);
    frmMain->ButtonClicked(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The game is not waited for: its record is whole once it says it ended.
    auto finished = [&] {
        const auto log = game_->ReadLog();
        return log.size() >= 2 && log[1].ended;
    };
    while (!finished() && std::chrono::steady_clock::now() < deadline) usleep(2000);
    const auto log = game_->ReadLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].program, "tnconfig.exe");
    EXPECT_EQ(log[0].path, root_ + "/" + name + "/tnconfig.exe");
    EXPECT_EQ(log[0].folder, root_ + "/" + name);
    EXPECT_EQ(log[1].program, "tarnis.exe");
    EXPECT_EQ(log[1].path, root_ + "/" + name + "/tarnis.exe");
    EXPECT_EQ(log[1].folder, root_ + "/" + name);
    EXPECT_EQ(RegisteredPath(), root_ + "/" + name);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(access((game_->Path() + "pwned").c_str(), F_OK), -1);
    EXPECT_EQ(access((game_->Path() + "pwned2").c_str(), F_OK), -1);
}

TEST_F(LauncherTest, AFolderWithADoubleQuoteStartsNothing)
{
    // Its command line would end the program's path at the quote, naming
    // another program ("<root>/a" for "<root>/a\" b/tnconfig.exe"), here a
    // recorder that would tell.
    const std::string name = "a\" b";
    // Placed in the root folder under the name a cut path would reach, and writing to the log the
    // game's folder uses, so a wrong start would show up in ReadLog.
    ASSERT_TRUE(GameFolder(root_, root_ + "/calls.log").WriteRecorder("a", ERecorderAction::None));
    PrepareGame(name);
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
    frmMain->ButtonClicked(2);
    frmMain->ButtonClicked(1);
    // One message for each click, in the order of the clicks.
    EXPECT_EQ(messages_, (std::vector<std::string>{kErrorRunConfig, kErrorRunGame}));
    EXPECT_TRUE(frmMain->Visible());
    EXPECT_TRUE(game_->ReadLog().empty());
}

TEST_F(LauncherTest, TheFirstWindowsProgramWaitsUntilTheRunnersRegistryHoldsTheFolder)
{
    // The runner's "reg add" is held back until the game would have started.
    const std::string hold = game_->LogPath() + ".reghold";
    ASSERT_TRUE(game_->WriteFile("../calls.log.reghold", ""));
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
    // The click may block until the registry is written, so another thread has to lift the hold.
    // It uses locals by reference and must be joined before the test can return; an ASSERT between
    // here and the join would destroy a running thread and end the process.
    std::thread releaser([&] {
        auto raw = [&] {
            std::ifstream in(game_->LogPath());
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        // A file that does not exist yet reads as empty text, so this simply stays false until the
        // request is logged.
        auto addAsked = [&] {
            std::ifstream in(game_->LogPath() + ".reg");
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).find("add ") !=
                   std::string::npos;
        };
        const auto begin = std::chrono::steady_clock::now();
        while (!addAsked() && std::chrono::steady_clock::now() - begin < std::chrono::seconds(20)) usleep(2000);
        // A start that did not wait shows within this window.
        const auto asked = std::chrono::steady_clock::now();
        // Watches for up to 500 ms for a start that came too early and stops as soon as one is
        // seen. When all is well, the full half second passes before the hold is lifted.
        while (raw().find("start tarnis.exe") == std::string::npos &&
               std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(500))
            usleep(2000);
        unlink(hold.c_str());
    });
    frmMain->ButtonClicked(1);
    releaser.join();
    std::string log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The usleep in the condition is the pause between two looks; it is reached only while the
    // start is missing and time is left.
    do {
        std::ifstream in(game_->LogPath());
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } while (log.find("start tarnis.exe") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
             usleep(2000) == 0);
    const size_t registry = log.find("registry Z:");
    const size_t started = log.find("start tarnis.exe");
    ASSERT_NE(registry, std::string::npos) << log;
    // Needed before the comparison: a missing start would be npos, the largest value, and would
    // pass as later than the registry line.
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_LT(registry, started) << log;
}
