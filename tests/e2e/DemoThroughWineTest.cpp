// The demo game as a player meets it: its real skin, sounds and talk table,
// and its three real Windows programs started through Wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/LauncherSession.h"
#include "tools/demogame/Artwork.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWine = 60000;  // a Wine program's first window

// Mapped windows of the Wine programs come and go; these are the ones a test looks for.
const char* const kLauncher = "Tarnis Launcher";
const char* const kConfiguration = "Tarnis Configuration";
const char* const kGame = "Tarnis - The Game";

class DemoThroughWine : public LauncherSession {
protected:
    void SetUp() override
    {
        LauncherSession::SetUp();
        if (HasFatalFailure()) return;
        // The setup installs Wine: without it this is a broken machine, not a pass.
        ASSERT_TRUE(Shell("command -v wine >/dev/null && timeout 60 wine --version >/dev/null 2>&1"))
            << "Wine cannot run on this machine (scripts/setup.sh installs it: package wine)";

        // The programs run through "wine" on the PATH, in a prefix of the
        // test's own inside the build tree, made once.
        unsetenv("WINE");
        setenv("WINEPREFIX", TARNIS_E2E_WINEPREFIX, 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        std::string error;
        ASSERT_TRUE(PreparePrefix(error)) << "Wine cannot set up a prefix on this machine: " << error;
        wineStarted_ = true;

        folder_ = root_ + "/demo/";
        ASSERT_TRUE(Shell(std::string("'") + TARNIS_DEMOGAME + "' '" + folder_ + "' >/dev/null"))
            << "the demo game could not be laid out";
        InstallLauncher(folder_);
    }

    void TearDown() override
    {
        launcher_.Kill();
        // Ends every Wine program of the prefix and its server.
        if (wineStarted_) Shell("timeout 30 wineserver -k >/dev/null 2>&1; timeout 30 wineserver -w >/dev/null 2>&1");
        LauncherSession::TearDown();
    }

    static bool PreparePrefix(std::string& error)
    {
        const std::string prefix = TARNIS_E2E_WINEPREFIX;
        const std::string ready = prefix + "/.tarnis-e2e-ready";
        // One preparation at a time, should two runs of the suite meet.
        const int lock = open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            error = "cannot lock " + prefix + ".lock";
            if (lock >= 0) close(lock);
            return false;
        }
        bool ok = fs::exists(ready);
        if (!ok) {
            std::error_code ec;
            fs::create_directories(prefix, ec);
            const std::string log = prefix + ".log";
            ok = Shell("timeout 300 wineboot -i >'" + log + "' 2>&1 && timeout 120 wineserver -w") &&
                 Shell("touch '" + ready + "'");
            if (!ok) error = "wineboot failed; see " + log;
        }
        close(lock);
        return ok;
    }

    std::string folder_;
    bool wineStarted_ = false;
};

TEST_F(DemoThroughWine, FirstPlayRunsTheRealConfigurationThenTheGameAndTheLoaderEndsTheLauncher)
{
    StartLauncher(launcher_, folder_);
    const WindowId id = desktop_.WaitWindow(kLauncher, 20000);
    ASSERT_NE(id, 0u) << "the launcher's window did not appear";
    const Geometry g = desktop_.GeometryOf(id);
    EXPECT_EQ(g.width, kBackgroundWidth);
    EXPECT_EQ(g.height, kBackgroundHeight);

    // The buttons' pictures: a point inside Play's rounded outline, off its label.
    const int px = kButtonX + 12, py = kButtonTop + kButtonHeight / 2;
    ASSERT_TRUE(desktop_.MoveTo(id, 10, 10));
    Shot menu;
    ASSERT_TRUE(desktop_.WaitShot(
        id, [](const Shot& s) { return s.CountOther(0, 0, s.width, s.height, s.At(0, 0)) > s.width * s.height / 4; },
        10000, &menu))
        << "the menu was not painted";
    Keep(menu, "menu");

    ASSERT_TRUE(desktop_.MoveTo(id, kButtonX + kButtonWidth / 2, py));
    Shot hovered;
    EXPECT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(px, py) != menu.At(px, py); }, 10000, &hovered))
        << "no hovered look";
    Keep(hovered, "hovered");
    ASSERT_TRUE(desktop_.ButtonDown());
    Shot pressed;
    EXPECT_TRUE(desktop_.WaitShot(
        id, [&](const Shot& s) { return s.At(px, py) != hovered.At(px, py) && s.At(px, py) != menu.At(px, py); }, 10000,
        &pressed))
        << "no pressed look";
    Keep(pressed, "pressed");
    ASSERT_TRUE(desktop_.ButtonUp());

    // The game was never configured: its configuration program comes first,
    // while the launcher is out of sight.
    const WindowId config = desktop_.WaitWindow(kConfiguration, kWine);
    ASSERT_NE(config, 0u) << "the configuration program did not appear";
    EXPECT_FALSE(desktop_.IsVisible(id));
    Shot dialog;
    EXPECT_TRUE(desktop_.WaitShot(
        config, [](const Shot& s) { return s.CountOther(0, 0, s.width, s.height, s.At(0, 0)) > 1000; }, 10000, &dialog));
    Keep(dialog, "configuration");
    // OK: 80x26 at 180,212 of its 360x250 client area, the bottom of the window.
    const Geometry c = desktop_.GeometryOf(config);
    ASSERT_TRUE(desktop_.Click(config, 220, c.height - 250 + 225));
    EXPECT_TRUE(WaitFor(
        [&] { return ReadWholeFile(folder_ + "tarnis.ini").find("firstrun=0") != std::string::npos; }, kWine))
        << "the configuration was not stored";

    // Then the game, and the loader picture in place of the menu.
    EXPECT_NE(desktop_.WaitWindow(kGame, kWine), 0u) << "the game did not start";
    // The game found its folder where a game looks: the value the launcher
    // recorded, in the game's own registry (the Wine prefix), as Wine names it.
    std::string windowsFolder = "Z:" + PhysicalFolder(folder_);
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    std::string gameLog = ReadWholeFile(folder_ + "tarnis.log");
    std::erase(gameLog, '\r');  // written in text mode
    EXPECT_NE(gameLog.find("installed in: " + windowsFolder + "\n"), std::string::npos) << gameLog;
    EXPECT_NE(gameLog.find("found its folder: yes\n"), std::string::npos) << gameLog;
    // Its command line names the program alone (Wine quotes the path only
    // when it needs to).
    EXPECT_NE(gameLog.find(windowsFolder + "\\tarnis.exe"), std::string::npos) << gameLog;
    EXPECT_EQ(gameLog.find("argument:"), std::string::npos) << gameLog;
    EXPECT_TRUE(WaitFor(
        [&] {
            const Geometry l = desktop_.GeometryOf(id);
            return desktop_.IsVisible(id) && l.width == kLoaderWidth && l.height == kLoaderHeight;
        },
        kWine))
        << "no loader screen";
    EXPECT_EQ(launcher_.WaitExit(30000), 0) << "the loader's delay did not end the launcher";

    // The player ends the game.
    const WindowId game = desktop_.WaitWindow(kGame, 1000);
    if (game != 0) {
        desktop_.MoveTo(game, 100, 100);
        desktop_.Key(game, "Escape");
        EXPECT_TRUE(WaitFor([&] { return !desktop_.IsVisible(game); }, 20000)) << "the game did not end";
    }
}

}  // namespace
