// A real window under X (Xvfb in the test run): it appears borderless at the
// requested size, centred, and a real click and a real Escape reach its form.
// The window lives in window_probe, which prints what its form receives.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Shell.h"

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

class Probe {
public:
    Probe(const std::string& caption, int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string w = std::to_string(width), h = std::to_string(height);
        const char* argv[] = {WINDOW_PROBE, caption.c_str(), w.c_str(), h.c_str(), nullptr};
        // The X libraries keep a few allocations (D-Bus, font caches) for the
        // life of the process; the probe is here for its window, and leaks of
        // the framework are checked by the headless tests.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, WINDOW_PROBE, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }

    ~Probe()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }

    bool Started() const { return pid_ > 0 && fd_ >= 0; }

    // The next line starting with `prefix`, waiting at most `timeoutMs`.
    std::string WaitLine(const std::string& prefix, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t eol;
            while ((eol = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                seen_ += line + "\n";
                if (line.rfind(prefix, 0) == 0) return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Exit status once it ended within `timeoutMs`, else -1.
    int WaitExit(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 20);  // wakes on output or the pipe's end
            char chunk[512];
            if (p.revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(fd_, chunk, sizeof chunk);
                if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
            }
        }
        return -1;
    }

    const std::string& Seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::string seen_;
};

struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
};

Geometry WindowGeometry(const std::string& id)
{
    Geometry g;
    std::istringstream in(Capture("xwininfo -id " + id));
    std::string line;
    while (std::getline(in, line)) {
        auto value = [&](const char* key, int& out) {
            size_t at = line.find(key);
            if (at != std::string::npos) out = std::atoi(line.c_str() + at + std::string(key).size());
        };
        value("Absolute upper-left X:", g.x);
        value("Absolute upper-left Y:", g.y);
        value("Width:", g.width);
        value("Height:", g.height);
    }
    return g;
}

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (!Shell("command -v xdotool >/dev/null && command -v xwininfo >/dev/null")) GTEST_SKIP() << "no xdotool";
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "X display cannot be opened";
        screenW = DisplayWidth(display, DefaultScreen(display));
        screenH = DisplayHeight(display, DefaultScreen(display));
        // A window manager that honours Motif hints makes their atom known;
        // with it known the window states its lack of border (the atom stays
        // while this connection is open).
        motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        XSync(display, False);
    }

    void TearDown() override
    {
        if (display) XCloseDisplay(display);
    }

    // The window's Motif hints: flags, functions, decorations, ...; empty when none.
    std::vector<long> MotifHints(const std::string& id)
    {
        std::vector<long> hints;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window window = std::strtoul(id.c_str(), nullptr, 10);
        if (XGetWindowProperty(display, window, motifHints, 0, 5, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            hints.assign(values, values + count);
        }
        if (data) XFree(data);
        return hints;
    }

    // The window's X id, found by its caption.
    std::string FindWindow(const std::string& caption)
    {
        std::string out = Capture("timeout 10 xdotool search --sync --onlyvisible --name '^" + caption + "$'");
        return out.substr(0, out.find('\n'));
    }

    Display* display = nullptr;
    Atom motifHints = 0;
    int screenW = 0, screenH = 0;
};

TEST_F(RealWindow, BorderlessWindowAppearsCentredAtItsSize)
{
    Probe probe("TarnisProbeGeometry", 320, 200);
    ASSERT_TRUE(probe.Started());
    ASSERT_NE(probe.WaitLine("shown"), "") << probe.Seen();
    std::string id = FindWindow("TarnisProbeGeometry");
    ASSERT_FALSE(id.empty());

    Geometry g = WindowGeometry(id);
    EXPECT_EQ(g.width, 320);
    EXPECT_EQ(g.height, 200);
    ASSERT_GT(screenW, 0);
    EXPECT_EQ(g.x, (screenW - 320) / 2);
    EXPECT_EQ(g.y, (screenH - 200) / 2);
    // Decorations named (flag 2) and none asked for.
    std::vector<long> hints = MotifHints(id);
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints[0] & 2, 2);
    EXPECT_EQ(hints[2], 0);
}

// The window manager's names of the window: _NET_WM_NAME in UTF-8, WM_NAME in
// Latin-1 or, for letters outside it, compound text. The caption's bytes are
// in the system's code page, here the one of the locale.
TEST_F(RealWindow, TheWindowManagerReadsTheCaption)
{
    struct Case {
        const char* locale;
        const char* captionBytes;
        const char* utf8;
        const char* nameType;  // of WM_NAME
    };
    const Case cases[] = {
        {"ru_RU.UTF-8", "TarnisProbeName \xD2\xE0\xF0\xED\xE8\xF1", "TarnisProbeName Тарнис", "COMPOUND_TEXT"},
        {"C", "TarnisProbeName Caf\xE9", "TarnisProbeName Café", "STRING"},
    };
    const char* old = std::getenv("LC_ALL");
    const std::string oldLocale = old ? old : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        Probe probe(c.captionBytes, 200, 100);
        if (old)
            setenv("LC_ALL", oldLocale.c_str(), 1);
        else
            unsetenv("LC_ALL");
        ASSERT_TRUE(probe.Started());
        ASSERT_NE(probe.WaitLine("shown"), "") << probe.Seen();
        std::string out = Capture("timeout 10 xdotool search --sync --onlyvisible --name '^TarnisProbeName'");
        const Window window = std::strtoul(out.substr(0, out.find('\n')).c_str(), nullptr, 10);
        ASSERT_NE(window, 0u) << c.locale;

        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ASSERT_EQ(XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                                     AnyPropertyType, &type, &format, &count, &after, &data),
                  Success);
        EXPECT_EQ(type, XInternAtom(display, "UTF8_STRING", False)) << c.locale;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), count), c.utf8) << c.locale;
        if (data) XFree(data);

        XTextProperty name{};
        ASSERT_NE(XGetWMName(display, window, &name), 0);
        char* typeName = XGetAtomName(display, name.encoding);
        EXPECT_STREQ(typeName, c.nameType) << c.locale;
        XFree(typeName);
        char** list = nullptr;
        int items = 0;
        ASSERT_EQ(Xutf8TextPropertyToTextList(display, &name, &list, &items), Success) << c.locale;
        ASSERT_EQ(items, 1);
        EXPECT_STREQ(list[0], c.utf8) << c.locale;
        XFreeStringList(list);
        XFree(name.value);
    }
}

TEST_F(RealWindow, ClickCaptureAndEscapeReachTheForm)
{
    Probe probe("TarnisProbeInput", 300, 180);
    ASSERT_TRUE(probe.Started());
    ASSERT_NE(probe.WaitLine("shown"), "") << probe.Seen();
    std::string id = FindWindow("TarnisProbeInput");
    ASSERT_FALSE(id.empty());

    ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + id + " 40 50 click 1"));
    EXPECT_EQ(probe.WaitLine("down"), "down 0 40 50") << probe.Seen();
    EXPECT_EQ(probe.WaitLine("up"), "up 0 40 50") << probe.Seen();

    // Held left button: the release outside still arrives, with outside coordinates.
    ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + id + " 10 10 mousedown 1"));
    EXPECT_EQ(probe.WaitLine("down"), "down 0 10 10") << probe.Seen();
    Geometry g = WindowGeometry(id);
    ASSERT_TRUE(Shell("xdotool mousemove --sync " + std::to_string(g.x - 30) + " " + std::to_string(g.y - 20)));
    EXPECT_EQ(probe.WaitLine("move -30"), "move -30 -20") << probe.Seen();
    ASSERT_TRUE(Shell("xdotool mouseup 1"));
    EXPECT_EQ(probe.WaitLine("up"), "up 0 -30 -20") << probe.Seen();
    // The leave asked for while captured comes with the release outside.
    EXPECT_EQ(probe.WaitLine("leave"), "leave") << probe.Seen();

    ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + id + " 100 100"));
    ASSERT_NE(probe.WaitLine("move 100 100"), "") << probe.Seen();
    ASSERT_TRUE(Shell("xdotool key Escape"));
    EXPECT_EQ(probe.WaitLine("key"), "key 27 0") << probe.Seen();
    EXPECT_EQ(probe.WaitLine("end"), "end") << probe.Seen();
    EXPECT_EQ(probe.WaitExit(), 0);
}

}  // namespace

namespace {

// The message box is a window of our own, centred, with the application title
// as caption; the window below takes no input while it is up, and Enter
// (as Space, Escape or a click on OK) answers it.
TEST_F(RealWindow, MessageBoxIsModalCentredAndAnsweredByTheKeyboardAndTheMouse)
{
    Probe probe("TarnisProbeMessage", 500, 360);
    ASSERT_TRUE(probe.Started());
    ASSERT_NE(probe.WaitLine("shown"), "") << probe.Seen();
    const std::string id = FindWindow("TarnisProbeMessage");
    ASSERT_FALSE(id.empty());

    for (const char* answer : {"Return", "space", "Escape", "click"}) {
        ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + id + " 5 5 key m"));
        ASSERT_NE(probe.WaitLine("key 77"), "") << probe.Seen();
        const std::string box = FindWindow("probe");
        ASSERT_FALSE(box.empty()) << answer;
        const Geometry g = WindowGeometry(box);
        EXPECT_NEAR(g.x, (screenW - g.width) / 2, 1) << answer;
        EXPECT_NEAR(g.y, (screenH - g.height) / 2, 1) << answer;
        EXPECT_GE(g.width, 260) << answer;

        // A click on the window below, where the box does not cover it, is not the window's.
        // (Elsewhere than the pointer is: a move with --sync waits for the pointer to move.)
        ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + id + " 8 8 click 1"));
        if (std::string(answer) == "click") {
            // OK sits centred at the bottom, 16 pixels up, 28 high.
            const std::string x = std::to_string(g.width / 2), y = std::to_string(g.height - 16 - 14);
            ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + box + " " + x + " " + y + " click 1"));
        } else {
            ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + box + " 20 40 key " + answer));
        }
        const std::string answered = probe.WaitLine("answered");
        EXPECT_EQ(answered, "answered") << answer << probe.Seen();
        EXPECT_EQ(probe.Seen().find("down 0 8 8"), std::string::npos) << answer << probe.Seen();
        if (answered.empty()) break;
    }

    ASSERT_TRUE(Shell("xdotool mousemove --sync --window " + id + " 100 100 key Escape"));
    EXPECT_EQ(probe.WaitLine("end"), "end") << probe.Seen();
    EXPECT_EQ(probe.WaitExit(), 0);
}

}  // namespace
