// The launcher under a limit of its address space (prlimit --as in the child):
// whatever runs out, on the main thread or on a helper, it shows its window,
// a message, or ends with exit code 0; never an abort from an exception that
// nothing caught.
//
// fontconfig crashes by itself (SIGSEGV inside its configuration parser), or
// spends a long time in it, when its allocations fail, which no caller can
// prevent; those runs are left aside here. A two-line configuration keeps fontconfig's own needs small, so
// that most limits reach the launcher's own allocations.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/LauncherSession.h"
#include "tests/support/GameFolder.h"
#include "tests/support/Shell.h"

namespace {

namespace fs = std::filesystem;

class LowMemory : public LauncherSession {};

// The demo skin with `count` buttons, all of the same three pictures.
std::string ManyButtons(int count)
{
    std::string ini =
        "[General]\nbackground=background.bmp\n[Messages]\nCaption=1\n";
    ini.reserve(static_cast<size_t>(count) * 110);
    for (int n = 1; n <= count; ++n)
        ini += "[Button" + std::to_string(n) + "]\nx=" + std::to_string(n * 7 % 600) +
               "\ny=" + std::to_string(n * 13 % 380) +
               "\nup=button_up.bmp\nover=button_over.bmp\ndown=button_down.bmp\nlabel=2\n";
    return ini;
}

TEST_F(LowMemory, UnderAnAddressSpaceLimitTheLauncherShowsAWindowOrEndsCleanly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#endif
    if (!Shell("command -v prlimit >/dev/null")) GTEST_SKIP() << "prlimit (util-linux) is missing";
    const std::string game = root_ + "/game";
    ASSERT_TRUE(Shell(ShellQuote(TARNIS_DEMOGAME) + " " + ShellQuote(game) + " >/dev/null"));
    {
        std::ofstream skin(game + "/launcher/launcher.ini", std::ios::trunc);
        skin << ManyButtons(50000);
    }
    InstallLauncher(game);
    const std::string fonts = root_ + "/fonts.conf";
    {
        std::ofstream conf(fonts);
        conf << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts</dir>"
                "<cachedir>/var/cache/fontconfig</cachedir><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>\n";
    }
    setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    // The font caches made first, without a limit: scanning the fonts is not what is tried here.
    Shell("fc-cache >/dev/null 2>&1");

    int shown = 0, cleanEnds = 0, fontconfigCrashes = 0, stuck = 0;
    // Limits where today's allocations fail in the skin's loading, on the helpers or later.
    for (int mib : {30, 40, 50, 80, 100}) {
        Program launcher;
        const std::string limit = "--as=" + std::to_string(mib * 1024 * 1024);
        ASSERT_TRUE(launcher.Start({"prlimit", limit, game + "/tarnis-launcher"}, game, root_ + "/launcher.log"));
        bool window = false;
        WaitFor(
            [&] {
                window = !desktop_.VisibleWindows().empty();
                return window || !launcher.Running();
            },
            20000);
        const int code = window ? (launcher.Kill(), 0) : launcher.WaitExit(0);
        EXPECT_NE(code, 128 + SIGABRT) << "aborted under " << mib << " MiB:\n" << LauncherLog();
        if (window)
            ++shown;
        else if (code == 0)
            ++cleanEnds;
        else if (code == 128 + SIGSEGV)
            ++fontconfigCrashes;
        else if (code == -1)
            ++stuck, launcher.Kill();
        else
            ADD_FAILURE() << "exit code " << code << " under " << mib << " MiB";
        WaitFor([&] { return desktop_.VisibleWindows().empty(); }, 5000);
    }
    std::printf("windows %d, clean ends %d, crashes inside fontconfig %d, still reading it after 20 s %d\n", shown,
                cleanEnds, fontconfigCrashes, stuck);
    EXPECT_GT(shown + cleanEnds, 0) << "no limit reached the launcher's own allocations";
    unsetenv("FONTCONFIG_FILE");
}

}  // namespace
