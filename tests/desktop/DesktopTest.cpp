// The window on the desktops players have, each part of the desktop started
// by the test itself: openbox, mutter and i3 on an X server of the test's
// own, for both window layers (ours and SDL's); weston with SDL's Wayland
// driver; a PulseAudio server; the desktop's startup notification. The
// window is window_probe's, which prints what its form receives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Installed(const std::string& program) { return Shell("command -v " + program + " >/dev/null 2>&1"); }

// The environment with `set` added (or replaced) and `unset` left out.
std::vector<std::string> Environment(const std::map<std::string, std::string>& set,
                                     const std::vector<std::string>& unset = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = set.count(name) > 0 || name == "ASAN_OPTIONS";
        for (const std::string& u : unset) drop = drop || u == name;
        if (!drop) env.push_back(entry);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    // The X and sound libraries keep a few allocations for the life of the
    // process; the headless tests check the framework's leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return env;
}

// A program of the desktop (a window manager, a server), ended with the test.
class Daemon {
public:
    ~Daemon() { Stop(); }
    bool Start(const std::vector<std::string>& command, const std::vector<std::string>& env, const std::string& log)
    {
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its helpers end with it
        const bool ok = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (!ok) pid_ = -1;
        return ok;
    }
    bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Stop()
    {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) Pause(10);
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// window_probe, its output read line by line.
class Probe {
public:
    Probe(const std::string& caption, int width, int height, const std::vector<std::string>& env)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string w = std::to_string(width), h = std::to_string(height);
        const char* argv[] = {WINDOW_PROBE, caption.c_str(), w.c_str(), h.c_str(), nullptr};
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, WINDOW_PROBE, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Probe()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The first line of all it printed that starts with `prefix`, waiting
    // at most `timeoutMs`; "" when none came.
    std::string WaitLine(const std::string& prefix, int timeoutMs = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Read();
            size_t at = 0;
            while (at < out_.size()) {
                const size_t eol = out_.find('\n', at);
                if (eol == std::string::npos) break;
                if (out_.compare(at, prefix.size(), prefix) == 0) return out_.substr(at, eol - at);
                at = eol + 1;
            }
            if (Clock::now() >= deadline) return "";
            Pause(20);
        }
    }
    // Everything it printed so far.
    const std::string& Output()
    {
        Read();
        return out_;
    }
    bool Running()
    {
        if (exited_ || pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    bool WaitExit(int timeoutMs)
    {
        return WaitFor([&] { return !Running(); }, timeoutMs, 20);
    }

private:
    void Read()
    {
        char chunk[1024];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, chunk, sizeof chunk)) > 0) out_.append(chunk, static_cast<size_t>(n));
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string out_;
};

bool Xdotool(const std::string& arguments) { return Shell("timeout 10 xdotool " + arguments + " >/dev/null 2>&1"); }

// The probe's window by its name (wherever a window manager put it), or 0.
WindowId FindWindow(const std::string& name, int timeoutMs)
{
    WindowId id = 0;
    WaitFor(
        [&] {
            const std::string found =
                Capture("timeout 5 xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null | tail -1");
            id = std::strtoul(found.c_str(), nullptr, 10);
            return id != 0;
        },
        timeoutMs, 50);
    return id;
}

WindowId FocusedWindow() { return std::strtoul(Capture("timeout 5 xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10); }

// ---- the window-manager matrix ----------------------------------------------

struct WmCase {
    const char* name;
    const char* program;  // the binary that must be installed
    const char* layer;    // TARNIS_VIDEO: "x11" (ours) or "sdl"
};

void PrintTo(const WmCase& c, std::ostream* out) { *out << c.name << " with the " << c.layer << " layer"; }

std::string CaseName(const testing::TestParamInfo<WmCase>& info)
{
    return std::string(info.param.name) + "_" + info.param.layer;
}

class WindowManagers : public testing::TestWithParam<WmCase> {
protected:
    void SetUp() override
    {
        const WmCase& c = GetParam();
        if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
        if (!Installed(c.program)) GTEST_SKIP() << c.program << " is not installed (scripts/setup.sh installs it)";
        std::string error;
        ASSERT_TRUE(desktop_.Start(1280, 1024, error)) << error;
        // Auto-repeat as a player's keyboard has it, a little quicker.
        Shell("xset r rate 250 30 >/dev/null 2>&1");
        std::vector<std::string> command;
        const std::string name = c.name;
        home_ = MakeTempFolder("tarnis-desktop");
        ASSERT_FALSE(home_.empty());
        const std::string home = home_.substr(0, home_.size() - 1);
        if (name == "openbox") {
            command = {"openbox", "--sm-disable"};
        } else if (name == "mutter") {
            command = {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"};
        } else {
            const std::string config = home + "/i3.conf";
            std::ofstream(config) << "font pango:monospace 8\nbar { status_command true }\n";
            command = {"i3", "-c", config};
        }
        ASSERT_TRUE(wm_.Start(command, Environment({{"HOME", home}, {"XDG_RUNTIME_DIR", home}}), home + "/wm.log"));
        // The window manager is there once it names its check window.
        const bool up = WaitFor(
            [&] {
                return Capture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                       std::string::npos;
            },
            15000, 50);
        if (!up && name == "mutter" && !Installed("dbus-run-session")) GTEST_SKIP() << "mutter needs dbus-run-session";
        ASSERT_TRUE(up) << name << " did not start: " << Capture("cat " + home + "/wm.log | tail -5");
        Pause(300);  // it manages the screen's windows now
    }

    std::vector<std::string> ProbeEnv(bool closeOnReturn = false)
    {
        std::map<std::string, std::string> set{{"TARNIS_VIDEO", GetParam().layer}, {"SDL_AUDIODRIVER", "dummy"}};
        if (closeOnReturn) set["PROBE_CLOSE_ON_RETURN"] = "1";
        return Environment(set, {"WAYLAND_DISPLAY"});
    }

    Desktop desktop_;
    void TearDown() override
    {
        wm_.Stop();
        if (!home_.empty()) Shell("rm -rf '" + home_ + "'");
    }

    std::string home_;
    Daemon wm_;
};

TEST_P(WindowManagers, CentredBorderlessSteadyAndDeafToKeysHeldElsewhere)
{
    constexpr int kWidth = 300;
    constexpr int kHeight = 200;
    const int left = (1280 - kWidth) / 2;
    const int top = (1024 - kHeight) / 2;

    // Escape held since before the start: the window appears, stays, and
    // the repeats do nothing.
    ASSERT_TRUE(Xdotool("keydown Escape"));
    Probe launcher("Desk Launcher", kWidth, kHeight, ProbeEnv());
    ASSERT_NE(launcher.WaitLine("shown"), "") << launcher.Output();
    const WindowId window = FindWindow("Desk Launcher", 10000);
    ASSERT_NE(window, 0u);
    Pause(1200);  // past the auto-repeat delay: repeats reach the window
    ASSERT_TRUE(Xdotool("keyup Escape"));
    EXPECT_TRUE(launcher.Running()) << "a held Escape closed it";
    EXPECT_EQ(launcher.Output().find("key 27 "), std::string::npos) << launcher.Output();

    // Centred (its own pixels, not a frame's) and without decorations.
    Geometry g;
    EXPECT_TRUE(WaitFor(
        [&] {
            g = desktop_.GeometryOf(window);
            return g.x == left && g.y == top;
        },
        3000))
        << "at " << g.x << "," << g.y << ", centred is " << left << "," << top;
    EXPECT_EQ(g.width, kWidth);
    EXPECT_EQ(g.height, kHeight);
    const std::string extents = Capture("xprop -id " + std::to_string(window) + " _NET_FRAME_EXTENTS 2>/dev/null");
    if (extents.find('=') != std::string::npos) {
        EXPECT_NE(extents.find("= 0, 0, 0, 0"), std::string::npos) << extents;
    }

    // Three Configure round trips (the size changes and back): the window
    // stays where it was put.
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow() == window; }, 3000) ||
                Xdotool("windowactivate --sync " + std::to_string(window)) || Xdotool("windowfocus " + std::to_string(window)));
    for (int round = 0; round < 3; ++round) {
        const int expected = round % 2 == 0 ? kWidth + 10 : kWidth;
        ASSERT_TRUE(Xdotool("key s"));
        EXPECT_TRUE(WaitFor(
            [&] {
                g = desktop_.GeometryOf(window);
                return g.width == expected;
            },
            3000))
            << "round " << round << ": width " << g.width;
        Pause(150);  // what the window manager sends after it
        g = desktop_.GeometryOf(window);
        EXPECT_EQ(g.x, left) << "round " << round;
        EXPECT_EQ(g.y, top) << "round " << round;
    }

    // Hidden and shown again (the launcher around the game) under a pointer
    // that stays over it: the same place, and the form told where the
    // pointer is (what lies under it looks hovered) without a move. (i3 may
    // warp the pointer as it gives the window the keyboard: where it is
    // then is what the form must have been told last.)
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(left + 100) + " " + std::to_string(top + 50)));
    ASSERT_NE(launcher.WaitLine("move 100 50"), "") << launcher.Output();
    ASSERT_TRUE(Xdotool("key h"));
    ASSERT_NE(launcher.WaitLine("hidden"), "") << launcher.Output();
    const size_t before = launcher.Output().size();
    EXPECT_TRUE(WaitFor(
        [&] {
            g = desktop_.GeometryOf(window);
            return desktop_.IsVisible(window) && g.x == left && g.y == top &&
                   launcher.Output().find("shown", before) != std::string::npos;
        },
        5000))
        << "shown again at " << g.x << "," << g.y;
    Pause(300);
    int pointerX = 0;
    int pointerY = 0;
    std::sscanf(Capture("timeout 5 xdotool getmouselocation").c_str(), "x:%d y:%d", &pointerX, &pointerY);
    const std::string told = "move " + std::to_string(pointerX - left) + " " + std::to_string(pointerY - top) + "\n";
    const std::string after = launcher.Output().substr(launcher.Output().find("shown", before));
    const size_t lastMove = after.rfind("move ");
    EXPECT_TRUE(lastMove != std::string::npos && after.compare(lastMove, told.size(), told) == 0)
        << "the pointer is at " << told << "the form was told:\n" << after;
    if (FocusedWindow() != window) Xdotool("windowfocus " + std::to_string(window));

    // Return held on another program's OK, which closes on the press: the
    // launcher gets the keyboard with Return down, and nothing happens.
    {
        Probe other("Desk Config", 200, 120, ProbeEnv(true));
        ASSERT_NE(other.WaitLine("shown"), "");
        const WindowId otherWindow = FindWindow("Desk Config", 10000);
        ASSERT_NE(otherWindow, 0u);
        ASSERT_TRUE(WaitFor([&] { return FocusedWindow() == otherWindow; }, 3000) ||
                    Xdotool("windowfocus --sync " + std::to_string(otherWindow)));
        ASSERT_TRUE(Xdotool("keydown Return"));
        EXPECT_TRUE(other.WaitExit(5000)) << "Return did not close the other window";
        if (FocusedWindow() != window) Xdotool("windowfocus " + std::to_string(window));
        Pause(1000);
        ASSERT_TRUE(Xdotool("keyup Return"));
        Pause(100);
        EXPECT_EQ(launcher.Output().find("key 13 "), std::string::npos) << launcher.Output();
    }
    // The keyboard still works: a press of its own closes it.
    if (FocusedWindow() != window) Xdotool("windowfocus " + std::to_string(window));
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_TRUE(launcher.WaitExit(5000)) << launcher.Output();
}

const WmCase kWindowManagers[] = {
    {"openbox", "openbox", "x11"}, {"openbox", "openbox", "sdl"}, {"mutter", "mutter", "x11"},
    {"mutter", "mutter", "sdl"},   {"i3", "i3", "x11"},           {"i3", "i3", "sdl"},
};

INSTANTIATE_TEST_SUITE_P(Desktops, WindowManagers, testing::ValuesIn(kWindowManagers), CaseName);

// ---- startup notification -----------------------------------------------------

// Watches the root window for the desktop's startup messages, as a desktop
// does: each message is the text of a run of 20-byte client messages.
class StartupWatcher {
public:
    explicit StartupWatcher(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str()))
    {
        if (!display_) return;
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
        more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
        XSync(display_, False);
    }
    ~StartupWatcher()
    {
        if (display_) XCloseDisplay(display_);
    }
    // The next whole message within `timeoutMs`, or "".
    std::string Next(int timeoutMs)
    {
        std::string done;
        WaitFor(
            [&] {
                while (display_ && XPending(display_) > 0) {
                    XEvent event;
                    XNextEvent(display_, &event);
                    if (event.type != ClientMessage || event.xclient.format != 8) continue;
                    const Atom type = event.xclient.message_type;
                    if (type != begin_ && type != more_) continue;
                    std::string& text = partial_[event.xclient.window];
                    if (type == begin_) text.clear();
                    const char* bytes = event.xclient.data.b;
                    const size_t n = strnlen(bytes, 20);
                    text.append(bytes, n);
                    if (n < 20) {
                        done = text;
                        partial_.erase(event.xclient.window);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs, 10);
        return done;
    }
    std::string StartupIdOf(WindowId window)
    {
        std::string id;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_STARTUP_ID", False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 8)
            id.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return id;
    }
    bool Open() const { return display_ != nullptr; }

private:
    Display* display_;
    Atom begin_ = 0;
    Atom more_ = 0;
    std::map<Window, std::string> partial_;
};

class Startup : public testing::TestWithParam<const char*> {};

TEST_P(Startup, TheDesktopIsToldTheWindowIsShownAndTheIdGoesNoFurther)
{
    if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.Start(800, 600, error)) << error;
    StartupWatcher watcher(desktop.DisplayName());
    ASSERT_TRUE(watcher.Open());
    // An id with a space, quotes and a backslash: quoted in the message, so
    // that it cannot add keys of its own.
    const std::string id = "tarnis-1 \"x\" NAME=\\ _TIME42";
    Probe probe("Desk Start", 200, 100,
                Environment({{"TARNIS_VIDEO", GetParam()}, {"SDL_AUDIODRIVER", "dummy"}, {"DESKTOP_STARTUP_ID", id}},
                            {"WAYLAND_DISPLAY"}));
    ASSERT_NE(probe.WaitLine("shown"), "") << probe.Output();
    EXPECT_EQ(watcher.Next(10000), "remove: ID=\"tarnis-1 \\\"x\\\" NAME=\\\\ _TIME42\"");
    const WindowId window = FindWindow("Desk Start", 5000);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(watcher.StartupIdOf(window), id);
    // What the launcher starts is not part of its start.
    EXPECT_EQ(probe.WaitLine("startup-env"), "startup-env (none)");
    EXPECT_EQ(watcher.Next(300), "") << "told twice";
}

INSTANTIATE_TEST_SUITE_P(Layers, Startup, testing::Values("x11", "sdl"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- the sound server ----------------------------------------------------------

struct SoundCase {
    const char* server;  // "pulseaudio" or "pipewire"
    const char* layer;   // TARNIS_VIDEO
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.server << " with the " << c.layer << " layer"; }

class SoundServer : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundServer, ListsTheLauncherByItsCaption)
{
    const SoundCase& c = GetParam();
    const bool pulse = std::string(c.server) == "pulseaudio";
    if (!Installed("Xvfb")) GTEST_SKIP() << "no Xvfb";
    if (pulse ? !Installed("pulseaudio") || !Installed("pactl") : !Installed("pipewire") || !Installed("pw-dump"))
        GTEST_SKIP() << c.server << " is not installed (scripts/setup.sh installs it)";
    const std::string folder = MakeTempFolder("tarnis-sound");
    ASSERT_FALSE(folder.empty());
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.Start(800, 600, error)) << error;
    const std::string runtime = folder + "run";
    mkdir(runtime.c_str(), 0700);
    // No session bus: none is started for the server either.
    std::map<std::string, std::string> settings{
        {"XDG_RUNTIME_DIR", runtime}, {"HOME", folder}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    if (pulse) settings["PULSE_SERVER"] = "unix:" + runtime + "/pulse/native";
    const std::vector<std::string> env = Environment(settings);
    Daemon server;
    std::string list;  // what the server says of its streams
    if (pulse) {
        std::ofstream(folder + "server.pa") << "load-module module-native-protocol-unix\n"
                                               "load-module module-null-sink sink_name=s\n"
                                               "set-default-sink s\n";
        ASSERT_TRUE(server.Start({"pulseaudio", "-n", "-F", folder + "server.pa", "--daemonize=no",
                                  "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--system=false"},
                                 env, folder + "server.log"));
        list = "XDG_RUNTIME_DIR=" + runtime + " PULSE_SERVER=unix:" + runtime + "/pulse/native timeout 5 pactl list sink-inputs";
    } else {
        // PipeWire's own protocol, as SDL's pipewire back end speaks it; the
        // stream's node is listed without a session manager.
        ASSERT_TRUE(server.Start({"pipewire"}, env, folder + "server.log"));
        list = "XDG_RUNTIME_DIR=" + runtime + " DBUS_SESSION_BUS_ADDRESS=disabled: timeout 5 pw-dump";
    }
    if (!WaitFor([&] { return Shell(list + " >/dev/null 2>&1"); }, 10000, 50)) {
        Shell("rm -rf '" + folder + "'");
        GTEST_SKIP() << c.server << " does not start here: " << Capture("tail -2 '" + folder + "server.log'");
    }
    std::vector<std::string> probeEnv = env;
    probeEnv.push_back(std::string("TARNIS_VIDEO=") + c.layer);
    probeEnv.push_back(std::string("SDL_AUDIODRIVER=") + c.server);
    Probe probe("Tarnis Launcher", 200, 100, probeEnv);
    ASSERT_NE(probe.WaitLine("shown"), "") << probe.Output();
    // The device opens after the first frame and stays open while the
    // launcher runs: its stream is listed under the caption.
    const std::string named = pulse ? "application.name = \"Tarnis Launcher\"" : "\"media.name\": \"Tarnis Launcher\"";
    std::string streams;
    EXPECT_TRUE(WaitFor(
        [&] {
            streams = Capture(list + " 2>/dev/null");
            return streams.find(named) != std::string::npos;
        },
        10000, 100))
        << streams;
    EXPECT_EQ(streams.find("SDL Application"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("Audio Stream"), std::string::npos) << streams;
    if (!pulse) {
        EXPECT_NE(streams.find("\"application.name\": \"Tarnis Launcher\""), std::string::npos) << streams;
    }
    server.Stop();
    Shell("rm -rf '" + folder + "'");
}

const SoundCase kSoundCases[] = {
    {"pulseaudio", "x11"}, {"pulseaudio", "sdl"}, {"pipewire", "x11"}, {"pipewire", "sdl"}};

INSTANTIATE_TEST_SUITE_P(Servers, SoundServer, testing::ValuesIn(kSoundCases),
                         [](const testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.server) + "_" + info.param.layer;
                         });

// ---- Wayland ---------------------------------------------------------------------

// The top-left corner of the probe's picture on the X screen weston draws
// into (its first pixel is the probe's own colour), or false.
bool FindPicture(const std::string& displayName, int& left, int& top)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    bool found = false;
    for (int y = 0; image && !found && y < attributes.height - 1; ++y)
        for (int x = 0; x < attributes.width - 1; ++x) {
            // The probe's background starts at 0x28305A and grows redder to the right.
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0x28305A && (XGetPixel(image, x, y + 1) & 0xFFFFFF) == 0x28305A) {
                left = x;
                top = y;
                found = true;
                break;
            }
        }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return found;
}

TEST(Wayland, SdlsWaylandDriverShowsThePictureAndTakesAClick)
{
    if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    if (!Installed("weston")) GTEST_SKIP() << "weston is not installed (scripts/setup.sh installs it)";
    // weston draws its output into a window of an X server of the test's
    // own, where the picture is seen and the pointer moved.
    Desktop desktop;
    std::string error;
    ASSERT_TRUE(desktop.Start(1024, 768, error)) << error;
    const std::string folder = MakeTempFolder("tarnis-wayland");
    ASSERT_FALSE(folder.empty());
    const std::string runtime = folder.substr(0, folder.size() - 1);
    const std::string socket = "tarnis-" + std::to_string(getpid());
    Daemon weston;
    ASSERT_TRUE(weston.Start({"weston", "--backend=x11-backend.so", "--use-pixman", "--width=800", "--height=600",
                              "--socket=" + socket, "--idle-time=0"},
                             Environment({{"XDG_RUNTIME_DIR", runtime}}), folder + "weston.log"));
    ASSERT_TRUE(WaitFor([&] { return access((folder + socket).c_str(), F_OK) == 0; }, 10000))
        << Capture("tail -5 '" + folder + "weston.log'");
    Probe probe("Desk Wayland", 300, 200,
                Environment({{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", socket}, {"SDL_VIDEODRIVER", "wayland"},
                             {"SDL_AUDIODRIVER", "dummy"}},
                            {"DISPLAY", "TARNIS_VIDEO"}));
    ASSERT_NE(probe.WaitLine("shown"), "") << probe.Output();
    // The compositor places the window; its picture is where weston put it.
    int left = 0;
    int top = 0;
    ASSERT_TRUE(WaitFor([&] { return FindPicture(desktop.DisplayName(), left, top); }, 10000))
        << "no picture of the window on weston's screen";
    // weston follows the X pointer from where it entered its output.
    ASSERT_TRUE(Xdotool("mousemove 0 0"));
    Pause(100);
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(left + 150) + " " + std::to_string(top + 100)));
    Pause(100);
    ASSERT_TRUE(Xdotool("click 1"));
    // Where in the window: weston's pointer follows the X one to within a
    // pixel or two of where it entered.
    int x = -1;
    int y = -1;
    int button = -1;
    EXPECT_EQ(std::sscanf(probe.WaitLine("down").c_str(), "down %d %d %d", &button, &x, &y), 3) << probe.Output();
    EXPECT_EQ(button, 0);
    EXPECT_NEAR(x, 150, 3);
    EXPECT_NEAR(y, 100, 3);
    EXPECT_NE(probe.WaitLine("up 0"), "") << probe.Output();
    weston.Stop();
    Shell("rm -rf '" + folder + "'");
}


// ---- two monitors -------------------------------------------------------------------

constexpr const char* kDummyConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x1024" 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024"
    Virtual 2304 1024
  EndSubSection
EndSection
)";

TEST(Monitors, BothLayersOpenOnTheMonitorHoldingThePointer)
{
    if (!Installed("Xorg") || !Installed("xrandr") || !Installed("xdotool") ||
        access("/usr/lib/xorg/modules/drivers/dummy_drv.so", F_OK) != 0)
        GTEST_SKIP() << "no Xorg with the dummy driver (xserver-xorg-video-dummy)";
    const std::string folder = MakeTempFolder("tarnis-monitors");
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "xorg.conf") << kDummyConfig;
    // A display number no other server holds.
    int number = 300 + getpid() % 400;
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
    const std::string name = ":" + std::to_string(number);
    Daemon xorg;
    ASSERT_TRUE(xorg.Start({"Xorg", name, "-config", folder + "xorg.conf", "-noreset", "-novtswitch", "-sharevts",
                            "-nolisten", "tcp", "-logfile", folder + "xorg.log"},
                           Environment({}), folder + "out.log"));
    const std::string x = "DISPLAY=" + name + " timeout 10 ";
    if (!WaitFor([&] { return Shell(x + "xrandr >/dev/null 2>&1"); }, 10000, 100)) {
        Shell("rm -rf '" + folder + "'");
        GTEST_SKIP() << "Xorg does not start here: " << Capture("tail -1 '" + folder + "out.log'");
    }
    // A second monitor of 1024x768 right of the first.
    ASSERT_TRUE(Shell(x + "xrandr --newmode tarnis1024 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync && " + x +
                      "xrandr --addmode DUMMY1 tarnis1024 && " + x +
                      "xrandr --output DUMMY1 --mode tarnis1024 --pos 1280x0"));
    ASSERT_NE(Capture(x + "xrandr --listmonitors").find("Monitors: 2"), std::string::npos);
    ASSERT_TRUE(Shell(x + "xdotool mousemove 1700 400"));
    for (const char* layer : {"x11", "sdl"}) {
        const std::string caption = std::string("Desk Monitor ") + layer;
        Probe probe(caption, 300, 200,
                    Environment({{"DISPLAY", name}, {"TARNIS_VIDEO", layer}, {"SDL_AUDIODRIVER", "dummy"}},
                                {"WAYLAND_DISPLAY"}));
        ASSERT_NE(probe.WaitLine("shown"), "") << layer << ": " << probe.Output();
        // Centred on the second monitor.
        EXPECT_EQ(probe.WaitLine("shown"), "shown 1642 284 300 200") << layer;
        std::string where;
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string id = Capture(x + "xdotool search --onlyvisible --name '^" + caption + "$' | tail -1");
                where = id.empty() ? "" : Capture(x + "xdotool getwindowgeometry " + id);
                return where.find("Position: 1642,284") != std::string::npos;
            },
            5000, 100))
            << layer << ": " << where;
    }
    xorg.Stop();
    Shell("rm -rf '" + folder + "'");
}

}  // namespace
