// The demo game as a player meets it: its real skin, sounds and talk table,
// and its three real Windows programs started through Wine.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/ButtonPictures.h"
#include "tests/e2e/WineSession.h"
#include "tools/demogame/Artwork.h"

namespace {

constexpr int kWine = 60000;  // a Wine program's first window

// Mapped windows of the Wine programs come and go; these are the ones a test looks for.
const char* const kLauncher = "Tarnis Launcher";
const char* const kConfiguration = "Tarnis Configuration";
const char* const kGame = "Tarnis - The Game";

class DemoThroughWine : public WineSession {
protected:
    void SetUp() override
    {
        WineSession::SetUp();
        if (HasFatalFailure()) return;
        folder_ = root_ + "/demo/";
        ASSERT_TRUE(Shell(std::string("'") + TARNIS_DEMOGAME + "' '" + folder_ + "' >/dev/null"))
            << "the demo game could not be laid out";
        ASSERT_TRUE(pictures_.Load(folder_ + "launcher")) << "the demo skin's buttons could not be read";
        InstallLauncher(folder_);
    }

    // True when the shot shows Play (the first button) in that look.
    static bool PlayShows(const Shot& shot, const TBitmapImage& look)
    {
        return ShowsPicture(shot, kButtonX, kButtonTop, look, kTransparentColour);
    }

    std::string folder_;
    ButtonPictures pictures_;
};

TEST_F(DemoThroughWine, FirstPlayRunsTheRealConfigurationThenTheGameAndTheLoaderEndsTheLauncher)
{
    StartLauncher(launcher_, folder_);
    const WindowId id = desktop_.WaitWindow(kLauncher, 20000);
    ASSERT_NE(id, 0u) << "the launcher's window did not appear";
    const Geometry g = desktop_.GeometryOf(id);
    EXPECT_EQ(g.width, kBackgroundWidth);
    EXPECT_EQ(g.height, kBackgroundHeight);

    // The window appeared under the pointer, over Play. The pointer goes to
    // the background, and the menu is taken once the launcher has followed
    // it there: Play at rest. (A picture taken before that, with Play still
    // hovered, would show no change on the way back.)
    const int py = kButtonTop + kButtonHeight / 2;
    ASSERT_TRUE(desktop_.MoveTo(id, 10, 10));
    Shot menu;
    ASSERT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return PlayShows(s, pictures_.up); }, 10000, &menu))
        << "Play does not come to rest in the menu";
    Keep(menu, "menu");

    ASSERT_TRUE(desktop_.MoveTo(id, kButtonX + kButtonWidth / 2, py));
    Shot hovered;
    EXPECT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return PlayShows(s, pictures_.over); }, 10000, &hovered))
        << "no hovered look";
    Keep(hovered, "hovered");
    ASSERT_TRUE(desktop_.ButtonDown());
    Shot pressed;
    EXPECT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return PlayShows(s, pictures_.down); }, 10000, &pressed))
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

// The game installed inside a prefix of its own, as Lutris and Bottles
// install it (here the run's prefix), and no WINEPREFIX: the launcher finds
// the prefix from the game folder, and the game reads its folder from that
// prefix's registry. Wine's default prefix is never made.
class DemoInItsOwnPrefix : public DemoThroughWine {
protected:
    void SetUp() override
    {
        WineSession::SetUp();
        if (HasFatalFailure()) return;
        namespace fs = std::filesystem;
        install_ = "tarnis-e2e-" + fs::path(root_).filename().string();
        folder_ = std::string(TARNIS_E2E_WINEPREFIX) + "/drive_c/" + install_ + "/Tarnis/";
        ASSERT_TRUE(Shell(std::string("'") + TARNIS_DEMOGAME + "' '" + folder_ + "' >/dev/null"))
            << "the demo game could not be laid out";
        ASSERT_TRUE(pictures_.Load(folder_ + "launcher")) << "the demo skin's buttons could not be read";
        std::ofstream(folder_ + "tarnis.ini") << "[config]\nfirstrun=0\n";
        InstallLauncher(folder_);
        home_ = root_ + "/home";
        fs::create_directories(home_);
        const char* home = std::getenv("HOME");
        if (home) oldHome_ = home;
        setenv("HOME", home_.c_str(), 1);
        unsetenv("WINEPREFIX");
    }
    void TearDown() override
    {
        // The prefix's programs and server end as in every test through Wine.
        setenv("WINEPREFIX", TARNIS_E2E_WINEPREFIX, 1);
        if (oldHome_.empty())
            unsetenv("HOME");
        else
            setenv("HOME", oldHome_.c_str(), 1);
        WineSession::TearDown();
        std::error_code ec;
        if (!install_.empty()) std::filesystem::remove_all(std::string(TARNIS_E2E_WINEPREFIX) + "/drive_c/" + install_, ec);
    }

    std::string install_;
    std::string home_;
    std::string oldHome_;
};

TEST_F(DemoInItsOwnPrefix, PlayRunsTheGameInThePrefixItLivesIn)
{
    StartLauncher(launcher_, folder_);
    const WindowId id = desktop_.WaitWindow(kLauncher, 20000);
    ASSERT_NE(id, 0u) << "the launcher's window did not appear";
    ASSERT_TRUE(desktop_.Click(id, kButtonX + kButtonWidth / 2, kButtonTop + kButtonHeight / 2));

    const WindowId game = desktop_.WaitWindow(kGame, kWine);
    EXPECT_NE(game, 0u) << "the game did not start";
    // Drive C: of the prefix holds the game, so the game's folder is named
    // through it, as the value the launcher put in that prefix's registry.
    std::string gameLog = ReadWholeFile(folder_ + "tarnis.log");
    std::erase(gameLog, '\r');
    EXPECT_NE(gameLog.find("installed in: C:\\" + install_ + "\\Tarnis\n"), std::string::npos) << gameLog;
    EXPECT_NE(gameLog.find("found its folder: yes\n"), std::string::npos) << gameLog;
    EXPECT_FALSE(std::filesystem::exists(home_ + "/.wine")) << "a new default prefix was made";
    if (game != 0) {
        desktop_.MoveTo(game, 100, 100);
        desktop_.Key(game, "Escape");
        EXPECT_TRUE(WaitFor([&] { return !desktop_.IsVisible(game); }, 20000)) << "the game did not end";
    }
}

}  // namespace
