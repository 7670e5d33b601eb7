// The launcher's free functions on their own: version text, command line,
// arguments, registry value, installation check and program starting.
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Files.h"
#include "platform/Testing.h"
#include "tests/launcher/LauncherFixture.h"

using namespace tarnis;

// The four 16-bit parts of a file version and the text expected for them.
struct VersionCase {
    uint16_t version[4];
    const char* text;
};

class FileVersionTest : public LauncherTest, public ::testing::WithParamInterface<VersionCase> {};

// Writes a game program with the row's version into the folder and reads it back through the
// launcher's function, so the parsing of the file is tested along with the format.
TEST_P(FileVersionTest, VersionTextIsMajorDotMinorAndBuild)
{
    PeOptions options;
    for (int i = 0; i < 4; ++i) options.version[i] = GetParam().version[i];
    ASSERT_TRUE(game_->WriteGameProgram(options));
    // A marker instead of an empty string, so that a success that never writes the text is
    // noticed.
    std::string text = "untouched";
    ASSERT_TRUE(GetFileVersionText(game_->Path() + "tarnis.exe", text));
    EXPECT_EQ(text, GetParam().text);
}

// The second and third parts follow each other without a separator and the fourth isn't shown: {1,
// 2, 10, 7} gives "v1." then "2" and "10", so "v1.210". Zeros are kept, and the last row takes
// each part to its 16-bit maximum.
INSTANTIATE_TEST_SUITE_P(Versions, FileVersionTest,
                         ::testing::Values(VersionCase{{2, 1, 5, 0}, "v2.15"}, VersionCase{{1, 2, 10, 7}, "v1.210"},
                                           VersionCase{{2, 0, 0, 5}, "v2.00"}, VersionCase{{0, 0, 0, 0}, "v0.00"},
                                           VersionCase{{65535, 65535, 65535, 65535}, "v65535.6553565535"}));

// The failures range from a program without the version resource and an empty file to a name that
// doesn't exist. Each must return false and keep the caller's text.
TEST_F(LauncherTest, FileWithoutVersionLeavesTheTextUntouched)
{
    PeOptions options;
    options.resource = PeOptions::Resource::None;
    ASSERT_TRUE(game_->WriteGameProgram(options));
    ASSERT_TRUE(game_->WriteFile("empty.exe", ""));
    for (const char* name : {"tarnis.exe", "empty.exe", "vessik.key", "data", "missing.exe"}) {
        // Set anew for each name, so a text changed by one file can't spill into the next check.
        std::string text = "untouched";
        EXPECT_FALSE(GetFileVersionText(game_->Path() + name, text)) << name;
        EXPECT_EQ(text, "untouched") << name;
    }
}

// A pure string function, so no game folder is needed. The path is quoted even without blanks in
// it, and empty arguments leave no blank after the closing quote.
TEST(CommandLineTest, QuotedProgramPathThenArguments)
{
    struct Case {
        const char* folder;
        const char* program;
        const char* arguments;
        const char* line;
    };
    for (const Case& c : {
             Case{"C:\\Games\\Game\\", "tarnis.exe", "", "\"C:\\Games\\Game\\tarnis.exe\""},
             Case{"C:\\Games\\Game", "tnconfig.exe", "-firstrun", "\"C:\\Games\\Game\\tnconfig.exe\" -firstrun"},
             Case{"C:\\My Games\\Tarnis\\", "tnupdate.exe", "-launch", "\"C:\\My Games\\Tarnis\\tnupdate.exe\" -launch"},
             Case{"E:\\", "tarnis.exe", "", "\"E:\\tarnis.exe\""},
             Case{"", "tarnis.exe", "", "\"tarnis.exe\""},
         }) {
        EXPECT_EQ(BuildCommandLine(c.folder, c.program, c.arguments), c.line);
    }
    // A folder that ends with this system's own separator gets no backslash.
    const std::string own = std::string("game") + PathDelim;
    // With a slash as PathDelim the expected line is "game/tarnis.exe" in its quotes, with no
    // backslash after the slash.
    EXPECT_EQ(BuildCommandLine(own, "tarnis.exe", ""), "\"" + own + "tarnis.exe\"");
}

// Both spellings of a folder must store the same value. The application object is created first
// because an empty folder is resolved through it.
TEST_F(LauncherTest, RegisteredPathHasNoTrailingSeparator)
{
    app_ = std::make_unique<TApplication>();
    for (const std::string& folder : {root_ + "/other/", root_ + "/other"}) {
        EXPECT_TRUE(RegisterInstallPath(folder));
        EXPECT_EQ(RegisteredPath(), root_ + "/other");
    }
    // Empty: the application folder.
    EXPECT_TRUE(RegisterInstallPath(""));
    EXPECT_EQ(RegisteredPath(), root_ + "/game");
}

// The recorder standing in for the runner writes down each registry call, so the exact commands
// and their order can be compared. The steps build on each other: the value stored by the first
// call is what the second one finds.
TEST_F(LauncherTest, TheWindowsRunnersRegistryGetsTheFolderInTheGamesViewWhenItDiffers)
{
    app_ = std::make_unique<TApplication>();
    const std::string calls = root_ + "/calls.log.reg";
    // The folder as a Windows program sees it: /tmp/x/game becomes Z:\tmp\x\game.
    std::string folder = "Z:" + root_ + "/game";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string key = "HKLM\\SOFTWARE\\Brennick\\TN\\Tarnis";
    auto registered = [&] {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns a string.
        EXPECT_TRUE(RegisterInstallPath(""));
        // The registry calls are made in the background; reading the file before they end could
        // miss the "reg add".
        PlatformTesting::WaitProgramEnvironment();
        std::string text;
        ReadWholeFile(calls, text);
        // Deleted after reading, so each call of the lambda returns only the commands it caused
        // itself.
        unlink(calls.c_str());
        return text;
    };
    // The standard game is a 32-bit program: it reads the 32-bit view.
    EXPECT_EQ(registered(), "reg query " + key + " /v Path /reg:32\nreg add " + key + " /v Path /t REG_SZ /d " + folder +
                                " /f /reg:32\n");
    EXPECT_EQ(registered(), "reg query " + key + " /v Path /reg:32\n");  // there already

    // A 64-bit program reads the other view, where nothing is stored yet, so the query is followed
    // by an add again.
    PeOptions wide;
    wide.pe32Plus = true;
    ASSERT_TRUE(game_->WriteGameProgram(wide));
    EXPECT_EQ(registered(), "reg query " + key + " /v Path /reg:64\nreg add " + key + " /v Path /t REG_SZ /d " + folder +
                                " /f /reg:64\n");

    // Without the runner, or without a Windows game, nothing is asked, and
    // our own store is what counts.
    setenv("WINE", (root_ + "/no-wine").c_str(), 1);
    EXPECT_EQ(registered(), "");
    // The runner is restored before the game is replaced by a script, so that each of the two
    // silent cases has a single cause.
    setenv("WINE", (root_ + "/wine-recorder").c_str(), 1);
    ASSERT_TRUE(game_->WriteFile("tarnis.exe", "#!/bin/sh\n"));
    EXPECT_EQ(registered(), "");
    EXPECT_EQ(RegisteredPath(), root_ + "/game");
}

// An empty name stands for the application folder and a trailing separator makes no difference.
// The root exists but holds no game of its own, so existence alone isn't enough.
TEST_F(LauncherTest, InstallationCheckOfAnotherFolder)
{
    app_ = std::make_unique<TApplication>();
    EXPECT_TRUE(CheckInstallation(""));
    EXPECT_TRUE(CheckInstallation(root_ + "/game"));
    EXPECT_TRUE(CheckInstallation(root_ + "/game/"));
    EXPECT_FALSE(CheckInstallation(root_));
    EXPECT_FALSE(CheckInstallation(root_ + "/nothing"));
}

// Ownership is checked from a second process at each step: taken, free after the release, refused
// while another process holds it, and free once that process is gone.
TEST_F(LauncherTest, MutexIsTakenOnceAndFreeAgainAfterRelease)
{
    HANDLE mine = AcquireInstanceMutex();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(ProbeMutex(), "timeout");
    ReleaseInstanceMutex(mine);
    EXPECT_EQ(ProbeMutex(), "owned");
    ReleaseInstanceMutex(nullptr);  // ignored
    {
        // The inner block bounds the holder's life. Its destructor waits for the process to end,
        // so the mutex is free again before the next attempt.
        MutexHolder holder("hold");
        EXPECT_EQ(AcquireInstanceMutex(), nullptr);
    }
    mine = AcquireInstanceMutex();
    EXPECT_NE(mine, nullptr);
    ReleaseInstanceMutex(mine);
}

TEST_F(LauncherTest, RunProgramWaitsWhileTheLaunchersMessagesRun)
{
    app_ = std::make_unique<TApplication>();
    ASSERT_TRUE(game_->WriteRecorder("tnconfig.exe", ERecorderAction::WaitForRelease));
    // Only a message of the launcher lets the program end: a wait that didn't
    // run them would last until the program gives up on its own.
    bool released = false;
    TTimer timer(Application);
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) {
        // Releases once, and only after the program is in the log. The flag later proves that the
        // timer, and so the message loop, ran during the wait.
        if (!released && !game_->ReadLog().empty()) released = game_->Release();
    };
    timer.SetEnabled(true);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunProgram("", "tnconfig.exe", "-a  \"b c\" d\\\"e\\\\ $(f)", true));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(released);
    EXPECT_LT(took, std::chrono::seconds(15));
    const auto log = game_->ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ended);
    // The arguments as a Windows program would split its command line.
    EXPECT_EQ(log[0].arguments, (std::vector<std::string>{"-a", "b c", "d\"e\\\\", "$(f)"}));
    // The empty folder given above means the application folder, which is also where the program
    // runs.
    EXPECT_EQ(log[0].folder, root_ + "/game");
}

TEST_F(LauncherTest, RunProgramWithoutWaitReturnsWhileItRuns)
{
    app_ = std::make_unique<TApplication>();
    ASSERT_TRUE(game_->WriteRecorder("tnupdate.exe", ERecorderAction::WaitForRelease));
    EXPECT_TRUE(RunProgram(game_->Path(), "tnupdate.exe", "", false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the program has recorded its mutex result. From then on it can end only by
    // Release() or by giving up, so the check for a missing end below isn't a race against a quick
    // exit.
    while (game_->ReadLog().empty() || game_->ReadLog()[0].mutex.empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        usleep(2000);
    }
    EXPECT_FALSE(game_->ReadLog()[0].ended);
    EXPECT_TRUE(game_->ReadLog()[0].arguments.empty());
}

// A missing file, a file that may not be executed and a missing folder must all give false, with
// and without waiting.
TEST_F(LauncherTest, RunProgramThatCannotStartIsFalse)
{
    app_ = std::make_unique<TApplication>();
    ASSERT_TRUE(game_->WriteFile("plain.exe", "not runnable"));  // no execute permission
    EXPECT_FALSE(RunProgram("", "missing.exe", "", true));
    EXPECT_FALSE(RunProgram("", "plain.exe", "", false));
    EXPECT_FALSE(RunProgram(root_ + "/nowhere", "tnconfig.exe", "", true));
    EXPECT_TRUE(game_->ReadLog().empty());
}
