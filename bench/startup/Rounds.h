#pragma once
// What the start-up benchmarks share beyond the watcher: their common
// options and inputs, the programs timed, the interleaved rounds of starts,
// and the tables and verdicts they print.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/startup/XWatcher.h"

namespace startup {

// The options of every start-up benchmark.
struct RoundOptions {
    std::filesystem::path game;  // the game folder, with the launcher copied into it
    int runs = 20;
    int settleMs = 300;  // from the first frame to reading the peak memory
    std::filesystem::path also;  // another build of the launcher, timed beside it
};

// Reads the command line, each option followed by its value: the options
// every start-up benchmark has into `options`, any other through
// `takeOther(options, name, value)`, which says whether it knew it. False on
// an option neither knows, or one without its value.
template <class Options, class TakeOther>
bool ReadOptions(int argc, char** argv, Options& options, TakeOther takeOther)
{
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--game") options.game = *value ? fs::absolute(value) : fs::path();
        else if (name == "--runs") options.runs = std::max(1, std::atoi(value));
        else if (name == "--settle-ms") options.settleMs = std::max(0, std::atoi(value));
        else if (name == "--also") options.also = *value ? fs::absolute(value) : fs::path();
        else if (!takeOther(options, name, value)) return false;
    }
    return true;
}

// Whether the files are all there and the background picture reads; says
// what is wrong, as `program`, otherwise.
inline bool ReadInputs(const char* program, std::initializer_list<std::filesystem::path> files,
                       const std::filesystem::path& background, Bmp24& picture)
{
    for (const std::filesystem::path& p : files)
        if (!std::filesystem::exists(p)) {
            std::fprintf(stderr, "%s: %s is missing\n", program, p.c_str());
            return false;
        }
    if (!ReadBmp24(background.c_str(), picture)) {
        std::fprintf(stderr, "%s: can't read %s\n", program, background.c_str());
        return false;
    }
    return true;
}

// Puts the game folder past its first run: Play starts the game at once, and
// the launcher's first start has nothing to do with its first frame.
inline void PastFirstRun(const std::filesystem::path& game)
{
    std::ofstream settings(game / "tarnis.ini", std::ios::trunc);
    settings << "[config]\r\nfirstrun=0\r\n";
}

// The X display, or null after saying so, as `program`.
inline Display* OpenDisplay(const char* program)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) std::fprintf(stderr, "%s: no X display\n", program);
    return display;
}

// The watcher of the display's screen, the pointer moved out of the way (over
// a button it would light it up) and X errors of windows gone by the time
// they are looked at ignored.
inline std::unique_ptr<Watcher> MakeWatcher(Display* display, const Bmp24& picture)
{
    XSetErrorHandler(IgnoreXErrors);
    auto watcher = std::make_unique<Watcher>(display, picture);
    watcher->MovePointer(0, 0);
    return watcher;
}

// A program timed, with what its counted starts gave.
struct Target {
    Target(const char* name, std::vector<std::string> argv) : name(name), argv(std::move(argv)) {}

    const char* name;
    std::vector<std::string> argv;
    Stats mapped, frame, hwm, rss;
    Stats libraries, sdlLibraries;  // mapped when the memory is read (settleMs after the first frame)
    int failures = 0;
};

// Starts every target in turn, `runs` rounds, each start timed to its first
// frame and its memory read `settleMs` after it, then closed. One round of
// each first is not counted: the files are in the page cache after it (and
// Wine's own DLLs mapped once). With `turnOrder` the order is turned every
// round, so that a load on the machine hits all alike. `environment(i)` gives
// the environment of a start of target i.
template <class EnvironmentOf>
void RunRounds(Watcher& watcher, std::vector<Target>& targets, int runs, int settleMs, bool turnOrder,
               EnvironmentOf environment)
{
    const size_t count = targets.size();
    for (int round = -1; round < runs; ++round) {
        for (size_t k = 0; k < count; ++k) {
            const size_t i = turnOrder ? (k + static_cast<size_t>(round + 1)) % count : k;
            Target& t = targets[i];
            Environment env = environment(i);
            FrameResult r = StartAndWatch(watcher, t.argv, env);
            if (!r.ok) {
                if (round >= 0) ++t.failures;
                Close(watcher, r, false);
                continue;
            }
            // What the program has loaded, and its peak, once it has settled:
            // a fixed point, not the race with the helpers at the first frame.
            if (settleMs > 0) SleepUs(int64_t(settleMs) * 1000);
            const MappedLibraries atFrame = LibrariesOf(r.pid);
            const long hwm = StatusKb(r.pid, "VmHWM");
            const long rss = StatusKb(r.pid, "VmRSS");
            Close(watcher, r, true);
            if (round < 0) continue;
            t.mapped.values.push_back(r.mappedMs);
            t.frame.values.push_back(r.frameMs);
            t.hwm.values.push_back(static_cast<double>(hwm));
            t.rss.values.push_back(static_cast<double>(rss));
            t.libraries.values.push_back(atFrame.all);
            t.sdlLibraries.values.push_back(atFrame.sdl);
        }
    }
}

// Whether a target failed a start or never showed a frame.
inline bool AnyFailed(const std::vector<Target>& targets)
{
    bool failed = false;
    for (const Target& t : targets) failed = failed || t.failures > 0 || t.frame.values.empty();
    return failed;
}

// The last lines the started programs printed, which may tell why some failed.
inline void PrintLastWords(const char* program)
{
    std::ifstream log(gOutputLog);
    std::string line;
    std::vector<std::string> tail;
    while (std::getline(log, line)) {
        tail.push_back(line);
        if (tail.size() > 20) tail.erase(tail.begin());
    }
    std::fprintf(stderr, "%s: some starts failed; the programs' last words:\n", program);
    for (const std::string& l : tail) std::fprintf(stderr, "  %s\n", l.c_str());
}

// The table of the first frames under its title, a row a program, the names
// `width` wide.
inline void PrintFrames(const char* title, const std::vector<Target>& targets, int width)
{
    std::printf("\n-- %s --\n", title);
    std::printf("%-*s %10s %10s %10s %10s %10s %8s\n", width, "program", "mapped", "frame", "frame", "frame", "VmHWM",
                "failed");
    std::printf("%-*s %10s %10s %10s %10s %10s %8s\n", width, "", "median", "median", "min", "max", "KiB", "");
    for (const Target& t : targets)
        std::printf("%-*s %10.1f %10.1f %10.1f %10.1f %10.0f %8d\n", width, t.name, t.mapped.Median(),
                    t.frame.Median(), t.frame.Min(), t.frame.Max(), t.hwm.Median(), t.failures);
}

// The libraries each program had mapped when its memory was read
// (medians), SDL's among them, the names `width` wide.
inline void PrintLibraries(const std::vector<Target>& targets, int width)
{
    for (const Target& t : targets)
        std::printf("%-*s %10.0f  (SDL: %.0f)\n", width, t.name, t.libraries.Median(), t.sdlLibraries.Median());
}

// The peak memory of each program, the names `width` wide.
inline void PrintMemory(const std::vector<Target>& targets, int width)
{
    for (const Target& t : targets)
        std::printf("%-*s %10.0f  (VmRSS %.0f)\n", width, t.name, t.hwm.Median(), t.rss.Median());
}

// Lines of one figure each, their names `width` wide.
struct Figures {
    int width;

    void Figure(const char* what, double value) const { std::printf("%-*s %8.2f\n", width, what, value); }

    // A figure set against its goal, the most it may be.
    void Verdict(const char* what, double value, double goal, const char* unit = "") const
    {
        std::printf("%-*s %8.2f%s (goal <= %.2f%s) %s\n", width, what, value, unit, goal, unit,
                    std::isfinite(value) && value <= goal ? "ok" : "MISSED");
    }
};

}  // namespace startup
