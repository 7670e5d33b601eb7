// The face fontconfig chose is remembered for the next start, which draws
// its first frame with it: the menu looks the same with and without the
// cache, and a remembered face that fontconfig no longer chooses is drawn
// over with the right one and forgotten. fontconfig's answer comes from a
// child process: the launcher itself never maps fontconfig then.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/LauncherSession.h"
#include "tests/support/GameFolder.h"
#include "tests/support/Shell.h"

namespace {

namespace fs = std::filesystem;

class FontCacheStart : public LauncherSession {
protected:
    void SetUp() override
    {
        LauncherSession::SetUp();
        if (HasFatalFailure()) return;
        game_ = root_ + "/game";
        ASSERT_TRUE(Shell(ShellQuote(TARNIS_DEMOGAME) + " " + ShellQuote(game_) + " >/dev/null"));
        std::ofstream(game_ + "/tarnis.ini") << "[config]\r\nfirstrun=0\r\n";
        InstallLauncher(game_);
        cache_ = root_ + "/cache/tarnis/fonts";
    }

    // The menu of one start, once it has settled; and the libraries the
    // launcher had mapped then.
    Shot Menu(std::string* maps = nullptr)
    {
        Program launcher;
        StartLauncher(launcher, game_);
        const WindowId id = desktop_.WaitWindow(".+", 20000);
        if (id == 0) return {};
        Shot last, shot;
        // Settled: the same picture twice, 200 ms apart.
        WaitFor(
            [&] {
                shot = desktop_.Grab(id);
                const bool same = !shot.Empty() && shot.pixels == last.pixels;
                last = shot;
                return same;
            },
            10000, 200);
        if (maps) *maps = ReadWholeFile("/proc/" + std::to_string(launcher.Pid()) + "/maps");
        launcher.Kill();
        WaitFor([&] { return desktop_.VisibleWindows().empty(); }, 5000);
        return shot;
    }

    // The configuration stamp the cache was written under. Another program
    // may change fontconfig's system caches meanwhile (the tests run as
    // root on a shared machine): a start that finds another stamp than the
    // one before it went through fontconfig, as a first start does.
    static std::string ConfigLine(const std::string& cache)
    {
        const size_t at = cache.find("\nconfig ");
        return at == std::string::npos ? "" : cache.substr(at, cache.find('\n', at + 1) - at);
    }

    std::string game_, cache_;
};

TEST_F(FontCacheStart, TheMenuLooksTheSameWithTheRememberedFaceAndAWrongOneIsDrawnOver)
{
    // A first start fills fontconfig's own caches (in the session's cache
    // folder), which counts as a change of its configuration.
    ASSERT_FALSE(Menu().Empty());
    fs::remove(cache_);
    const Shot uncached = Menu();
    ASSERT_FALSE(uncached.Empty());
    Keep(uncached, "uncached");
    const std::string remembered = ReadWholeFile(cache_);
    ASSERT_NE(remembered.find("\nconfig "), std::string::npos) << "the face was not remembered";

    std::string maps;
    const Shot cached = Menu(&maps);
    Keep(cached, "cached");
    EXPECT_TRUE(cached.pixels == uncached.pixels) << "the remembered face draws another picture";
    ASSERT_NE(maps.find("libfreetype"), std::string::npos) << maps;
    const std::string after = ReadWholeFile(cache_);
    if (ConfigLine(after) == ConfigLine(remembered)) {
        EXPECT_EQ(maps.find("libfontconfig"), std::string::npos) << "fontconfig mapped by the launcher itself";
    }
    EXPECT_EQ(after.substr(after.find('\n', after.find("\nconfig ") + 1)),
              remembered.substr(remembered.find('\n', remembered.find("\nconfig ") + 1)))
        << "the same face remembered";

    // The cache names another face, as if fontconfig had chosen it before a
    // change it cannot see: the first frame shows it, then fontconfig's
    // answer is drawn and remembered.
    const size_t lastBlank = remembered.rfind(' ');
    const std::string chosen = remembered.substr(lastBlank + 1, remembered.size() - lastBlank - 2);
    std::string other;
    for (const auto& e : fs::recursive_directory_iterator("/usr/share/fonts"))
        if (e.is_regular_file() && e.path().extension() == ".ttf" && e.path().string() != chosen &&
            e.path().string().find("Mono") != std::string::npos) {
            other = e.path().string();
            break;
        }
    if (other.empty()) GTEST_SKIP() << "no second font on this machine";
    struct stat st;
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    const size_t firstLine = remembered.find('\n', remembered.find("\nconfig ") + 1);
    const std::string line = remembered.substr(firstLine + 1);
    const std::string key = line.substr(0, line.find(' '));
    std::ofstream(cache_, std::ios::trunc)
        << remembered.substr(0, firstLine + 1) << key << " " << st.st_dev << " " << st.st_ino << " " << st.st_size
        << " " << st.st_mtim.tv_sec << " " << st.st_mtim.tv_nsec << " 0 0 0 " << other << "\n";
    const Shot corrected = Menu(&maps);
    Keep(corrected, "corrected");
    EXPECT_TRUE(corrected.pixels == uncached.pixels) << "the wrong face stayed on the screen";
    const std::string rewritten = ReadWholeFile(cache_);
    EXPECT_NE(rewritten.find(" " + chosen + "\n"), std::string::npos) << rewritten;
    if (ConfigLine(rewritten) == ConfigLine(remembered)) {
        EXPECT_EQ(maps.find("libfontconfig"), std::string::npos) << "the right face was not the child's answer";
    }
}

}  // namespace
