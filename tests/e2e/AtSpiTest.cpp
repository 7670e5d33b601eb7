// A screen reader's view of the launcher on Linux: the real launcher on its
// own X server, in a session of its own with a session bus and the
// accessibility bus (at-spi-bus-launcher, the registry), read by a pyatspi
// client in another process (tests/e2e/atspi-reader.py) as Orca reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/LauncherSession.h"
#include "tests/support/AccessibilityCases.h"
#include "tests/support/GameFolder.h"
#include "tests/support/Shell.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kUp = 0x404040;
constexpr uint32_t kOver = 0x808080;
constexpr uint32_t kBackground = 0x000080;
constexpr int kWidth = 400, kHeight = 300;
constexpr int kAppear = 20000;
constexpr int kReact = 10000;
// Orca, a program of its own with its own queue of events, is given longer
// (a bound, not a pause: the wait ends as soon as it has spoken).
constexpr int kOrca = 30000;
const char* const kCaption = "Tarnis End to End";
const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kReader = TARNIS_E2E_SOURCE "/atspi-reader.py";

std::string Skin()
{
    std::string ini = "[General]\nbackground=background.bmp\n[Messages]\nCaption=1\n";
    for (int n = 1; n <= 4; ++n)
        ini += "[Button" + std::to_string(n) + "]\nx=20\ny=" + std::to_string(20 + 40 * (n - 1)) +
               "\nlabel=" + std::to_string(n + 1) + "\n";
    return ini;
}

// Buttons are 100x30 at x 20, y 20 + 40 * (number - 1).
int ButtonTop(int number) { return 20 + 40 * (number - 1); }

}  // namespace

class AtSpi : public LauncherSession {
protected:
    void SetUp() override
    {
        LauncherSession::SetUp();
        if (HasFatalFailure()) return;
        if (!fs::exists(kBusLauncher) || !Shell("command -v dbus-daemon >/dev/null") ||
            !Shell("/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0')\" 2>/dev/null"))
            GTEST_SKIP() << "no accessibility bus here (packages at-spi2-core, dbus, python3-pyatspi)";
        folder_ = root_ + "/game/";
        game_ = std::make_unique<GameFolder>(folder_, root_ + "/calls.log");
        ASSERT_TRUE(game_->WriteStandardGame());
        ASSERT_TRUE(game_->WriteSkin(Skin()));
        ASSERT_TRUE(game_->WriteTalkTable(TalkTableContents().Texts({"", kCaption, "&Play", "Configure", "Update", "Quit"})));
        InstallLauncher(folder_);
        StartBuses();
    }

    void TearDown() override
    {
        launcher_.Kill();
        for (Program* helper : {&orca_, &reader_, &busLauncher_, &sessionBus_}) {
            // Each started in a process group of its own, with what it started.
            if (helper->Running()) kill(-helper->Pid(), SIGTERM);
            if (helper->WaitExit(3000) < 0) {
                kill(-helper->Pid(), SIGKILL);
                helper->Kill();
            }
        }
        // Orca started speech-dispatcher, which left its process group: it
        // and anything else still running from the session's folder end.
        for (const int signal : {SIGTERM, SIGKILL}) {
            if (!EndLeftovers(signal)) break;
            WaitFor([] { return false; }, 300);
        }
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "TARNIS_SCALE"}) unsetenv(name);
        LauncherSession::TearDown();
    }

    // Sends `signal` to every process whose command names the session's
    // folder; false when there was none.
    bool EndLeftovers(int signal) const
    {
        bool any = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string command = ReadWholeFile(entry.path().string() + "/cmdline");
            const pid_t pid = std::atoi(name.c_str());
            if (pid == getpid() || command.find(root_ + "/") == std::string::npos) continue;
            kill(pid, signal);
            any = true;
        }
        return any;
    }

    // A session bus of the test's own, the accessibility bus on it, and
    // assistive technologies said to be on (as Orca says it).
    void StartBuses()
    {
        const std::string runtime = root_ + "/run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
        const std::string address = "unix:path=" + runtime + "/bus";
        ASSERT_TRUE(sessionBus_.Start({"setsid", "dbus-daemon", "--session", "--nofork", "--address=" + address}, root_,
                                      root_ + "/session-bus.log"));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime + "/bus"); }, 5000)) << ReadWholeFile(root_ + "/session-bus.log");
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        StartAccessibilityBus();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Shell("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                          "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                          "variant:boolean:true >/dev/null"));
    }

    void StartAccessibilityBus()
    {
        ASSERT_TRUE(busLauncher_.Start({"setsid", kBusLauncher, "--launch-immediately"}, root_, root_ + "/a11y-bus.log"));
        ASSERT_TRUE(WaitFor(
            [] {
                return Shell("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                             "org.a11y.Bus.GetAddress >/dev/null 2>&1");
            },
            5000))
            << ReadWholeFile(root_ + "/a11y-bus.log");
    }

    // Orca, headless, saying into its debug file what it would speak: its
    // speech goes through speech-dispatcher to a sound device that takes
    // everything and plays nothing.
    ::testing::AssertionResult StartOrca()
    {
        if (!Shell("command -v orca >/dev/null && command -v speech-dispatcher >/dev/null"))
            return ::testing::AssertionFailure() << "no orca";
        const std::string home = root_ + "/home", config = home + "/.config";
        if (!Shell("mkdir -p " + ShellQuote(config) + " " + ShellQuote(root_ + "/orca") + " && cp -r /etc/speech-dispatcher " +
                   ShellQuote(config) + "/ && printf 'AudioOutputMethod \"alsa\"\\n' >> " +
                   ShellQuote(config + "/speech-dispatcher/speechd.conf") + " && printf 'pcm.!default { type null }\\n' > " +
                   ShellQuote(home + "/.asoundrc")))
            return ::testing::AssertionFailure() << "cannot write Orca's configuration";
        if (!orca_.Start({"setsid", "env", "HOME=" + home, "XDG_CONFIG_HOME=" + config, "/usr/bin/python3",
                          TARNIS_E2E_SOURCE "/orca-logged.py", OrcaLog(), "-u", root_ + "/orca"},
                         root_, root_ + "/orca.out"))
            return ::testing::AssertionFailure() << "cannot start Orca";
        if (!WaitFor([&] { return OrcaSaid("Screen reader on.") || !orca_.Running(); }, kAppear) || !orca_.Running())
            return ::testing::AssertionFailure() << "Orca did not start:\n" << ReadWholeFile(root_ + "/orca.out");
        // The launcher started next says when its bridge is on the bus (BridgeRegistered).
        setenv("TARNIS_ATSPI_TRACE", "1", 1);
        return ::testing::AssertionSuccess();
    }
    // True once the launcher's bridge is on the accessibility bus: a key
    // pressed before that moves a focus no screen reader can hear of yet.
    bool BridgeRegistered()
    {
        return WaitFor([&] { return LauncherLog().find("atspi: embedded 0x") != std::string::npos; }, kOrca);
    }
    std::string OrcaLog() const { return root_ + "/orca-debug.log"; }
    // Orca's speech so far: what it said, one utterance a line.
    std::string OrcaSpeech() const
    {
        std::string said;
        const std::string log = ReadWholeFile(OrcaLog());
        const std::string mark = "SPEECH OUTPUT: '";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
            // Each as "SPEECH OUTPUT: 'text'", followed by its voice's settings or the line's end.
            const size_t start = at + mark.size(), end = std::min(log.find("'{", start), log.find("'\n", start));
            if (end == std::string::npos) break;
            said += log.substr(start, end - start) + "\n";
        }
        return said;
    }
    bool OrcaSaid(const std::string& utterance) const
    {
        return OrcaSpeech().find(utterance + "\n") != std::string::npos;
    }

    WindowId StartMenu(int scale = 1)
    {
        StartLauncher(launcher_, folder_);
        WindowId id = 0;
        WaitFor(
            [&] {
                const auto ids = desktop_.VisibleWindows(kCaption);
                if (!ids.empty()) id = ids.back();
                return id != 0 || !launcher_.Running();
            },
            kAppear);
        EXPECT_NE(id, 0u) << "no launcher window";
        if (id == 0) return 0;
        desktop_.MoveTo(id, 300 * scale, 150 * scale);
        const bool painted = desktop_.WaitShot(
            id, [&](const Shot& s) { return s.At(300 * scale, 150 * scale) == kBackground; }, kReact);
        return painted ? id : 0;
    }

    // What the client prints for `arguments`, waited for to its end.
    std::string Read(const std::vector<std::string>& arguments, int* code = nullptr)
    {
        Program client;
        std::vector<std::string> command{"/usr/bin/python3", kReader};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::string log = root_ + "/reader-" + std::to_string(++reads_) + ".log";
        if (!client.Start(command, root_, log)) return "cannot start the client";
        const int exit = client.WaitExit(30000);
        if (code) *code = exit;
        return ReadWholeFile(log);
    }

    // The line of the walk that starts with `start`.
    static std::string Line(const std::string& walk, const std::string& start)
    {
        const size_t at = walk.find(start);
        if (at == std::string::npos) return "";
        return walk.substr(at, walk.find('\n', at) - at);
    }

    // The menu as laid out, where the window is.
    SMenuLayout Menu(WindowId id, int scale)
    {
        SMenuLayout menu;
        menu.caption = kCaption;
        menu.labels = {"Play", "Configure", "Update", "Quit"};
        for (int n = 1; n <= 4; ++n) menu.buttons.push_back({20, ButtonTop(n), 100, 30});
        const Geometry g = desktop_.GeometryOf(id);
        menu.windowX = g.x;
        menu.windowY = g.y;
        menu.scale = scale;
        return menu;
    }

    // The client's walk as a reading of the shared cases.
    static SReading Reading(const std::string& walk)
    {
        SReading read;
        const std::regex window("window name=\"([^\"]*)\"");
        const std::regex child(
            "child [0-9]+ name=\"([^\"]*)\" role=([a-z ]+) states=([a-z,]*) extents=(-?[0-9]+),(-?[0-9]+),([0-9]+),([0-9]+) "
            "actions=([a-z,]*) ");
        std::smatch m;
        const std::string first = Line(walk, "window");
        if (std::regex_search(first, m, window)) read.name = m[1];
        for (size_t at = walk.find("child "); at != std::string::npos; at = walk.find("\nchild ", at + 1)) {
            const std::string line = Line(walk.substr(at + (walk[at] == '\n' ? 1 : 0)), "child ");
            if (!std::regex_search(line, m, child)) continue;
            SReadControl c;
            c.name = m[1];
            c.pushButton = m[2] == "push button";
            const std::string states = "," + m[3].str() + ",";
            c.focusable = states.find(",focusable,") != std::string::npos;
            c.focused = states.find(",focused,") != std::string::npos;
            c.hot = states.find(",armed,") != std::string::npos;
            c.pressed = states.find(",pressed,") != std::string::npos;
            c.x = std::stoi(m[4]);
            c.y = std::stoi(m[5]);
            c.width = std::stoi(m[6]);
            c.height = std::stoi(m[7]);
            c.action = m[8] == "click";
            read.controls.push_back(c);
        }
        return read;
    }

    // The focus keys of the shared table, each heard as one focus event in
    // order (the old button losing it, the new one getting it).
    void HearFocusKeys(WindowId id)
    {
        const std::vector<SFocusStep> steps = FocusSteps();
        const std::string ready = root_ + "/listening";
        ASSERT_TRUE(reader_.Start({"/usr/bin/python3", kReader, "listen", kCaption, std::to_string(steps.size()), ready},
                                  root_, root_ + "/heard.log"));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(ready) || !reader_.Running(); }, kAppear))
            << ReadWholeFile(root_ + "/heard.log");
        const bool wasActive = Line(Read({"walk", kCaption}), "window").find("states=showing,active ") != std::string::npos;
        for (const SFocusStep& step : steps) ASSERT_TRUE(desktop_.Key(id, step.key));
        EXPECT_EQ(reader_.WaitExit(20000), 0) << ReadWholeFile(root_ + "/heard.log");
        std::string heard = ReadWholeFile(root_ + "/heard.log");
        // A window not active yet is made so by the first key (FocusIn): that is heard first.
        const std::string activated = "activate " + std::string(kCaption) + "\n";
        if (!wasActive) {
            ASSERT_EQ(heard.rfind(activated, 0), 0u) << heard;
            heard.erase(0, activated.size());
        }
        const char* const labels[] = {"Play", "Configure", "Update", "Quit"};
        std::string expected;
        int before = 0;
        for (const SFocusStep& step : steps) {
            if (before) expected += "focused " + std::string(labels[before - 1]) + " 0\n";
            expected += "focused " + std::string(labels[step.button - 1]) + " 1\n";
            before = step.button;
        }
        EXPECT_EQ(heard, expected);
    }

    bool LooksOf(WindowId id, int button, uint32_t colour)
    {
        return desktop_.WaitShot(id, [&](const Shot& s) { return s.At(23, ButtonTop(button) + 3) == colour; }, kReact);
    }

    std::string folder_;
    std::unique_ptr<GameFolder> game_;
    Program sessionBus_;
    Program busLauncher_;
    Program reader_;
    Program orca_;
    int reads_ = 0;
};

// The window named by its caption, one push button for each button, named
// by its label as drawn ("&" marks the key), placed where it is drawn,
// focusable and showing, none focused before a key; the focus heard as the
// keys move it, in order and round; hot and pressed as the mouse moves and
// presses; and "click" on Quit ends the launcher with exit code 0.
// On our own X11 window and on SDL's.
class AtSpiOnEachLayer : public AtSpi, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "Sdl") setenv("TARNIS_VIDEO", "sdl", 1);
        AtSpi::SetUp();
    }
    void TearDown() override
    {
        AtSpi::TearDown();
        unsetenv("TARNIS_VIDEO");
    }
};

INSTANTIATE_TEST_SUITE_P(Layer, AtSpiOnEachLayer, ::testing::Values("X11", "Sdl"),
                         [](const auto& info) { return info.param; });

TEST_P(AtSpiOnEachLayer, TheSharedCasesThenClickOnQuit)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    const SMenuLayout menu = Menu(id, 1);
    for (const SAccessibilityCase& c : AccessibilityCases()) {
        switch (c.input) {
        case EAccessibleInput::Nothing: break;
        case EAccessibleInput::FocusKeys: HearFocusKeys(id); break;
        case EAccessibleInput::MouseOverSecond:
            ASSERT_TRUE(desktop_.MoveTo(id, 70, ButtonTop(2) + 15));
            ASSERT_TRUE(LooksOf(id, 2, kOver));
            break;
        case EAccessibleInput::MouseDown: ASSERT_TRUE(desktop_.ButtonDown()); break;
        }
        if (HasFatalFailure()) return;
        SReading read;
        // The states follow the player at once, but an answer may come before the last event was handled.
        WaitFor(
            [&] {
                read = Reading(Read({"walk", kCaption}));
                return read.controls.size() == 4 && read.controls[1].pressed == (c.pressed == 2);
            },
            kReact);
        ExpectReading(read, menu, c);
    }
    // Let go away from the button: no click. The "&" of "&Play" names its key.
    ASSERT_TRUE(desktop_.MoveTo(id, 300, 150));
    ASSERT_TRUE(desktop_.ButtonUp());
    const std::string walk = Read({"walk", kCaption});
    EXPECT_NE(Line(walk, "child 1").find(" keys=<Alt>p "), std::string::npos) << walk;
    EXPECT_NE(Line(walk, "child 2").find(" keys= "), std::string::npos) << walk;
    EXPECT_NE(Line(walk, "child 4").find(" parent=" + std::string(kCaption)), std::string::npos) << walk;

    int code = -1;
    const std::string clicked = Read({"click", kCaption, "Quit"}, &code);
    EXPECT_EQ(code, 0) << clicked;
    EXPECT_EQ(launcher_.WaitExit(kReact), 0) << "click on Quit did not end the launcher\n" << clicked;
    EXPECT_TRUE(game_->ReadLog().empty()) << "nothing was started";
}

// At a scale of 2 the extents are the drawn rectangles, twice as large.
TEST_F(AtSpi, AtScaleTwoTheExtentsAreTheDrawnRectangles)
{
    setenv("TARNIS_SCALE", "2", 1);
    const WindowId id = StartMenu(2);
    ASSERT_NE(id, 0u);
    const Geometry g = desktop_.GeometryOf(id);
    ASSERT_EQ(g.width, 2 * kWidth);
    const std::string walk = Read({"walk", kCaption});
    EXPECT_NE(Line(walk, "window").find(" extents=" + std::to_string(g.x) + "," + std::to_string(g.y) + "," +
                                        std::to_string(2 * kWidth) + "," + std::to_string(2 * kHeight)),
              std::string::npos)
        << walk;
    ExpectReading(Reading(walk), Menu(id, 2), AccessibilityCases().front());
}

// A client holding the window and a button after the launcher ended is told
// they are gone; nothing crashes.
TEST_F(AtSpi, ObjectsHeldAfterTheWindowIsGoneAnswerGone)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    const std::string go = root_ + "/go";
    ASSERT_TRUE(reader_.Start({"/usr/bin/python3", kReader, "hold", kCaption, go}, root_, root_ + "/held.log"));
    ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(root_ + "/held.log").find("held") != std::string::npos; }, kAppear));
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    ASSERT_EQ(launcher_.WaitExit(kReact), 0);
    std::ofstream(go).put('\n');
    EXPECT_EQ(reader_.WaitExit(kReact), 0);
    const std::string held = ReadWholeFile(root_ + "/held.log");
    // Asked again, neither names itself (libatspi makes the application's end an empty name or an error).
    EXPECT_EQ(held.find("answer " + std::string(kCaption)), std::string::npos) << held;
    EXPECT_EQ(held.find("answer Play"), std::string::npos) << held;
    EXPECT_NE(held.find("gone"), std::string::npos) << held;
}

// A client that asks and asks and never reads its answers, then the
// accessibility bus going away: the window answers the keys at once all the
// while, and the launcher ends as asked.
TEST_F(AtSpi, AClientThatNeverReadsAndABusThatGoesAwayDoNotStallTheWindow)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    const std::string ready = root_ + "/flooding";
    ASSERT_TRUE(reader_.Start({"/usr/bin/python3", TARNIS_E2E_SOURCE "/atspi-flood.py", kCaption, "50000", ready},
                              root_, root_ + "/flood.log"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(ready) || !reader_.Running(); }, kAppear)) << ReadWholeFile(root_ + "/flood.log");
    // Round the buttons twice while the questions come.
    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(desktop_.Key(id, "Tab"));
        ASSERT_TRUE(LooksOf(id, round % 4 + 1, kOver)) << "Tab " << round + 1 << " not seen in time";
    }
    ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(root_ + "/flood.log").find("sent 50000") != std::string::npos; }, kAppear))
        << "the questions were not all asked: " << ReadWholeFile(root_ + "/flood.log");
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    ASSERT_TRUE(LooksOf(id, 1, kOver)) << "Tab after the questions";
    // The accessibility bus ends (its launcher, its daemon, the registry).
    kill(-busLauncher_.Pid(), SIGKILL);
    ASSERT_GE(busLauncher_.WaitExit(5000), 0);
    for (int round = 1; round < 5; ++round) {
        ASSERT_TRUE(desktop_.Key(id, "Tab"));
        ASSERT_TRUE(LooksOf(id, round % 4 + 1, kOver)) << "Tab " << round + 1 << " after the bus went";
    }
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(launcher_.WaitExit(kReact), 0);
}

// An accessibility bus that never answers (stopped) costs the launcher
// nothing: its menu comes and answers the keys as without one.
TEST_F(AtSpi, ABusThatNeverAnswersCostsTheWindowNothing)
{
    kill(-busLauncher_.Pid(), SIGSTOP);
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(desktop_.Key(id, "Tab"));
        ASSERT_TRUE(LooksOf(id, round + 1, kOver)) << "Tab " << round + 1;
    }
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher_.WaitExit(kReact), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(launcher_.EndedAt() - asked).count(), 2000);
    kill(-busLauncher_.Pid(), SIGCONT);
}

// Assistive technologies turned on after the launcher started (as Orca
// starting later does): the launcher comes onto the bus then.
TEST_F(AtSpi, TheLauncherJoinsWhenAScreenReaderComesOnLater)
{
    ASSERT_TRUE(Shell("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                      "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                      "variant:boolean:false >/dev/null"));
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    // Some time on, with the bridge asleep: the switch turns.
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    ASSERT_TRUE(LooksOf(id, 1, kOver));
    ASSERT_TRUE(Shell("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                      "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                      "variant:boolean:true >/dev/null"));
    int code = -1;
    const std::string walk = Read({"walk", kCaption}, &code);
    EXPECT_EQ(code, 0) << walk;
    EXPECT_NE(Line(walk, "child 1").find("name=\"Play\" role=push button states=focusable,focused,showing "),
              std::string::npos)
        << walk;
}

// Without a session bus (nothing to ask) the bridge loads nothing: neither
// libdbus nor GLib is in the launcher's memory (SDL, which maps libdbus
// itself, is kept out so that what is there would be the bridge's).
TEST_F(AtSpi, WithoutASessionBusNoDBusLibraryIsLoaded)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", (root_ + "/nothing").c_str(), 1);
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const std::string old = path ? path : "";
    setenv("LD_LIBRARY_PATH", (std::string(TARNIS_NO_SDL_FOLDER) + (old.empty() ? "" : ":" + old)).c_str(), 1);
    const WindowId id = StartMenu();
    if (old.empty())
        unsetenv("LD_LIBRARY_PATH");
    else
        setenv("LD_LIBRARY_PATH", old.c_str(), 1);
    ASSERT_NE(id, 0u);
    // Past the first frame and a few turns of the message loop.
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    ASSERT_TRUE(LooksOf(id, 1, kOver));
    const std::string maps = ReadWholeFile("/proc/" + std::to_string(launcher_.Pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libdbus-1"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libglib-2.0"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << "SDL was loaded after all";
}

// The launcher's own message box is read as an alert: its text, and its OK
// button, which holds the focus and whose click answers the box.
TEST_F(AtSpi, TheMessageBoxIsAnAlertWithItsTextAndOk)
{
    ASSERT_TRUE(game_->Remove("vessik.key"));
    StartLauncher(launcher_, folder_);
    const WindowId box = desktop_.WaitWindow(".*", kAppear);
    ASSERT_NE(box, 0u) << "no message box";
    const std::string caption = desktop_.Name(box);
    int code = -1;
    const std::string walk = Read({"walk", caption}, &code);
    ASSERT_EQ(code, 0) << walk;
    EXPECT_TRUE(Line(walk, "window").rfind("window name=\"" + caption + "\" role=alert children=2 states=showing", 0) == 0)
        << walk;
    EXPECT_NE(Line(walk, "window").find(",modal "), std::string::npos) << walk;
    const std::string text = Line(walk, "child 1");
    EXPECT_NE(text.find("role=label"), std::string::npos) << walk;
    EXPECT_EQ(text.find("name=\"\""), std::string::npos) << "the text is empty: " << walk;
    EXPECT_NE(Line(walk, "child 2").find("name=\"OK\" role=push button states=focusable,focused,showing "),
              std::string::npos)
        << walk;
    const std::string clicked = Read({"click", caption, "OK"}, &code);
    EXPECT_EQ(code, 0) << clicked;
    EXPECT_EQ(launcher_.WaitExit(kReact), 0) << "the click on OK did not answer the box";
}

// Orca itself, headless: the window's name when it comes, then each button's
// label and role as Tab and the arrows move the focus.
TEST_F(AtSpi, OrcaSpeaksTheWindowAndEachButtonAsTheFocusMoves)
{
    const ::testing::AssertionResult orca = StartOrca();
    if (!orca && std::string(orca.message()) == "no orca") GTEST_SKIP() << "no Orca here (packages orca, speech-dispatcher)";
    ASSERT_TRUE(orca);
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(BridgeRegistered()) << LauncherLog();
    // The first key also makes the window active (no window manager did): its name first.
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    EXPECT_TRUE(WaitFor([&] { return OrcaSaid("Play push button."); }, kOrca)) << OrcaSpeech();
    EXPECT_EQ(OrcaSpeech().find(std::string(kCaption) + " frame.\nPlay push button.\n"), OrcaSpeech().find(kCaption))
        << OrcaSpeech();
    ASSERT_TRUE(desktop_.Key(id, "Down"));
    EXPECT_TRUE(WaitFor([&] { return OrcaSaid("Configure push button."); }, kOrca)) << OrcaSpeech();
    ASSERT_TRUE(desktop_.Key(id, "Up"));
    ASSERT_TRUE(desktop_.Key(id, "Up"));
    EXPECT_TRUE(WaitFor([&] { return OrcaSaid("Quit push button."); }, kOrca)) << OrcaSpeech();
}

// The same in the talk table's language: a Polish table (code page 1250)
// names the buttons in Polish, and Orca says them so.
TEST_F(AtSpi, OrcaSpeaksTheLabelsOfAPolishTalkTable)
{
    const char* const caption = "Tarnis po polsku";
    ASSERT_TRUE(game_->WriteTalkTable(
        TalkTableContents().Language(5).Texts({"", caption, "Graj", "Ustawienia", "Aktualizuj", "Wyj\x9C" "cie"})));
    const ::testing::AssertionResult orca = StartOrca();
    if (!orca && std::string(orca.message()) == "no orca") GTEST_SKIP() << "no Orca here (packages orca, speech-dispatcher)";
    ASSERT_TRUE(orca);
    StartLauncher(launcher_, folder_);
    const WindowId id = desktop_.WaitWindow(caption, kAppear);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(300, 150) == kBackground; }, kReact));
    ASSERT_TRUE(BridgeRegistered()) << LauncherLog();
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    EXPECT_TRUE(WaitFor([&] { return OrcaSaid("Graj push button."); }, kOrca)) << OrcaSpeech();
    EXPECT_TRUE(OrcaSaid(std::string(caption) + " frame.")) << OrcaSpeech();
    ASSERT_TRUE(desktop_.Key(id, "shift+Tab"));
    EXPECT_TRUE(WaitFor([&] { return OrcaSaid("Wyj\u015Bcie push button."); }, kOrca)) << OrcaSpeech();
}
