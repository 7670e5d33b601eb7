// Start-up benchmark of the Windows launcher under Wine, watched from outside
// through the X server as the Linux one is.
//
//   startup_wine_bench --game <folder> --bare <startup_bare_win32.exe>
//                      [--runs N] [--settle-ms N] [--wine <wine>] [--also <exe>]
//                      [--i686 <exe> --bare-i686 <exe> [--wine-i686 <wine>]]
//
// --also adds another build of the launcher (copied into a game folder of its
// own) to the runs, to weigh a change against the one before it. --i686 adds
// the i686 launcher (the one players get, in a game folder of its own) and
// the i686 build of the bare program, started with --wine-i686 (default
// "wine", which runs 32-bit programs with Wine's 32-bit loader), to set the
// two architectures side by side.
//
// <folder> is a game folder with tarnis-launcher.exe copied into it. Two
// Windows programs are started through Wine in turn, many times, interleaved
// (the order turned every round, so a load on the machine hits all alike):
//   - tarnis-launcher.exe in the game folder,
//   - startup_bare_win32.exe: a bare Win32 window showing the background bitmap,
//   - the same bare program also playing the skin's background sound once its
//     window is painted, as the launcher does (not part of the goal: it shows
//     what Wine's audio stack costs any program that plays a sound),
// and for each the time from starting `wine` to the window being mapped and
// to its pixels showing the background is taken. Peak memory is VmHWM of the
// program's own process (the one `wine` becomes, which owns the window), read
// while the window is up; the Wine server and the prefix's services, which
// every program of the prefix shares, are not counted.
//
// The environment names the Wine prefix (WINEPREFIX), made beforehand, and
// its server is kept running across the starts (`wineserver -p`), so every
// start is one of a program into a running Wine, as a player's second start is.
#include <filesystem>
#include <memory>

#include "bench/startup/Rounds.h"

using namespace startup;

namespace fs = std::filesystem;

namespace {

struct Options : RoundOptions {
    fs::path bare;
    std::string wine = "wine";
    fs::path i686;
    fs::path bareI686;
    std::string wineI686 = "wine";
};

int Usage()
{
    std::fputs("usage: startup_wine_bench --game <folder> --bare <startup_bare_win32.exe> [--runs N] "
               "[--settle-ms N] [--wine <wine>] [--also <exe>] [--i686 <exe> --bare-i686 <exe> "
               "[--wine-i686 <wine>]]\n",
               stderr);
    return 2;
}

// Takes an option only this benchmark has; false for another.
bool TakeOption(Options& options, const std::string& name, const char* value)
{
    if (name == "--bare") options.bare = fs::absolute(value);
    else if (name == "--wine") options.wine = value;
    else if (name == "--i686") options.i686 = fs::absolute(value);
    else if (name == "--bare-i686") options.bareI686 = fs::absolute(value);
    else if (name == "--wine-i686") options.wineI686 = value;
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ReadOptions(argc, argv, options, TakeOption) || options.game.empty() || options.bare.empty() ||
        options.i686.empty() != options.bareI686.empty())
        return Usage();
    // Started by path, as posix_spawn does not search the PATH.
    for (std::string* wine : {&options.wine, &options.wineI686}) {
        if (wine->find('/') != std::string::npos) continue;
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin";
        for (size_t begin = 0; begin <= folders.size();) {
            const size_t end = std::min(folders.find(':', begin), folders.size());
            const fs::path candidate = fs::path(folders.substr(begin, end - begin)) / *wine;
            if (end > begin && access(candidate.c_str(), X_OK) == 0) {
                *wine = candidate.string();
                break;
            }
            begin = end + 1;
        }
    }
    const bool i686 = !options.i686.empty();
    const fs::path launcher = options.game / "tarnis-launcher.exe";
    const fs::path background = options.game / "launcher" / "background.bmp";
    const fs::path sound = options.game / "launcher" / "background.wav";
    Bmp24 picture;
    if (!ReadInputs("startup_wine_bench", {launcher, options.bare, background, sound}, background, picture)) return 1;
    PastFirstRun(options.game);
    if (i686) {
        Bmp24 unused;
        if (!ReadInputs("startup_wine_bench", {options.i686, options.bareI686}, background, unused)) return 1;
        PastFirstRun(options.i686.parent_path());
    }

    Display* display = OpenDisplay("startup_wine_bench");
    if (!display) return 1;
    std::unique_ptr<Watcher> watcherHolder = MakeWatcher(display, picture);
    Watcher& watcher = *watcherHolder;

    char logTemplate[] = "/tmp/tarnis-wine-startup-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) {
        std::perror("startup_wine_bench: mkstemp");
        return 1;
    }
    close(logFd);
    gOutputLog = logTemplate;

    std::vector<Target> targets = {
        {"tarnis-launcher.exe", {options.wine, launcher.string()}},
        {"bare Win32", {options.wine, options.bare.string(), background.string()}},
        {"bare Win32 + sound", {options.wine, options.bare.string(), background.string(), sound.string()}},
    };
    if (!options.also.empty())
        targets.emplace_back("also: launcher", std::vector<std::string>{options.wine, options.also.string()});
    const size_t also = options.also.empty() ? 0 : targets.size() - 1;
    if (i686) {
        targets.emplace_back("i686: launcher", std::vector<std::string>{options.wineI686, options.i686.string()});
        targets.emplace_back("i686: bare Win32", std::vector<std::string>{options.wineI686, options.bareI686.string(),
                                                                            background.string()});
    }
    const size_t launcherI686 = i686 ? targets.size() - 2 : 0;

    std::printf("start-up under Wine of %s (%dx%d window) against %s, %d runs each, interleaved; pixels read %s\n",
                launcher.c_str(), picture.width, picture.height, options.bare.filename().c_str(), options.runs,
                watcher.SharedMemory() ? "through shared memory" : "through the socket (slow)");
    std::fflush(stdout);

    RunRounds(watcher, targets, options.runs, options.settleMs, true, [](size_t) { return Environment({}); });
    watcherHolder.reset();
    XCloseDisplay(display);

    const bool failed = AnyFailed(targets);
    if (failed) PrintLastWords("startup_wine_bench");
    unlink(gOutputLog.c_str());

    PrintFrames("start of `wine program.exe` to first frame on screen (ms)", targets, 20);
    const Target& ours = targets[0];
    const Target& bare = targets[1];
    const Target& bareSound = targets[2];
    const Figures figures{48};
    if (!options.also.empty())
        figures.Figure("first frame, launcher / also: launcher (median)",
                       ours.frame.Median() / targets[also].frame.Median());
    if (i686) {
        const Target& theirs = targets[launcherI686];
        figures.Figure("first frame, i686 / x86_64 launcher (median)",
                       theirs.frame.Median() / ours.frame.Median());
        figures.Figure("first frame, i686 launcher / i686 bare (median)",
                       theirs.frame.Median() / targets[launcherI686 + 1].frame.Median());
    }
    std::printf("\n");
    figures.Verdict("first frame, launcher / bare Win32 (median)", ours.frame.Median() / bare.frame.Median(), 1.2);
    figures.Figure("first frame, launcher / bare Win32 (min)", ours.frame.Min() / bare.frame.Min());
    figures.Figure("first frame, launcher / bare Win32 + sound", ours.frame.Median() / bareSound.frame.Median());
    std::printf("\n-- peak memory of the program's process with the window up (VmHWM, KiB, median; after %d ms) --\n",
                options.settleMs);
    PrintMemory(targets, 20);
    figures.Verdict("peak memory, launcher / bare Win32", ours.hwm.Median() / bare.hwm.Median(), 1.3);
    figures.Figure("peak memory, launcher / bare Win32 + sound", ours.hwm.Median() / bareSound.hwm.Median());
    if (!options.also.empty())
        figures.Figure("peak memory, launcher / also: launcher", ours.hwm.Median() / targets[also].hwm.Median());
    if (i686) {
        figures.Figure("peak memory, i686 / x86_64 launcher",
                       targets[launcherI686].hwm.Median() / ours.hwm.Median());
        figures.Figure("peak memory, i686 launcher / i686 bare",
                       targets[launcherI686].hwm.Median() / targets[launcherI686 + 1].hwm.Median());
    }
    return failed ? 1 : 0;
}
