// Start-up benchmark of the Windows launcher under Wine, watched from outside
// through the X server as the Linux one is.
//
//   startup_wine_bench --game <folder> --bare <startup_bare_win32.exe>
//                      [--runs N] [--settle-ms N] [--wine <wine>] [--also <exe>]
//
// --also adds another build of the launcher (copied into a game folder of its
// own) to the runs, to weigh a change against the one before it.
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

#include "bench/startup/XWatcher.h"

using namespace startup;

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path game;
    fs::path bare;
    std::string wine = "wine";
    int runs = 20;
    int settleMs = 300;
    fs::path also;
};

int Usage()
{
    std::fputs("usage: startup_wine_bench --game <folder> --bare <startup_bare_win32.exe> [--runs N] "
               "[--settle-ms N] [--wine <wine>] [--also <exe>]\n",
               stderr);
    return 2;
}

void Verdict(const char* what, double value, double goal)
{
    std::printf("%-48s %8.2f (goal <= %.2f) %s\n", what, value, goal,
                std::isfinite(value) && value <= goal ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--game") options.game = fs::absolute(argv[++i]);
        else if (arg == "--bare") options.bare = fs::absolute(argv[++i]);
        else if (arg == "--wine") options.wine = argv[++i];
        else if (arg == "--runs") options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--settle-ms") options.settleMs = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--also") options.also = fs::absolute(argv[++i]);
        else return Usage();
    }
    if (options.game.empty() || options.bare.empty()) return Usage();
    // Started by path, as posix_spawn does not search the PATH.
    if (options.wine.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin";
        for (size_t begin = 0; begin <= folders.size();) {
            const size_t end = std::min(folders.find(':', begin), folders.size());
            const fs::path candidate = fs::path(folders.substr(begin, end - begin)) / options.wine;
            if (end > begin && access(candidate.c_str(), X_OK) == 0) {
                options.wine = candidate.string();
                break;
            }
            begin = end + 1;
        }
    }
    const fs::path launcher = options.game / "tarnis-launcher.exe";
    const fs::path background = options.game / "launcher" / "background.bmp";
    const fs::path sound = options.game / "launcher" / "background.wav";
    for (const fs::path& p : {launcher, options.bare, background, sound})
        if (!fs::exists(p)) {
            std::fprintf(stderr, "startup_wine_bench: %s is missing\n", p.c_str());
            return 1;
        }
    Bmp24 picture;
    if (!ReadBmp24(background.c_str(), picture)) {
        std::fprintf(stderr, "startup_wine_bench: can't read %s\n", background.c_str());
        return 1;
    }
    // The launcher's first start has nothing to do with its first frame.
    {
        std::ofstream settings(options.game / "tarnis.ini", std::ios::trunc);
        settings << "[config]\r\nfirstrun=0\r\n";
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("startup_wine_bench: no X display\n", stderr);
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    auto watcherHolder = std::make_unique<Watcher>(display, picture);
    Watcher& watcher = *watcherHolder;
    watcher.MovePointer(0, 0);  // away from the buttons, which it would light up

    char logTemplate[] = "/tmp/tarnis-wine-startup-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) {
        std::perror("startup_wine_bench: mkstemp");
        return 1;
    }
    close(logFd);
    gOutputLog = logTemplate;

    struct Target {
        const char* name;
        std::vector<std::string> argv;
        Stats mapped, frame, hwm, rss;
        int failures = 0;
    };
    std::vector<Target> targets = {
        {"tarnis-launcher.exe", {options.wine, launcher.string()}, {}, {}, {}, {}, 0},
        {"bare Win32", {options.wine, options.bare.string(), background.string()}, {}, {}, {}, {}, 0},
        {"bare Win32 + sound", {options.wine, options.bare.string(), background.string(), sound.string()}, {}, {},
         {}, {}, 0},
    };
    if (!options.also.empty()) targets.push_back({"also: launcher", {options.wine, options.also.string()}, {}, {}, {}, {}, 0});
    const int kTargets = static_cast<int>(targets.size());

    std::printf("start-up under Wine of %s (%dx%d window) against %s, %d runs each, interleaved; pixels read %s\n",
                launcher.c_str(), picture.width, picture.height, options.bare.filename().c_str(), options.runs,
                watcher.SharedMemory() ? "through shared memory" : "through the socket (slow)");
    std::fflush(stdout);

    Environment env({});
    // One start of each first, not counted: the files are in the page cache
    // and Wine's own DLLs mapped once after it.
    for (int round = -1; round < options.runs; ++round) {
        for (int k = 0; k < kTargets; ++k) {
            Target& t = targets[(k + round + 1) % kTargets];
            FrameResult r = StartAndWatch(watcher, t.argv, env);
            if (!r.ok) {
                if (round >= 0) ++t.failures;
                Close(watcher, r, false);
                continue;
            }
            if (options.settleMs > 0) SleepUs(int64_t(options.settleMs) * 1000);
            const long hwm = StatusKb(r.pid, "VmHWM");
            const long rss = StatusKb(r.pid, "VmRSS");
            Close(watcher, r, true);
            if (round < 0) continue;
            t.mapped.values.push_back(r.mappedMs);
            t.frame.values.push_back(r.frameMs);
            t.hwm.values.push_back(static_cast<double>(hwm));
            t.rss.values.push_back(static_cast<double>(rss));
        }
    }
    watcherHolder.reset();
    XCloseDisplay(display);

    bool failed = false;
    for (const Target& t : targets) failed = failed || t.failures > 0 || t.frame.values.empty();
    if (failed) {
        std::ifstream log(gOutputLog);
        std::string line;
        std::vector<std::string> tail;
        while (std::getline(log, line)) {
            tail.push_back(line);
            if (tail.size() > 20) tail.erase(tail.begin());
        }
        std::fprintf(stderr, "startup_wine_bench: some starts failed; the programs' last words:\n");
        for (const std::string& l : tail) std::fprintf(stderr, "  %s\n", l.c_str());
    }
    unlink(gOutputLog.c_str());

    std::printf("\n-- start of `wine program.exe` to first frame on screen (ms) --\n");
    std::printf("%-20s %10s %10s %10s %10s %10s %8s\n", "program", "mapped", "frame", "frame", "frame", "VmHWM",
                "failed");
    std::printf("%-20s %10s %10s %10s %10s %10s %8s\n", "", "median", "median", "min", "max", "KiB", "");
    for (const Target& t : targets)
        std::printf("%-20s %10.1f %10.1f %10.1f %10.1f %10.0f %8d\n", t.name, t.mapped.Median(), t.frame.Median(),
                    t.frame.Min(), t.frame.Max(), t.hwm.Median(), t.failures);
    const Target& ours = targets[0];
    const Target& bare = targets[1];
    const Target& bareSound = targets[2];
    if (!options.also.empty())
        std::printf("%-48s %8.2f\n", "first frame, launcher / also: launcher (median)",
                    ours.frame.Median() / targets[3].frame.Median());
    std::printf("\n");
    Verdict("first frame, launcher / bare Win32 (median)", ours.frame.Median() / bare.frame.Median(), 1.2);
    std::printf("%-48s %8.2f\n", "first frame, launcher / bare Win32 (min)", ours.frame.Min() / bare.frame.Min());
    std::printf("%-48s %8.2f\n", "first frame, launcher / bare Win32 + sound", ours.frame.Median() / bareSound.frame.Median());
    std::printf("\n-- peak memory of the program's process with the window up (VmHWM, KiB, median; after %d ms) --\n",
                options.settleMs);
    for (const Target& t : targets)
        std::printf("%-20s %10.0f  (VmRSS %.0f)\n", t.name, t.hwm.Median(), t.rss.Median());
    Verdict("peak memory, launcher / bare Win32", ours.hwm.Median() / bare.hwm.Median(), 1.3);
    std::printf("%-48s %8.2f\n", "peak memory, launcher / bare Win32 + sound", ours.hwm.Median() / bareSound.hwm.Median());
    if (!options.also.empty())
        std::printf("%-48s %8.2f\n", "peak memory, launcher / also: launcher", ours.hwm.Median() / targets[3].hwm.Median());
    return failed ? 1 : 0;
}
