// tarnis-skin watch on a real X server: a changed bitmap shows within a
// second; a broken one keeps the last good picture and the problem is told.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/LauncherSession.h"
#include "tests/support/GameFolder.h"

namespace {

class SkinWatchTest : public LauncherSession {
protected:
    // Starts `tarnis-skin watch FOLDER`, its output in `log`.
    void StartWatch(Program& watch, const std::string& folder, const std::string& log)
    {
        ASSERT_TRUE(watch.Start({TARNIS_SKIN, "watch", folder}, root_, log));
    }
    // How many reports the watch has printed.
    static size_t Reports(const std::string& log)
    {
        const std::string text = ReadWholeFile(log);
        size_t count = 0;
        for (size_t at = text.find("error(s)"); at != std::string::npos; at = text.find("error(s)", at + 1)) ++count;
        return count;
    }
};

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

// The watched folder deleted and made again, renamed and moved back, and a
// flood of changes: each time the watch goes on reporting the skin's changes.
TEST_F(SkinWatchTest, FollowsTheFolderThroughDeleteRenameAndFloods)
{
    namespace fs = std::filesystem;
    const std::string folder = root_ + "/game";
    GameFolder game(folder + "/", root_ + "/calls.log");
    ASSERT_TRUE(game.WriteStandardGame());
    ASSERT_TRUE(game.WriteBitmap("launcher/background.bmp", 400, 300, 0x204060));
    fs::copy(folder, root_ + "/copy", fs::copy_options::recursive);
    Program watch;
    const std::string log = root_ + "/watch.log";
    StartWatch(watch, folder, log);
    ASSERT_NE(desktop_.WaitWindow("Tarnis.*", 10000), 0u) << ReadWholeFile(log);
    ASSERT_TRUE(WaitFor([&] { return Reports(log) >= 1; }, 5000)) << ReadWholeFile(log);

    // Each step ends with a typo'd key of its own, which a report must name.
    int step = 0;
    auto edited = [&](const char* what) {
        const std::string key = "Typo" + std::to_string(++step);
        std::ofstream(folder + "/launcher/launcher.ini", std::ios::app) << key << "=1\n";
        EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(log).find("\"" + key + "\"") != std::string::npos; }, 5000))
            << what << ":\n" << ReadWholeFile(log);
    };
    edited("at the start");

    fs::remove_all(folder);
    ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(log).find("is gone") != std::string::npos; }, 5000))
        << ReadWholeFile(log);
    fs::copy(root_ + "/copy", folder, fs::copy_options::recursive);
    edited("after the folder was deleted and made again");

    fs::rename(folder, root_ + "/moved");
    fs::rename(root_ + "/moved", folder);
    edited("after the folder was renamed and moved back");

    for (int i = 0; i < 3000; ++i) std::ofstream(folder + "/launcher/flood" + std::to_string(i) + ".txt") << i;
    edited("after a flood of changes");

    fs::rename(folder + "/launcher", root_ + "/skin-away");
    fs::rename(root_ + "/skin-away", folder + "/launcher");
    edited("after the skin folder was moved away and back");

    watch.Kill();
}

// A problem longer than the window is wide is told in lines within it.
TEST_F(SkinWatchTest, ProblemWrapsWithinTheWindow)
{
    const std::string folder = root_ + "/game";
    GameFolder game(folder + "/", root_ + "/calls.log");
    ASSERT_TRUE(game.WriteStandardGame());
    ASSERT_TRUE(game.WriteBitmap("launcher/background.bmp", 200, 300, 0x204060));
    Program watch;
    const std::string log = root_ + "/watch.log";
    StartWatch(watch, folder, log);
    const WindowId id = desktop_.WaitWindow("Tarnis.*", 10000);
    ASSERT_NE(id, 0u) << ReadWholeFile(log);
    ASSERT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(5, 5) == 0x204060; }, 5000));
    ASSERT_TRUE(game.WriteFile("launcher/background.bmp", "not a bitmap"));
    // A band of several lines of dark red, the full width of the window.
    Shot shot;
    EXPECT_TRUE(desktop_.WaitShot(
        id, [&](const Shot& s) { return s.At(1, 40) == 0xA00000 && s.At(198, 40) == 0xA00000 && s.At(5, 150) == 0x204060; },
        5000, &shot))
        << ReadWholeFile(log);
    Keep(shot, "wrapped");
    watch.Kill();
}

}  // namespace
