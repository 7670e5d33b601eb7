// Start-up benchmark, watched from outside through the X server.
//
//   startup_bench --game <folder> [--runs N] [--clicks N] [--settle-ms N]
//                 [--also <launcher>]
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
// folder. Peak memory (VmHWM) is
// read while the window is up. Then Play is clicked (with XTest) on a launcher
// that is past its first run, and the time from the click to the game's process
// starting is set against posix_spawn of the same program by this program.
// The game's process is startup_child, named by WINE, which reports the
// moment it started through a FIFO.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "bench/startup/Bmp24.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A frame counts as the first one when this share of the sampled pixels shows
// the background: the launcher draws its buttons and version over it.
constexpr double kMatchShare = 0.80;
constexpr int kSampleStep = 4;

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void SleepUs(int64_t us)
{
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

struct Options {
    fs::path game;
    int runs = 20;
    int clicks = 20;
    int settleMs = 300;
    fs::path also;
};

struct Environment {
    std::vector<std::string> values;
    std::vector<char*> pointers;

    explicit Environment(const std::vector<std::pair<std::string, std::string>>& overrides)
    {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& o : overrides) replaced = replaced || o.first == name;
            if (!replaced) values.push_back(entry);
        }
        for (const auto& o : overrides) values.push_back(o.first + "=" + o.second);
        for (std::string& v : values) pointers.push_back(v.data());
        pointers.push_back(nullptr);
    }
};

// What the started programs print (the launcher's audio back ends complain
// when there is no sound card) goes here rather than between the figures.
std::string gOutputLog = "/dev/null";
// Every program starts in the game folder, as a player's shortcut starts the
// launcher: it finds the talk table there and draws its labels from it.
std::string gWorkingFolder;

pid_t Spawn(const std::vector<std::string>& argv, Environment& env)
{
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, gOutputLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!gWorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, gWorkingFolder.c_str());
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void EndProcess(pid_t pid, int64_t graceMs)
{
    const int64_t until = NowNs() + graceMs * 1000000;
    while (NowNs() < until) {
        if (Exited(pid)) return;
        SleepUs(2000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

long StatusKb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

struct Stats {
    std::vector<double> values;
    double Median() const
    {
        if (values.empty()) return NAN;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
    double Max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
};

// ---- the X side -------------------------------------------------------------

class Watcher {
public:
    Watcher(Display* display, const Bmp24& picture) : display_(display), picture_(picture)
    {
        screen_ = DefaultScreen(display);
        root_ = RootWindow(display, screen_);
        left_ = (DisplayWidth(display, screen_) - picture.width) / 2;
        top_ = (DisplayHeight(display, screen_) - picture.height) / 2;
        XSelectInput(display, root_, SubstructureNotifyMask);
        XSync(display, False);
        // Reading a window's pixels through the socket costs tens of
        // milliseconds of the server's time here, which the programs watched
        // would wait for; through shared memory it costs well under one.
        if (XShmQueryExtension(display)) {
            shmImage_ = XShmCreateImage(display, DefaultVisual(display, screen_),
                                        static_cast<unsigned>(DefaultDepth(display, screen_)), ZPixmap, nullptr,
                                        &shm_, static_cast<unsigned>(picture.width),
                                        static_cast<unsigned>(picture.height));
            if (shmImage_) {
                shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shmImage_->bytes_per_line) * shmImage_->height,
                                    IPC_CREAT | 0600);
                shm_.shmaddr = shmImage_->data = shm_.shmid >= 0 ? static_cast<char*>(shmat(shm_.shmid, nullptr, 0))
                                                                : reinterpret_cast<char*>(-1);
                shm_.readOnly = False;
                if (shm_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display, &shm_)) {
                    if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
                    shmImage_->data = nullptr;
                    XDestroyImage(shmImage_);
                    shmImage_ = nullptr;
                } else {
                    XSync(display, False);
                    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
                }
            }
        }
    }

    ~Watcher()
    {
        if (shmImage_) {
            XShmDetach(display_, &shm_);
            XSync(display_, False);
            shmdt(shm_.shmaddr);
            shmImage_->data = nullptr;
            XDestroyImage(shmImage_);
        }
    }

    bool SharedMemory() const { return shmImage_ != nullptr; }

    Display* display() const { return display_; }

    // The share of sampled pixels of the drawable's rectangle that show the picture.
    double MatchShare(Drawable drawable, int x, int y)
    {
        XImage* image = nullptr;
        if (shmImage_) {
            if (!XShmGetImage(display_, drawable, shmImage_, x, y, AllPlanes)) return 0;
            image = shmImage_;
        } else {
            image = XGetImage(display_, drawable, x, y, static_cast<unsigned>(picture_.width),
                              static_cast<unsigned>(picture_.height), AllPlanes, ZPixmap);
            if (!image) return 0;
        }
        long samples = 0, matches = 0;
        for (int py = kSampleStep / 2; py < picture_.height; py += kSampleStep)
            for (int px = kSampleStep / 2; px < picture_.width; px += kSampleStep) {
                const unsigned long pixel = XGetPixel(image, px, py);
                const uint32_t want = picture_.pixels[static_cast<size_t>(py) * picture_.width + px];
                const int r = static_cast<int>((pixel & image->red_mask) >> Shift(image->red_mask));
                const int g = static_cast<int>((pixel & image->green_mask) >> Shift(image->green_mask));
                const int b = static_cast<int>((pixel & image->blue_mask) >> Shift(image->blue_mask));
                ++samples;
                if (std::abs(r - int(want >> 16 & 0xFF)) <= 2 && std::abs(g - int(want >> 8 & 0xFF)) <= 2 &&
                    std::abs(b - int(want & 0xFF)) <= 2)
                    ++matches;
            }
        if (image != shmImage_) XDestroyImage(image);
        return samples ? static_cast<double>(matches) / static_cast<double>(samples) : 0;
    }

    // Makes sure no earlier window's pixels are left where the next one opens.
    void ClearScreenArea()
    {
        XSync(display_, False);
        Drain();
        if (MatchShare(root_, left_, top_) > 0.2) {
            XClearArea(display_, root_, left_, top_, static_cast<unsigned>(picture_.width),
                       static_cast<unsigned>(picture_.height), False);
            XSync(display_, False);
        }
    }

    void Drain()
    {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // The newly mapped window of the picture's size (or one inside a window
    // manager's frame), or 0.
    Window TakeMapped()
    {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify || event.xmap.event != root_) continue;
            if (Window w = FindClient(event.xmap.window, 0)) return w;
        }
        return 0;
    }

    bool WaitX(int timeoutMs)
    {
        if (XPending(display_)) return true;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        return poll(&fd, 1, timeoutMs) > 0;
    }

    void AskToClose(Window w)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &event);
        XFlush(display_);
    }

    bool RootPosition(Window w, int& x, int& y)
    {
        Window child;
        return XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child) != 0;
    }

    void MovePointer(int x, int y)
    {
        XTestFakeMotionEvent(display_, screen_, x, y, CurrentTime);
        XSync(display_, False);
    }

private:
    static int Shift(unsigned long mask)
    {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    Window FindClient(Window w, int depth)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, w, &a)) return 0;
        if (a.width == picture_.width && a.height == picture_.height && a.map_state == IsViewable) return w;
        if (depth > 3) return 0;
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) found = FindClient(children[i], depth + 1);
        if (children) XFree(children);
        return found;
    }

    Display* display_;
    const Bmp24& picture_;
    int screen_ = 0;
    Window root_ = 0;
    int left_ = 0, top_ = 0;
    XShmSegmentInfo shm_{};
    XImage* shmImage_ = nullptr;
};

struct FrameResult {
    bool ok = false;
    pid_t pid = -1;
    Window window = 0;
    double mappedMs = 0;
    double frameMs = 0;
};

// Starts the program and waits until its window is mapped and shows the picture.
FrameResult StartAndWatch(Watcher& watcher, const std::vector<std::string>& argv, Environment& env)
{
    FrameResult result;
    watcher.ClearScreenArea();
    const int64_t start = NowNs();
    result.pid = Spawn(argv, env);
    if (result.pid < 0) return result;
    const int64_t deadline = start + 15 * 1000000000LL;
    while (NowNs() < deadline) {
        if (!result.window) {
            if (watcher.WaitX(5)) {
                result.window = watcher.TakeMapped();
                if (result.window) result.mappedMs = Ms(NowNs() - start);
            }
        }
        if (result.window) {
            if (watcher.MatchShare(result.window, 0, 0) >= kMatchShare) {
                result.frameMs = Ms(NowNs() - start);
                result.ok = true;
                return result;
            }
            SleepUs(200);
        }
        if (Exited(result.pid)) {
            result.pid = -1;
            return result;
        }
    }
    return result;
}

void Close(Watcher& watcher, FrameResult& r, bool gently)
{
    if (r.pid < 0) return;
    if (gently && r.window) watcher.AskToClose(r.window);
    EndProcess(r.pid, gently ? 3000 : 0);
    r.pid = -1;
    XSync(watcher.display(), False);
    watcher.Drain();
}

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

// ---- report -----------------------------------------------------------------

void Verdict(const char* what, double value, double goal, const char* unit)
{
    std::printf("%-52s %8.2f%s (goal <= %.2f%s) %s\n", what, value, unit, goal, unit,
                std::isfinite(value) && value <= goal ? "ok" : "MISSED");
}

int Usage()
{
    std::fputs("usage: startup_bench --game <folder> [--runs N] [--clicks N] [--settle-ms N] [--also <launcher>]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--game") options.game = argv[++i];
        else if (arg == "--runs") options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--clicks") options.clicks = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--settle-ms") options.settleMs = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--also") options.also = fs::absolute(argv[++i]);
        else return Usage();
    }
    if (options.game.empty()) return Usage();
    options.game = fs::absolute(options.game);
    gWorkingFolder = options.game.string();

    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path launcher = options.game / "tarnis-launcher";
    const fs::path bareX11 = here / "startup_bare_x11";
    const fs::path bareSdl = here / "startup_bare_sdl";
    const fs::path child = here / "startup_child";
    const fs::path background = options.game / "launcher" / "background.bmp";
    for (const fs::path& p : {launcher, bareX11, bareSdl, child, background})
        if (!fs::exists(p)) {
            std::fprintf(stderr, "startup_bench: %s is missing\n", p.c_str());
            return 1;
        }
    Bmp24 picture;
    if (!ReadBmp24(background.c_str(), picture)) {
        std::fprintf(stderr, "startup_bench: can't read %s\n", background.c_str());
        return 1;
    }
    int buttonX = 0, buttonY = 0;
    if (!FirstButtonCentre(options.game, buttonX, buttonY)) {
        std::fputs("startup_bench: no first button in the skin\n", stderr);
        return 1;
    }
    // Past the first run: Play starts the game at once.
    {
        std::ofstream settings(options.game / "tarnis.ini", std::ios::trunc);
        settings << "[config]\r\nfirstrun=0\r\n";
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("startup_bench: no X display\n", stderr);
        return 1;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fputs("startup_bench: the X server has no XTEST\n", stderr);
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    auto watcherHolder = std::make_unique<Watcher>(display, picture);
    Watcher& watcher = *watcherHolder;
    watcher.MovePointer(0, 0);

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
    auto environment = [&](size_t program) {
        const fs::path runtime = scratch / ("run-" + std::to_string(runNumber++));
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path config = scratch / ("config-" + std::to_string(program));
        fs::create_directories(config);
        return Environment({{"XDG_RUNTIME_DIR", runtime.string()},
                            {"XDG_CONFIG_HOME", config.string()},
                            {"WINE", child.string()},
                            {"TARNIS_STARTUP_FIFO", signal.path()}});
    };

    struct Target {
        const char* name;
        std::vector<std::string> argv;
        Stats mapped, frame, hwm, rss;
        int failures = 0;
    };
    std::vector<Target> targets = {
        {"tarnis-launcher", {launcher.string()}, {}, {}, {}, {}, 0},
        {"(b) bare SDL2", {bareSdl.string(), background.string()}, {}, {}, {}, {}, 0},
        {"(a) bare Xlib", {bareX11.string(), background.string()}, {}, {}, {}, {}, 0},
    };
    if (!options.also.empty()) targets.push_back({"also: launcher", {options.also.string()}, {}, {}, {}, {}, 0});

    std::printf("start-up of %s (%dx%d window), %d runs each, interleaved; %d clicks; pixels read %s\n",
                launcher.c_str(), picture.width, picture.height, options.runs, options.clicks,
                watcher.SharedMemory() ? "through shared memory" : "through the socket (slow)");
    std::fflush(stdout);

    // One start of each first, not counted: the files are in the page cache after it.
    for (int round = -1; round < options.runs; ++round) {
        for (size_t i = 0; i < targets.size(); ++i) {
            Target& t = targets[i];
            Environment env = environment(i);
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
        int wx = 0, wy = 0;
        watcher.RootPosition(r.window, wx, wy);
        SleepUs(200000);
        watcher.MovePointer(wx + buttonX, wy + buttonY);
        SleepUs(100000);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        SleepUs(150000);
        signal.Drain();
        const int64_t click = NowNs();
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        const int64_t started = signal.Wait(5000);
        if (started > 0)
            clickToStart.values.push_back(Ms(started - click));
        else
            ++clickFailures;
        // The loader screen cannot be closed by request; the lock was released before the game started.
        Close(watcher, r, false);
        watcher.MovePointer(0, 0);
    }
    watcherHolder.reset();
    XCloseDisplay(display);
    bool failed = clickFailures > 0 || clickToStart.values.empty();
    for (const Target& t : targets) failed = failed || t.failures > 0 || t.frame.values.empty();
    if (failed) {
        // What the programs said may tell why.
        std::ifstream log(gOutputLog);
        std::string line;
        std::vector<std::string> tail;
        while (std::getline(log, line)) {
            tail.push_back(line);
            if (tail.size() > 20) tail.erase(tail.begin());
        }
        std::fprintf(stderr, "startup_bench: some starts failed; the programs' last words:\n");
        for (const std::string& l : tail) std::fprintf(stderr, "  %s\n", l.c_str());
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);

    // ---- the figures ----
    std::printf("\n-- process start to first frame on screen (ms) --\n");
    std::printf("%-18s %10s %10s %10s %10s %10s %8s\n", "program", "mapped", "frame", "frame", "frame", "VmHWM",
                "failed");
    std::printf("%-18s %10s %10s %10s %10s %10s %8s\n", "", "median", "median", "min", "max", "KiB", "");
    for (const Target& t : targets)
        std::printf("%-18s %10.1f %10.1f %10.1f %10.1f %10.0f %8d\n", t.name, t.mapped.Median(), t.frame.Median(),
                    t.frame.Min(), t.frame.Max(), t.hwm.Median(), t.failures);
    const Target& ours = targets[0];
    const Target& sdl = targets[1];
    const Target& xlib = targets[2];
    std::printf("\n");
    Verdict("first frame, launcher / bare SDL2 (median)", ours.frame.Median() / sdl.frame.Median(), 1.2, "");
    std::printf("%-52s %8.2f\n", "first frame, launcher / bare SDL2 (min)", ours.frame.Min() / sdl.frame.Min());
    Verdict("first frame, launcher / bare Xlib (median)", ours.frame.Median() / xlib.frame.Median(), 2.0, "");
    std::printf("%-52s %8.2f\n", "first frame, launcher / bare Xlib (min)", ours.frame.Min() / xlib.frame.Min());
    std::printf("%-52s %8.2f\n", "first frame, bare SDL2 / bare Xlib (median)", sdl.frame.Median() / xlib.frame.Median());
    if (targets.size() > 3) {
        const Target& also = targets[3];
        std::printf("%-52s %8.2f\n", "first frame, also: launcher / bare SDL2 (median)",
                    also.frame.Median() / sdl.frame.Median());
        std::printf("%-52s %8.2f\n", "first frame, launcher / also: launcher (median)",
                    ours.frame.Median() / also.frame.Median());
    }

    std::printf("\n-- click on Play to the game's process start (ms) --\n");
    std::printf("%-34s %10s %10s %10s %8s\n", "", "median", "min", "max", "runs");
    std::printf("%-34s %10.2f %10.2f %10.2f %8zu\n", "tarnis-launcher, click to start", clickToStart.Median(),
                clickToStart.Min(), clickToStart.Max(), clickToStart.values.size());
    std::printf("%-34s %10.2f %10.2f %10.2f %8zu\n", "bare posix_spawn to start", spawnToStart.Median(),
                spawnToStart.Min(), spawnToStart.Max(), spawnToStart.values.size());
    if (clickFailures) std::printf("clicks that started nothing: %d\n", clickFailures);
    Verdict("click to start, launcher - bare posix_spawn (median)", clickToStart.Median() - spawnToStart.Median(), 5.0,
            " ms");

    std::printf("\n-- peak memory with the window up (VmHWM, KiB, median; after %d ms) --\n", options.settleMs);
    for (const Target& t : targets)
        std::printf("%-18s %10.0f  (VmRSS %.0f)\n", t.name, t.hwm.Median(), t.rss.Median());
    Verdict("peak memory, launcher / bare SDL2", ours.hwm.Median() / sdl.hwm.Median(), 1.3, "");
    std::printf("%-52s %8.2f\n", "peak memory, launcher / bare Xlib", ours.hwm.Median() / xlib.hwm.Median());

    return failed ? 1 : 0;
}
