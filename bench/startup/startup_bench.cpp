// Start-up benchmark, watched from outside through the X server.
//
//   startup_bench --game <folder> [--rounds N] [--runs N] [--clicks N]
//                 [--settle-ms N] [--no-sdl <folder>] [--also <launcher>]
//                 [--wine <runner> --wine-prefix <folder> [--wine-clicks N]]
//
// The first frames are taken in --rounds rounds (3) of --runs starts (30)
// of each program, interleaved, the order turned every start; each round
// gives its medians, and the figure is the median of the rounds, with their
// spread. --no-sdl names a folder whose SDL library cannot be loaded: the
// launcher started with it in LD_LIBRARY_PATH has no sound library, which
// gives its own share of the memory. When bare Xlib's own starts spread too
// much, the machine is too loaded for a ratio, and the bench says so.
//
// --also adds another build of the launcher (copied into a game folder of its
// own) to the first-frame runs, to weigh a change against the one before it.
//
// <folder> is a game folder with tarnis-launcher copied into it. Three
// programs are started in turn, many times, interleaved:
//   - tarnis-launcher in the game folder,
//   - (a) startup_bare_x11: a bare Xlib window drawing the background bitmap,
//   - (b) startup_bare_sdl: a bare SDL2 window with the launcher's SDL settings,
// and for each the time from starting the process to the window being mapped
// and to its pixels showing the background is taken. Each starts in the game
// folder. The libraries mapped are read from /proc/<pid>/maps as the first
// frame is seen, and peak memory (VmHWM) while the window is up. Then Play is
// clicked (with XTest) on a launcher that is past its first run, and the time
// from the click to the game's process starting is set against posix_spawn of
// the same program by this program.
// The game's process is startup_child, named by WINE, which reports the
// moment it started through a FIFO.
//
// --wine names the real Wine (wine64 for the demo's 64-bit programs) and
// --wine-prefix a prefix made before (warm): the launcher's registry job then
// runs that Wine through startup_child, which logs each of its calls. Play is
// clicked --wine-clicks times (10) as soon as the first frame shows, while
// the job still runs (the click waits for it), and as many times once the
// job is done; the job's own time is the first call's start to the last
// call's end.
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "bench/startup/Rounds.h"

using namespace startup;

namespace fs = std::filesystem;

namespace {

struct Options : RoundOptions {
    int clicks = 20;
    int rounds = 3;
    fs::path noSdl;
    fs::path wine, winePrefix;
    int wineClicks = 10;
};

// The spread of the values: the distance between their quartiles, against their median.
double Spread(const Stats& s)
{
    if (s.values.size() < 4) return NAN;
    std::vector<double> v = s.values;
    std::sort(v.begin(), v.end());
    const double q1 = v[v.size() / 4], q3 = v[v.size() * 3 / 4];
    return (q3 - q1) / s.Median();
}

// Bare Xlib's spread inside a round beyond which the machine is too loaded
// for a ratio to mean anything.
constexpr double kTooLoadedSpread = 0.25;

// ---- the FIFO the game's stand-in reports through ---------------------------

class StartSignal {
public:
    explicit StartSignal(const std::string& path) : path_(path)
    {
        mkfifo(path.c_str(), 0600);
        // Opened for writing too, so that it never reads as closed between children.
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~StartSignal()
    {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return fd_ >= 0; }

    void Drain()
    {
        char buffer[256];
        while (read(fd_, buffer, sizeof buffer) > 0) {
        }
        pending_.clear();
    }

    // The start time a child reported, or -1 after the timeout.
    int64_t Wait(int timeoutMs)
    {
        const int64_t until = NowNs() + int64_t(timeoutMs) * 1000000;
        for (;;) {
            const size_t eol = pending_.find('\n');
            if (eol != std::string::npos) {
                const int64_t value = std::atoll(pending_.substr(0, eol).c_str());
                pending_.erase(0, eol + 1);
                return value;
            }
            const int64_t left = (until - NowNs()) / 1000000;
            if (left <= 0) return -1;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string pending_;
    int fd_ = -1;
};

// ---- the skin's first button ------------------------------------------------

bool FirstButtonCentre(const fs::path& game, int& x, int& y)
{
    std::ifstream in(game / "launcher" / "launcher.ini");
    std::string line, section, up;
    int bx = -1, by = -1;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        if (section != "Button1") continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "x") bx = std::atoi(value.c_str());
        if (key == "y") by = std::atoi(value.c_str());
        if (key == "up") up = value;
    }
    Bmp24 look;
    if (bx < 0 || by < 0 || up.empty() || !ReadBmp24((game / "launcher" / up).c_str(), look)) return false;
    x = bx + look.width / 2;
    y = by + look.height / 2;
    return true;
}

// ---- the registry job's calls of Wine, as startup_child logs them --------

struct JobLog {
    int calls = 0, ended = 0;
    int64_t first = 0, last = 0;  // the first call's start, the last call's end
};

JobLog ReadJobLog(const fs::path& path)
{
    JobLog log;
    std::ifstream in(path);
    char mark = 0;
    long long when = 0;
    while (in >> mark >> when) {
        if (mark == 's') {
            if (log.calls++ == 0) log.first = when;
        } else if (mark == 'e') {
            ++log.ended;
            log.last = std::max<int64_t>(log.last, when);
        }
    }
    return log;
}

// Waits until the job is done: at least its two calls ("winepath", "reg
// query"), all ended, and no other starting for 200 ms. False after the timeout.
bool WaitJobDone(const fs::path& path, int timeoutMs, JobLog& log)
{
    const int64_t until = NowNs() + int64_t(timeoutMs) * 1000000;
    int64_t quietSince = 0;
    while (NowNs() < until) {
        log = ReadJobLog(path);
        if (log.calls >= 2 && log.ended == log.calls) {
            if (!quietSince) quietSince = NowNs();
            if (NowNs() - quietSince > 200 * 1000000LL) return true;
        } else {
            quietSince = 0;
        }
        SleepUs(2000);
    }
    return false;
}

int Usage()
{
    std::fputs("usage: startup_bench --game <folder> [--rounds N] [--runs N] [--clicks N] [--settle-ms N]"
               " [--no-sdl <folder>] [--also <launcher>]"
               " [--wine <runner> --wine-prefix <folder> [--wine-clicks N]]\n",
               stderr);
    return 2;
}

// Takes an option only this benchmark has; false for another.
bool TakeOption(Options& options, const std::string& name, const char* value)
{
    if (name == "--clicks") options.clicks = std::max(0, std::atoi(value));
    else if (name == "--rounds") options.rounds = std::max(1, std::atoi(value));
    else if (name == "--no-sdl") options.noSdl = *value ? fs::absolute(value) : fs::path();
    else if (name == "--wine") options.wine = *value ? fs::absolute(value) : fs::path();
    else if (name == "--wine-prefix") options.winePrefix = *value ? fs::absolute(value) : fs::path();
    else if (name == "--wine-clicks") options.wineClicks = std::max(0, std::atoi(value));
    else return false;
    return true;
}

}  // namespace

// The place of the launcher without its sound library among the targets.
constexpr size_t kNoSound = 3;

int main(int argc, char** argv)
{
    Options options;
    if (!ReadOptions(argc, argv, options, TakeOption) || options.game.empty()) return Usage();
    // Every program starts in the game folder, as a player's shortcut starts
    // the launcher: it finds the talk table there and draws its labels from it.
    gWorkingFolder = options.game.string();

    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path launcher = options.game / "tarnis-launcher";
    const fs::path bareX11 = here / "startup_bare_x11";
    const fs::path bareSdl = here / "startup_bare_sdl";
    const fs::path child = here / "startup_child";
    const fs::path background = options.game / "launcher" / "background.bmp";
    Bmp24 picture;
    if (!ReadInputs("startup_bench", {launcher, bareX11, bareSdl, child, background}, background, picture)) return 1;
    int buttonX = 0, buttonY = 0;
    if (!FirstButtonCentre(options.game, buttonX, buttonY)) {
        std::fputs("startup_bench: no first button in the skin\n", stderr);
        return 1;
    }
    PastFirstRun(options.game);

    Display* display = OpenDisplay("startup_bench");
    if (!display) return 1;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fputs("startup_bench: the X server has no XTEST\n", stderr);
        return 1;
    }
    std::unique_ptr<Watcher> watcherHolder = MakeWatcher(display, picture);
    Watcher& watcher = *watcherHolder;

    char scratchTemplate[] = "/tmp/tarnis-startup-XXXXXX";
    if (!mkdtemp(scratchTemplate)) {
        std::perror("startup_bench: mkdtemp");
        return 1;
    }
    const fs::path scratch = scratchTemplate;
    gOutputLog = (scratch / "output.log").string();
    StartSignal signal((scratch / "started").string());
    if (!signal.ok()) {
        std::fputs("startup_bench: can't open the FIFO\n", stderr);
        return 1;
    }

    // Each start gets a runtime folder of its own, so that a launcher ended by
    // force leaves no held lock behind for the next one.
    int runNumber = 0;
    // Each program keeps its own configuration folder, where a launcher finds
    // the game folder it recorded at its last start, as a player's would.
    using Vars = std::vector<std::pair<std::string, std::string>>;
    auto environment = [&](size_t program, const Vars& extra = {}) {
        const fs::path runtime = scratch / ("run-" + std::to_string(runNumber++));
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path config = scratch / ("config-" + std::to_string(program));
        fs::create_directories(config);
        // And its own cache folder, where the launcher remembers its fonts
        // (filled by the round that is not counted, as a player's is).
        const fs::path cache = scratch / ("cache-" + std::to_string(program));
        fs::create_directories(cache);
        std::vector<std::pair<std::string, std::string>> vars = {{"XDG_RUNTIME_DIR", runtime.string()},
                                                                 {"XDG_CONFIG_HOME", config.string()},
                                                                 {"XDG_CACHE_HOME", cache.string()},
                                                                 {"WINE", child.string()},
                                                                 {"TARNIS_STARTUP_FIFO", signal.path()}};
        if (program == kNoSound) vars.emplace_back("LD_LIBRARY_PATH", options.noSdl.string());
        for (const auto& e : extra) {
            auto same = std::find_if(vars.begin(), vars.end(), [&](const auto& v) { return v.first == e.first; });
            if (same != vars.end()) same->second = e.second;
            else vars.push_back(e);
        }
        return Environment(vars);
    };

    std::vector<Target> targets = {
        {"tarnis-launcher", {launcher.string()}},
        {"(b) bare SDL2", {bareSdl.string(), background.string()}},
        {"(a) bare Xlib", {bareX11.string(), background.string()}},
    };
    if (!options.noSdl.empty()) targets.emplace_back("launcher, no SDL", std::vector<std::string>{launcher.string()});
    else targets.emplace_back("(no-sdl not given)", std::vector<std::string>{});
    if (!options.also.empty()) targets.emplace_back("also: launcher", std::vector<std::string>{options.also.string()});

    std::printf("start-up of %s (%dx%d window), %d runs each, interleaved; %d clicks; pixels read %s\n",
                launcher.c_str(), picture.width, picture.height, options.runs, options.clicks,
                watcher.SharedMemory() ? "through shared memory" : "through the socket (slow)");
    std::fflush(stdout);

    // Rounds of interleaved starts; each round's medians kept.
    struct Round {
        double launcher, xlib, xlibSpread;
    };
    std::vector<Round> rounds;
    std::vector<Target> all = targets;
    std::vector<Target> timed;
    for (Target& t : targets)
        if (!t.argv.empty()) timed.push_back(t);
    for (int round = 0; round < options.rounds; ++round) {
        std::vector<Target> these = timed;
        // The environment is the one of the program's place in `targets`.
        std::vector<size_t> place;
        for (const Target& t : these)
            for (size_t i = 0; i < targets.size(); ++i)
                if (targets[i].name == t.name) place.push_back(i);
        RunRounds(watcher, these, options.runs, options.settleMs, true, [&](size_t i) { return environment(place[i]); });
        const Target& ours = these[0];
        const Target& xlib = these[2];
        rounds.push_back({ours.frame.Median(), xlib.frame.Median(), Spread(xlib.frame)});
        std::printf("round %d: launcher %.2f ms, bare Xlib %.2f ms (its spread %.0f %%): %.2fx\n", round + 1,
                    ours.frame.Median(), xlib.frame.Median(), 100 * Spread(xlib.frame),
                    ours.frame.Median() / xlib.frame.Median());
        std::fflush(stdout);
        for (size_t k = 0; k < these.size(); ++k) {
            Target& into = all[place[k]];
            for (auto [from, to] : {std::pair{&these[k].mapped, &into.mapped}, {&these[k].frame, &into.frame},
                                    {&these[k].hwm, &into.hwm}, {&these[k].rss, &into.rss},
                                    {&these[k].libraries, &into.libraries},
                                    {&these[k].sdlLibraries, &into.sdlLibraries}})
                to->values.insert(to->values.end(), from->values.begin(), from->values.end());
            into.failures += these[k].failures;
        }
    }
    targets.clear();
    for (Target& t : all)
        if (!t.argv.empty()) targets.push_back(t);

    // Clicks Play on the launcher's window: the pointer moved onto the button,
    // `beforeUs` later the press, `holdUs` later the release. The game's start
    // time reported, or -1; `click` is the release's time.
    auto clickPlay = [&](const FrameResult& r, int64_t beforeUs, int64_t holdUs, int64_t& click) {
        int wx = 0, wy = 0;
        watcher.RootPosition(r.window, wx, wy);
        watcher.MovePointer(wx + buttonX, wy + buttonY);
        SleepUs(beforeUs);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        SleepUs(holdUs);
        signal.Drain();
        click = NowNs();
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        return signal.Wait(5000);
    };

    // Click on Play to the game's process start, against posix_spawn of the
    // same program by this program.
    Stats clickToStart, spawnToStart;
    int clickFailures = 0;
    const std::vector<std::string> gameArgv = {child.string(), (options.game / "tarnis.exe").string()};
    for (int round = 0; round < options.clicks; ++round) {
        {
            Environment env = environment(0);
            signal.Drain();
            const int64_t start = NowNs();
            const pid_t pid = Spawn(gameArgv, env);
            const int64_t started = pid > 0 ? signal.Wait(5000) : -1;
            if (pid > 0) waitpid(pid, nullptr, 0);
            if (started > 0) spawnToStart.values.push_back(Ms(started - start));
        }
        Environment env = environment(0);
        FrameResult r = StartAndWatch(watcher, targets[0].argv, env);
        if (!r.ok) {
            ++clickFailures;
            Close(watcher, r, false);
            continue;
        }
        SleepUs(200000);
        int64_t click = 0;
        const int64_t started = clickPlay(r, 100000, 150000, click);
        if (started > 0)
            clickToStart.values.push_back(Ms(started - click));
        else
            ++clickFailures;
        // The loader screen cannot be closed by request; the lock was released before the game started.
        Close(watcher, r, false);
        watcher.MovePointer(0, 0);
    }

    // The same with the real Wine and its prefix: the registry job runs.
    const bool withWine = !options.wine.empty() && !options.winePrefix.empty() && options.wineClicks > 0;
    Stats wineBusyClick, wineBusyAfterJob, wineDoneClick, wineSpawn, jobTime;
    int wineFailures = 0;
    if (withWine) {
        int logNumber = 0;
        auto wineEnvironment = [&](fs::path& log) {
            log = scratch / ("job-" + std::to_string(logNumber++) + ".log");
            return environment(0, {{"WINEPREFIX", options.winePrefix.string()},
                                   {"TARNIS_STARTUP_RUNNER", options.wine.string()},
                                   {"TARNIS_STARTUP_JOB_LOG", log.string()}});
        };
        // One start not counted: the value goes into the prefix's registry
        // (a "reg add" the later starts do not need).
        for (int round = -1; round < 2 * options.wineClicks; ++round) {
            const bool busy = round >= 0 && round % 2 == 0;
            fs::path log;
            {
                Environment env = wineEnvironment(log);
                signal.Drain();
                const int64_t start = NowNs();
                const pid_t pid = Spawn(gameArgv, env);
                const int64_t started = pid > 0 ? signal.Wait(5000) : -1;
                if (pid > 0) waitpid(pid, nullptr, 0);
                if (started > 0 && round >= 0) wineSpawn.values.push_back(Ms(started - start));
            }
            Environment env = wineEnvironment(log);
            FrameResult r = StartAndWatch(watcher, targets[0].argv, env);
            if (!r.ok) {
                ++wineFailures;
                Close(watcher, r, false);
                continue;
            }
            JobLog job;
            if (!busy && !WaitJobDone(log, 30000, job)) {
                ++wineFailures;
                Close(watcher, r, false);
                continue;
            }
            int64_t click = 0;
            const int64_t started = busy ? clickPlay(r, 20000, 20000, click) : clickPlay(r, 100000, 150000, click);
            const bool jobDone = busy ? WaitJobDone(log, 30000, job) : true;
            if (started <= 0 || !jobDone) {
                ++wineFailures;
            } else if (round >= 0) {
                jobTime.values.push_back(Ms(job.last - job.first));
                if (busy) {
                    wineBusyClick.values.push_back(Ms(started - click));
                    if (job.last > click) wineBusyAfterJob.values.push_back(Ms(started - job.last));
                } else {
                    wineDoneClick.values.push_back(Ms(started - click));
                }
            }
            Close(watcher, r, false);
            watcher.MovePointer(0, 0);
        }
    }
    watcherHolder.reset();
    XCloseDisplay(display);
    const bool failed = clickFailures > 0 || wineFailures > 0 ||
                        (options.clicks > 0 && clickToStart.values.empty()) || AnyFailed(targets);
    if (failed) PrintLastWords("startup_bench");
    std::error_code ec;
    fs::remove_all(scratch, ec);

    // ---- the figures ----
    PrintFrames("process start to first frame on screen (ms)", targets, 18);
    const Target& ours = targets[0];
    const Target& sdl = targets[1];
    const Target& xlib = targets[2];
    const Target* noSound = nullptr;
    const Target* also = nullptr;
    for (const Target& t : targets) {
        if (std::string(t.name) == "launcher, no SDL") noSound = &t;
        if (std::string(t.name) == "also: launcher") also = &t;
    }
    const Figures figures{56};
    std::printf("\n");
    // The rounds: the median of their ratios, their spread, and whether the
    // machine was quiet enough to say anything.
    Stats ratios, xlibRounds;
    double worst = 0, worstSpread = 0;
    for (const Round& r : rounds) {
        ratios.values.push_back(r.launcher / r.xlib);
        xlibRounds.values.push_back(r.xlib);
        worst = std::max(worst, r.launcher / r.xlib);
        worstSpread = std::isfinite(r.xlibSpread) ? std::max(worstSpread, r.xlibSpread) : worstSpread;
    }
    std::printf("first frame, launcher / bare Xlib, %zu rounds of %d: median %.2f, rounds %.2f to %.2f\n",
                rounds.size(), options.runs, ratios.Median(), ratios.Min(), worst);
    const bool tooLoaded = worstSpread > kTooLoadedSpread || xlibRounds.Max() / xlibRounds.Min() > 1 + kTooLoadedSpread;
    if (tooLoaded)
        std::printf("%-*s   too loaded to measure (bare Xlib's spread %.0f %% in a round, its rounds %.2f to %.2f ms)\n",
                    56, "first frame, quiet-machine goal (<= 1.30)", 100 * worstSpread, xlibRounds.Min(), xlibRounds.Max());
    else
        figures.Verdict("first frame, median of the rounds (quiet machine)", ratios.Median(), 1.3);
    figures.Verdict("first frame, worst round (loaded machine)", worst, 1.5);
    std::printf("information only (the launcher draws without SDL's video):\n");
    figures.Figure("  first frame, launcher / bare SDL2 (median)", ours.frame.Median() / sdl.frame.Median());
    figures.Figure("  first frame, bare SDL2 / bare Xlib (median)", sdl.frame.Median() / xlib.frame.Median());
    if (also) figures.Figure("  first frame, launcher / also: launcher (median)", ours.frame.Median() / also->frame.Median());

    std::printf("\n-- shared libraries mapped %d ms after the first frame (median) --\n", options.settleMs);
    PrintLibraries(targets, 18);

    std::printf("\n-- click on Play to the game's process start (ms) --\n");
    std::printf("%-34s %10s %10s %10s %8s\n", "", "median", "min", "max", "runs");
    std::printf("(the game's stand-in named by WINE: no registry job runs)\n");
    std::printf("%-34s %10.2f %10.2f %10.2f %8zu\n", "tarnis-launcher, click to start", clickToStart.Median(),
                clickToStart.Min(), clickToStart.Max(), clickToStart.values.size());
    std::printf("%-34s %10.2f %10.2f %10.2f %8zu\n", "bare posix_spawn to start", spawnToStart.Median(),
                spawnToStart.Min(), spawnToStart.Max(), spawnToStart.values.size());
    if (clickFailures) std::printf("clicks that started nothing: %d\n", clickFailures);
    figures.Verdict("click to start, launcher - bare posix_spawn (median)",
                    clickToStart.Median() - spawnToStart.Median(), 5.0, " ms");

    if (withWine) {
        std::printf("\n-- click on Play to the game's process start with the real Wine (ms) --\n");
        std::printf("(%s, warm prefix %s; the game's process is the runner's start)\n", options.wine.c_str(),
                    options.winePrefix.c_str());
        std::printf("%-34s %10s %10s %10s %8s\n", "", "median", "min", "max", "runs");
        auto row = [](const char* name, const Stats& s) {
            std::printf("%-34s %10.2f %10.2f %10.2f %8zu\n", name, s.Median(), s.Min(), s.Max(), s.values.size());
        };
        row("registry job, its own time", jobTime);
        row("click at the first frame to start", wineBusyClick);
        row("  of it, the job's end to start", wineBusyAfterJob);
        row("click once the job is done", wineDoneClick);
        row("bare posix_spawn to start", wineSpawn);
        if (wineFailures) std::printf("clicks with Wine that started nothing: %d\n", wineFailures);
        figures.Verdict("click to start, job done, Wine - bare posix_spawn (median)",
                        wineDoneClick.Median() - wineSpawn.Median(), 5.0, " ms");
    } else {
        std::printf("\n-- click with the real Wine: not run (no --wine and --wine-prefix) --\n");
    }

    std::printf("\n-- peak memory with the window up (VmHWM, KiB, median; after %d ms) --\n", options.settleMs);
    PrintMemory(targets, 18);
    if (noSound)
        figures.Verdict("peak memory without the sound library / bare Xlib", noSound->hwm.Median() / xlib.hwm.Median(),
                        1.35);
    figures.Figure("peak memory with SDL's sound / bare Xlib", ours.hwm.Median() / xlib.hwm.Median());
    std::printf("information only (bare SDL2 plays nothing):\n");
    figures.Figure("  peak memory, launcher / bare SDL2", ours.hwm.Median() / sdl.hwm.Median());

    return failed ? 1 : 0;
}
