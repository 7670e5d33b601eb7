/*
 * Times a program's start by polling an X display from another process. StartAndWatch clears the
 * place where the window will open, starts the clock, spawns the program and then alternates
 * between waiting for X events and comparing window pixels with the picture, until enough of them
 * match, the program exits or the deadline passes. Close then ends the process and empties the
 * event queue, so that the next start begins without leftovers. The Watcher keeps the display and
 * a shared memory image across runs, and has to be destroyed before the display is closed.
 */
#pragma once
// The start-up watcher: starts a program and watches, from outside through
// the X server, for its window to be mapped and to show a picture; and the
// small process helpers around it (start with an environment in a folder, end,
// read the peak memory). Shared by the start-up benchmarks.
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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/startup/Bmp24.h"

extern char** environ;

namespace startup {

// A frame counts as the first one when this share of the sampled pixels shows
// the background: the launcher draws its buttons and version over it.
constexpr double kMatchShare = 0.80;
// A step of 4 in both directions reads one pixel in 16; a 640x400 picture gives 160 x 100 = 16000
// samples.
constexpr int kSampleStep = 4;

// The monotonic clock does not jump when the date is set, and it is the same for all processes of
// the machine, so a time taken in one can be subtracted from a time taken in another.
inline int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void SleepUs(int64_t us)
{
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    // A signal can cut the sleep short; nanosleep then writes the time left into ts, so the next
    // turn sleeps just the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

inline double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Xlib's default handler ends the program on an error. With this one installed, a request on a
// window that has just vanished merely fails, and the caller sees a zero result.
inline int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }


// A child's environment in the form posix_spawn takes. The pointers lead into this object's own
// strings, so values must not change after construction, and a member-wise copy would still point
// into the source object.
struct Environment {
    std::vector<std::string> values;
    std::vector<char*> pointers;

    explicit Environment(const std::vector<std::pair<std::string, std::string>>& overrides)
    {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // For "HOME=/root" the name is "HOME"; an entry without '=' is taken whole as its
            // name.
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& o : overrides) replaced = replaced || o.first == name;
            if (!replaced) values.push_back(entry);
        }
        for (const auto& o : overrides) values.push_back(o.first + "=" + o.second);
        // Done only once values is complete: a push_back may move the strings and leave earlier
        // pointers dangling.
        for (std::string& v : values) pointers.push_back(v.data());
        pointers.push_back(nullptr);
    }
};

// What the started programs print (the launcher's audio back ends complain
// when there is no sound card) goes here rather than between the figures.
inline std::string gOutputLog = "/dev/null";
// The folder the started programs start in; empty: this program's own.
inline std::string gWorkingFolder;

// Returns the child's pid, or -1 when it could not be started. argv needs at least one element,
// and its first is used as a path, with no search through PATH. The caller must reap the child,
// through Exited, EndProcess or waitpid.
inline pid_t Spawn(const std::vector<std::string>& argv, Environment& env)
{
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order added: descriptor 1 becomes the log, then 2 is
    // made a copy of it. The folder changes last, so a relative log path counts from this
    // program's folder, but a relative program path from the new one.
    posix_spawn_file_actions_addopen(&actions, 1, gOutputLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!gWorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, gWorkingFolder.c_str());
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// A true answer has also reaped the child: its pid may be reused from then on and must not be
// waited for or killed again.
inline bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Gives the child graceMs to leave by itself, then kills it; with 0 the loop is skipped and the
// kill comes at once. The child is reaped either way.
inline void EndProcess(pid_t pid, int64_t graceMs)
{
    const int64_t until = NowNs() + graceMs * 1000000;
    while (NowNs() < until) {
        if (Exited(pid)) return;
        SleepUs(2000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

inline long StatusKb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::strlen(key);
    // The key must be followed by ':', so a longer name with the same beginning does not match.
    // From "VmHWM:   5120 kB" atol skips the blanks and stops at the unit, giving 5120. A missing
    // process or key gives -1.
    while (std::getline(in, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// The shared libraries mapped into the process as it is read
// (/proc/<pid>/maps): all of them, and SDL's own among them.
struct MappedLibraries {
    int all = 0;
    int sdl = 0;
};

inline MappedLibraries LibrariesOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::vector<std::string> seen;
    MappedLibraries found;
    while (std::getline(in, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const size_t leaf = path.rfind('/');
        // The search starts at the last slash, so a folder with ".so" in its name does not make
        // its files count as libraries.
        if (path.find(".so", leaf) == std::string::npos) continue;
        // A library has one line for each of its mapped segments; it is counted once by its path.
        if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
        seen.push_back(path);
        ++found.all;
        if (path.find("libSDL2", leaf) != std::string::npos) ++found.sdl;
    }
    return found;
}

// Gathers the measurements of one quantity. With no values the figures are NAN, which passes
// through later ratios instead of looking like a real time of 0.
struct Stats {
    std::vector<double> values;
    double Median() const
    {
        if (values.empty()) return NAN;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        // An even count takes the mean of the middle two: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
    double Max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
};

// ---- the X side -------------------------------------------------------------

class Watcher {
public:
    // Keeps a reference to the picture, which must therefore outlive the watcher. When shared
    // memory can't be set up, shmImage_ stays null and MatchShare reads through the socket
    // instead.
    Watcher(Display* display, const Bmp24& picture) : display_(display), picture_(picture)
    {
        screen_ = DefaultScreen(display);
        root_ = RootWindow(display, screen_);
        // The corner of a centred window: 640 pixels wide on a 1920 wide screen starts at (1920 -
        // 640) / 2 = 640.
        left_ = (DisplayWidth(display, screen_) - picture.width) / 2;
        top_ = (DisplayHeight(display, screen_) - picture.height) / 2;
        // Asks for events about the root's direct children; TakeMapped depends on it to hear of
        // new windows.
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
                // A failed shmget is given shmat's own failure value, so one test below covers
                // both.
                shm_.shmaddr = shmImage_->data = shm_.shmid >= 0 ? static_cast<char*>(shmat(shm_.shmid, nullptr, 0))
                                                                : reinterpret_cast<char*>(-1);
                shm_.readOnly = False;
                if (shm_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display, &shm_)) {
                    if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
                    shmImage_->data = nullptr;
                    XDestroyImage(shmImage_);
                    shmImage_ = nullptr;
                } else {
                    // The server must have handled the attach before the segment is marked for
                    // removal, or it could no longer find it by its id.
                    XSync(display, False);
                    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
                }
            }
        }
    }

    ~Watcher()
    {
        if (shmImage_) {
            // The server lets go of the segment first, and the sync waits for that, before this
            // side unmaps it.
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
            // The rectangle's size comes from shmImage_ itself. A failed read counts as no match,
            // so the caller simply tries again.
            if (!XShmGetImage(display_, drawable, shmImage_, x, y, AllPlanes)) return 0;
            image = shmImage_;
        } else {
            image = XGetImage(display_, drawable, x, y, static_cast<unsigned>(picture_.width),
                              static_cast<unsigned>(picture_.height), AllPlanes, ZPixmap);
            if (!image) return 0;
        }
        long samples = 0, matches = 0;
        // Starts at 2, the middle of each 4x4 block. A picture too small to hold a sample gives a
        // share of 0.
        for (int py = kSampleStep / 2; py < picture_.height; py += kSampleStep)
            for (int px = kSampleStep / 2; px < picture_.width; px += kSampleStep) {
                const unsigned long pixel = XGetPixel(image, px, py);
                const uint32_t want = picture_.pixels[static_cast<size_t>(py) * picture_.width + px];
                // Moves the channel down to bit 0, so that it compares with the picture's 8-bit
                // value. A difference of up to 2 per channel still matches.
                const int r = static_cast<int>((pixel & image->red_mask) >> Shift(image->red_mask));
                const int g = static_cast<int>((pixel & image->green_mask) >> Shift(image->green_mask));
                const int b = static_cast<int>((pixel & image->blue_mask) >> Shift(image->blue_mask));
                ++samples;
                if (std::abs(r - int(want >> 16 & 0xFF)) <= 2 && std::abs(g - int(want >> 8 & 0xFF)) <= 2 &&
                    std::abs(b - int(want & 0xFF)) <= 2)
                    ++matches;
            }
        // Only an image from XGetImage is freed here; the shared one is used again by the next
        // call.
        if (image != shmImage_) XDestroyImage(image);
        return samples ? static_cast<double>(matches) / static_cast<double>(samples) : 0;
    }

    // Makes sure no earlier window's pixels are left where the next one opens.
    void ClearScreenArea()
    {
        XSync(display_, False);
        // Throws away map events of earlier windows, which TakeMapped could otherwise take for the
        // new program's.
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
            // Only windows mapped directly under the root count here; a client inside a frame is
            // reached through the frame by FindClient.
            if (event.type != MapNotify || event.xmap.event != root_) continue;
            if (Window w = FindClient(event.xmap.window, 0)) return w;
        }
        return 0;
    }

    bool WaitX(int timeoutMs)
    {
        // Xlib may have read events into its own queue already; poll looks at the socket alone and
        // would wait although they are there.
        if (XPending(display_)) return true;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        return poll(&fd, 1, timeoutMs) > 0;
    }

    // Only a request: the program may ignore it, so Close follows it with EndProcess.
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
        // The last argument is a delay in milliseconds; CurrentTime is 0, so the pointer moves at
        // once.
        XTestFakeMotionEvent(display_, screen_, x, y, CurrentTime);
        XSync(display_, False);
    }

private:
    // The number of zero bits below the mask: 0xFF00 gives 8. An empty mask gives 0 rather than
    // looping forever.
    static int Shift(unsigned long mask)
    {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    // Searches depth first for a viewable window of exactly the picture's size, down to four
    // levels below w. A window that vanishes meanwhile gives 0.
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

// ok is set only once the picture was seen. After a timeout ok is false but pid still names a
// running child, so Close is needed then too; pid is -1 when nothing was started or the child is
// already reaped.
struct FrameResult {
    bool ok = false;
    pid_t pid = -1;
    Window window = 0;
    double mappedMs = 0;
    double frameMs = 0;
};

// Starts the program and waits until its window is mapped and shows the picture.
inline FrameResult StartAndWatch(Watcher& watcher, const std::vector<std::string>& argv, Environment& env)
{
    FrameResult result;
    watcher.ClearScreenArea();
    // Taken before Spawn, so both times include the cost of creating the process.
    const int64_t start = NowNs();
    result.pid = Spawn(argv, env);
    if (result.pid < 0) return result;
    const int64_t deadline = start + 15 * 1000000000LL;
    while (NowNs() < deadline) {
        if (!result.window) {
            // The short wait wakes as soon as X has data, yet comes back within about 5 ms to
            // notice an exit or the deadline.
            if (watcher.WaitX(5)) {
                result.window = watcher.TakeMapped();
                if (result.window) result.mappedMs = Ms(NowNs() - start);
            }
        }
        // Tried in the same pass that finds the window, since the picture may be there already.
        if (result.window) {
            if (watcher.MatchShare(result.window, 0, 0) >= kMatchShare) {
                result.frameMs = Ms(NowNs() - start);
                result.ok = true;
                return result;
            }
            // Sets how finely frameMs is measured, while leaving the server time to serve the
            // program.
            SleepUs(200);
        }
        if (Exited(result.pid)) {
            result.pid = -1;
            return result;
        }
    }
    return result;
}

// Safe to call after any outcome, and again, as pid becomes -1. A gentle close allows 3 seconds
// for the program to leave; otherwise it is killed at once.
inline void Close(Watcher& watcher, FrameResult& r, bool gently)
{
    if (r.pid < 0) return;
    if (gently && r.window) watcher.AskToClose(r.window);
    EndProcess(r.pid, gently ? 3000 : 0);
    r.pid = -1;
    XSync(watcher.display(), False);
    watcher.Drain();
}


}  // namespace startup
