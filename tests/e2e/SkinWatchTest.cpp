// tarnis-skin watch on a real X server: a changed bitmap shows within a
// second; a broken one keeps the last good picture and the problem is told.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/LauncherSession.h"
#include "tests/support/GameFolder.h"

namespace {

class SkinWatchTest : public LauncherSession {};

TEST_F(SkinWatchTest, ReloadsChangedBitmapsAndKeepsTheLastGoodPicture)
{
    const std::string folder = root_ + "/game/";
    GameFolder game(folder, root_ + "/calls.log");
    ASSERT_TRUE(game.WriteStandardGame());
    ASSERT_TRUE(game.WriteBitmap("launcher/background.bmp", 400, 300, 0x204060));
    // Started in the game folder with no arguments, as an author would.
    const std::string script = root_ + "/watch.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexec " << ShellQuote(TARNIS_SKIN) << " watch\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    Program watch;
    const std::string log = root_ + "/watch.log";
    ASSERT_TRUE(watch.Start(script, folder, log));

    const WindowId id = desktop_.WaitWindow("Tarnis.*", 10000);
    ASSERT_NE(id, 0u) << ReadWholeFile(log);
    const int x = 5, y = 150;  // background, below the problem line and beside the buttons
    ASSERT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(x, y) == 0x204060; }, 5000));

    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(game.WriteBitmap("launcher/background.bmp", 400, 300, 0x806020));
    Shot shot;
    EXPECT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(x, y) == 0x806020; }, 1000, &shot))
        << "the changed background did not show within a second";
    EXPECT_LT(std::chrono::steady_clock::now() - changed, std::chrono::seconds(1));
    Keep(shot, "reloaded");

    ASSERT_TRUE(game.WriteFile("launcher/background.bmp", "not a bitmap"));
    EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(log).find("can't be loaded: not a bitmap file") != std::string::npos; },
                        5000))
        << ReadWholeFile(log);
    // The problem is written across the top; the picture below stays.
    EXPECT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(x, 5) != 0x806020 && s.At(x, y) == 0x806020; },
                                  2000, &shot));
    Keep(shot, "broken");
    EXPECT_TRUE(desktop_.IsVisible(id));

    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(watch.WaitExit(5000), 0);
}

}  // namespace
