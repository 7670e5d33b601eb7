/*
 * Runs a private X server for end-to-end tests and lets them start programs, find and photograph
 * windows, and send mouse and key input. Desktop::Start has to come first: it launches Xvfb,
 * learns its display number through a pipe, exports DISPLAY and opens the Xlib connection that the
 * window queries use. Programs spawned later inherit that environment, as do the xdotool commands
 * that deliver the input. Waiting is done by polling against a steady-clock deadline, in Reap for
 * child processes and in WaitFor for any other condition, so a hung program ends in a timeout
 * result.
 */
#include "tests/e2e/Desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "platform/formats/PngWriter.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace tarnis;

// Handed to each spawned program, so the DISPLAY that Desktop::Start sets reaches them.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for `pid` with a bound; its wait status, or -1 while it runs.
int Reap(pid_t pid, int timeoutMs)
{
    // The child is checked before the deadline, so a timeout of 0 still makes one check;
    // Program::Running relies on that.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        // waitpid fails when there is no such child to wait for; that ends the wait at once with
        // status 0 instead of running to the deadline.
        if (got < 0) return 0;
        if (Clock::now() >= deadline) return -1;
        Pause(10);
    }
}

// Windows come and go while they are looked at; an error about one that has
// just gone is no error of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// xdotool runs with a bound of its own, so that a stuck call cannot hang the test.
bool Xdotool(const std::string& arguments) { return Shell("timeout 10 xdotool " + arguments + " >/dev/null 2>&1"); }

}  // namespace

bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs)
{
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    // A slow condition can overrun the limit, because the deadline is looked at only between
    // calls.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        Pause(stepMs);
    }
}

// ---- programs ---------------------------------------------------------------

Program::~Program() { Kill(); }

bool Program::Start(const std::string& path, const std::string& folder, const std::string& logPath)
{
    return Start(std::vector<std::string>{path}, folder, logPath);
}

bool Program::Start(const std::vector<std::string>& command, const std::string& folder, const std::string& logPath)
{
    if (command.empty()) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added. The folder change comes first, so
    // a relative log path is resolved inside `folder`.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the opening of the log: the duplicate is of whatever stdout is at that moment,
    // and earlier it would still be the test's own output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // argv needs writable strings, hence the copy. The pointers go into these strings, so `words`
    // must not change between here and the spawn.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Forgets the exit code of an earlier run; WaitExit takes any value of 0 or more as already
    // ended and would not wait for the new process.
    status_ = -1;
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid_ > 0;
}

// A poll with no waiting. It also reaps a program that has just ended and records its exit code
// and end time.
bool Program::Running() { return pid_ > 0 && WaitExit(0) < 0; }

int Program::WaitExit(int timeoutMs)
{
    // A process can be reaped only once, so its result is kept and later calls return it without
    // waiting again. Before a successful start this gives -1.
    if (pid_ > 0 && status_ < 0) {
        const int status = Reap(pid_, timeoutMs);
        if (status < 0) return -1;
        // An exit code passes through as it is; a program killed by SIGKILL (9) gives 128 + 9 =
        // 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        endedAt_ = Clock::now();
    }
    return status_;
}

void Program::Kill()
{
    // Once a process is reaped the system may give its id to another one, so the signal is sent
    // only after a check that it still runs.
    if (Running()) {
        kill(pid_, SIGKILL);
        WaitExit(5000);
    }
}

// ---- pictures -----------------------------------------------------------------

uint32_t Shot::At(int x, int y) const
{
    // Pixels are 0x00RRGGBB, so this value can equal no real colour. CountOther therefore counts
    // positions outside the picture as different from any such colour.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

int Shot::CountOther(int left, int top, int right, int bottom, uint32_t colour) const
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (At(x, y) != colour) ++count;
    return count;
}

bool Shot::SavePng(const std::string& path) const
{
    return !Empty() && WritePng(path, pixels.data(), width, height, width);
}

// ---- the desktop ----------------------------------------------------------------

Desktop::~Desktop()
{
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        // The server gets five seconds to shut down by itself before it is killed; the second Reap
        // collects it so that no zombie is left.
        if (Reap(server_, 5000) < 0) {
            kill(server_, SIGKILL);
            Reap(server_, 5000);
        }
    }
}

void Desktop::KillServer()
{
    // Our own connection goes first: Xlib would end this program when it
    // found the server gone.
    if (display_) XCloseDisplay(display_);
    // Cleared, like the process id below, so that the destructor neither closes the connection
    // twice nor signals a process that was already reaped.
    display_ = nullptr;
    if (server_ > 0) {
        kill(server_, SIGKILL);
        Reap(server_, 5000);
    }
    server_ = -1;
}

bool Desktop::Start(int width, int height, std::string& error, const std::vector<std::string>& options)
{
    // Xvfb picks a free display itself and writes its number once it is ready.
    int fds[2];
    if (pipe(fds) != 0) {
        error = "no pipe for Xvfb";
        return false;
    }
    // Keeps the read end out of the server. The write end stays inheritable, because Xvfb writes
    // to it under the number given after -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string displayFd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The array holds bare pointers into `displayFd`, `screen` and `options`, which all have to
    // live until the spawn call.
    std::vector<const char*> argv = {"Xvfb",      "-displayfd", displayFd.c_str(), "-screen",  "0",
                                     screen.c_str(), "-nolisten", "tcp",             "-noreset", "-nocursor"};
    for (const std::string& option : options) argv.push_back(option.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end closed, read reports end of file as soon as a failing server
    // exits; otherwise the loop below would wait out its 30 seconds.
    close(fds[1]);
    if (spawned != 0) {
        server_ = -1;
        close(fds[0]);
        error = "Xvfb cannot be started (the setup installs it: package xvfb)";
        return false;
    }
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The number may arrive in pieces, and only the newline shows that it is whole: "9" followed
    // by "9\n" is display 99, not 9.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char chunk[32];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        number.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not come up";
        return false;
    }
    displayName_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", displayName_.c_str(), 1);
    // The handler holds for the whole process. Xlib's default one would exit the test at the first
    // request for a window that has just closed.
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(displayName_.c_str());
    if (!display_) {
        error = "cannot connect to Xvfb at " + displayName_;
        return false;
    }
    width_ = DisplayWidth(display_, DefaultScreen(display_));
    height_ = DisplayHeight(display_, DefaultScreen(display_));
    return true;
}

std::string Desktop::Name(WindowId id)
{
    // Programs name their windows in UTF-8 (_NET_WM_NAME) or in the old way.
    std::string name;
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4096 bytes of the name are read. Format 8 means byte
    // data, which makes `count` the length in bytes.
    if (XGetWindowProperty(display_, id, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8 && format == 8)
        name.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (!name.empty()) return name;
    // The old buffer is already freed; if the next call failed without setting the pointer, it
    // would be freed a second time.
    data = nullptr;
    if (XGetWindowProperty(display_, id, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        name.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return name;
}

std::string Desktop::Class(WindowId id)
{
    XClassHint hint{};
    if (!XGetClassHint(display_, id, &hint)) return std::string();
    std::string text = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return text;
}

bool Desktop::HasProperty(WindowId id, const std::string& name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // One unit of data is enough, since only the type matters: it is None when the window lacks
    // the property, while a property that exists but is empty still counts.
    const bool has = XGetWindowProperty(display_, id, XInternAtom(display_, name.c_str(), False), 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                     type != None;
    if (data) XFree(data);
    return has;
}

bool Desktop::IsVisible(WindowId id)
{
    XWindowAttributes attributes;
    // IsViewable needs the window and all its ancestors mapped. A window that is gone makes the
    // query return 0, and so counts as not visible.
    return XGetWindowAttributes(display_, id, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::vector<WindowId> Desktop::VisibleWindows(const std::string& nameRegex)
{
    std::vector<WindowId> found;
    // No window manager: the programs' windows are the root's children.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    // The expression has to match the whole name: "Tarnis" alone does not find "Tarnis Launcher".
    const std::regex pattern(nameRegex);
    // XQueryTree lists children from the bottom up, and that order is kept. A child that closes
    // meanwhile fails IsVisible and is left out.
    for (unsigned int i = 0; i < count; ++i)
        if (IsVisible(children[i]) && std::regex_match(Name(children[i]), pattern)) found.push_back(children[i]);
    if (children) XFree(children);
    return found;
}

WindowId Desktop::WaitWindow(const std::string& nameRegex, int timeoutMs)
{
    WindowId id = 0;
    WaitFor(
        [&] {
            // When several windows match in the same poll, the topmost one is taken.
            const auto ids = VisibleWindows(nameRegex);
            if (!ids.empty()) id = ids.back();
            return id != 0;
        },
        timeoutMs);
    return id;
}

Geometry Desktop::GeometryOf(WindowId id)
{
    Geometry g;
    XWindowAttributes attributes;
    Window child = 0;
    // Translating the window's own (0, 0) gives its position on the screen. If either query fails,
    // the result is a fresh Geometry with -1 throughout, which callers use to tell that the window
    // is gone.
    if (XGetWindowAttributes(display_, id, &attributes) == 0 ||
        !XTranslateCoordinates(display_, id, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child))
        return Geometry{};
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

Shot Desktop::Grab(WindowId id)
{
    Shot shot;
    XSync(display_, False);
    const Geometry g = GeometryOf(id);
    if (g.width <= 0 || g.height <= 0) return shot;
    // What the screen shows where the window is, as a player sees it.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    // The server refuses an area that reaches beyond the screen, so a window partly outside it
    // yields an empty Shot.
    if (!image) return shot;
    // Scales one colour channel to 0-255 whatever its width in the pixel. With mask 0xF800 the
    // shift is 11 and the maximum 31, so a value of 16 becomes 16 * 255 / 31 = 131; an 8-bit
    // channel is unchanged.
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long value = (pixel & mask) >> shift;
        const unsigned long max = mask >> shift;
        return static_cast<uint32_t>(value * 255 / max);
    };
    shot.width = g.width;
    shot.height = g.height;
    shot.pixels.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] =
                (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) | channel(p, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return shot;
}

bool Desktop::WaitShot(WindowId id, const std::function<bool(const Shot&)>& test, int timeoutMs, Shot* shot)
{
    Shot last;
    const bool ok = WaitFor(
        [&] {
            last = Grab(id);
            return !last.Empty() && test(last);
        },
        timeoutMs);
    // Handed over after a timeout too, so a failing test can still save what was on the screen; it
    // is empty if the last grab failed.
    if (shot) *shot = std::move(last);
    return ok;
}

bool Desktop::MoveTo(WindowId id, int x, int y)
{
    const Geometry g = GeometryOf(id);
    if (g.width < 0) return false;
    const std::string to = std::to_string(g.x + x) + " " + std::to_string(g.y + y);
    // "--sync" waits for the pointer to move, which it never does when it is
    // there already (a window centred on the screen, where Xvfb starts it).
    if (Capture("timeout 10 xdotool getmouselocation --shell 2>/dev/null | head -2 | tr '\\n' ' '") ==
        "X=" + std::to_string(g.x + x) + " Y=" + std::to_string(g.y + y) + " ")
        return true;
    return Xdotool("mousemove --sync " + to);
}

bool Desktop::ButtonDown() { return Xdotool("mousedown 1"); }
bool Desktop::ButtonUp() { return Xdotool("mouseup 1"); }
// Each step runs only if the one before succeeded, so no button is pressed when the pointer could
// not be placed.
bool Desktop::Click(WindowId id, int x, int y) { return MoveTo(id, x, y) && ButtonDown() && ButtonUp(); }

bool Desktop::Key(WindowId id, const std::string& key)
{
    // The key command names no window and goes to whichever has the focus, so the focus has to be
    // set first.
    return Xdotool("windowfocus " + std::to_string(id)) && Xdotool("key " + key);
}
