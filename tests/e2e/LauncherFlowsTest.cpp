// The real launcher binary on a real (virtual) screen, driven as a player
// drives it: mouse and keys from outside, results seen in screenshots, in the
// processes it starts and in the files it leaves.
//
// The game's three Windows programs are started through a recording runner
// that stands in for Wine: it writes what it was asked to run, with which
// arguments and in which folder, to a log. The configuration and update
// programs stay until the test lets them go, so the launcher's state while
// they run can be looked at.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/LauncherSession.h"
#include "tests/support/GameFolder.h"
#include "tests/support/Shell.h"
#include "writers/PeWriter.h"
#include "writers/WaveWriter.h"

namespace {

// Colours of the generated skin (0x00RRGGBB).
constexpr uint32_t kBackground = 0x000080;
constexpr uint32_t kUp = 0x404040;
constexpr uint32_t kOver = 0x808080;
constexpr uint32_t kDown = 0xC0C0C0;
constexpr uint32_t kLoader = 0x008000;

constexpr int kWidth = 400, kHeight = 300;               // background
constexpr int kLoaderWidth = 640, kLoaderHeight = 480;  // loader picture
constexpr int kLoaderDelay = 4;                          // seconds

// Buttons are 100x30 at x 20, y 20 + 40 * (number - 1).
struct Point {
    int x, y;
};
Point ButtonCentre(int number) { return {70, 35 + 40 * (number - 1)}; }
// A point of the button's picture away from its label.
Point ButtonCorner(int number) { return {23, 23 + 40 * (number - 1)}; }

const char* const kCaption = "Tarnis End to End";

// Window timeouts are generous: the sanitizer build starts slowly.
constexpr int kAppear = 20000;
constexpr int kReact = 10000;

std::string Skin()
{
    std::string ini =
        "[General]\n"
        "background=background.bmp\n"
        "[Messages]\n"
        "Caption=1\n";
    for (int n = 1; n <= 4; ++n)
        ini += "[Button" + std::to_string(n) + "]\nx=20\ny=" + std::to_string(20 + 40 * (n - 1)) +
               "\nlabel=" + std::to_string(n + 1) + "\n";
    ini += "[Version]\nx=320\ny=280\n";
    ini += "[Loader]\nbackground=loader.bmp\nDelay=" + std::to_string(kLoaderDelay) + "\n";
    return ini;
}

// The runner that stands in for Wine. It gets the Windows program's path,
// then the program's arguments.
std::string Runner(const std::string& log)
{
    return "#!/bin/sh\n"
           "log=" +
           ShellQuote(log) +
           "\n"
           "# Wine's own tools (the registry of the prefix) are not played here;\n"
           "# they take their time while \"$log.jobhold\" exists (at most 20 s).\n"
           "case $1 in winepath|reg)\n"
           "  i=0\n"
           "  while [ -e \"$log.jobhold\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
           "  exit 1;;\n"
           "esac\n"
           "path=$1\n"
           "name=${1##*/}\n"
           "shift\n"
           "{\n"
           "  printf 'start %s\\n' \"$name\"\n"
           "  printf 'path %s\\n' \"$path\"\n"
           "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
           "  printf 'env %s\\n' \"XCOMPOSEFILE=${XCOMPOSEFILE-(unset)} XMODIFIERS=${XMODIFIERS-(unset)}"
           " DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS-(unset)}\"\n"
           "  printf 'cwd %s\\n' \"$(pwd -P)\"\n"
           "} >> \"$log\"\n"
           "case $name in\n"
           "tnconfig.exe|tnupdate.exe)\n"
           "  # The player takes a moment; the test says when (at most 20 s).\n"
           "  i=0\n"
           "  while [ ! -e \"$log.release\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
           "  ;;\n"
           "esac\n"
           "# Configuring stores firstrun=0, as the real program does on OK.\n"
           "if [ \"$name\" = tnconfig.exe ]; then printf '[config]\\nfirstrun=0\\n' > tarnis.ini; fi\n"
           "printf 'end %s\\n' \"$name\" >> \"$log\"\n";
}

class LauncherFlows : public LauncherSession {
protected:
    void SetUp() override
    {
        LauncherSession::SetUp();
        if (HasFatalFailure()) return;
        // A folder with a blank in its path, as game folders often have.
        folder_ = root_ + "/My Games/Tarnis/";
        game_ = std::make_unique<GameFolder>(folder_, root_ + "/calls.log");
        ASSERT_TRUE(game_->WriteStandardGame());
        ASSERT_TRUE(game_->WriteSkin(Skin()));
        ASSERT_TRUE(game_->WriteTalkTable(TalkTableContents().Texts({"", kCaption, "Play", "Configure", "Update", "Quit"})));
        // All three programs are Windows programs, so all go through the runner.
        ASSERT_TRUE(game_->WriteFile("tnconfig.exe", WritePe({}).bytes));
        ASSERT_TRUE(game_->WriteFile("tnupdate.exe", WritePe({}).bytes));
        const std::string runner = root_ + "/wine-runner";
        {
            std::ofstream out(runner, std::ios::binary);
            out << Runner(game_->LogPath());
        }
        std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
        setenv("WINE", runner.c_str(), 1);
        // A prefix of the test's own, never made: whatever the machine's
        // default prefix is, it says nothing here.
        setenv("WINEPREFIX", (root_ + "/wineprefix").c_str(), 1);
        InstallLauncher(folder_);
    }

    void TearDown() override
    {
        launcher_.Kill();
        unsetenv("WINEPREFIX");
        std::error_code ec;
        std::filesystem::remove(game_ ? game_->LogPath() + ".jobhold" : std::string(), ec);
        if (game_) {
            // Let the runners still waiting end before their folder goes.
            game_->Release();
            WaitFor(
                [&] {
                    for (const auto& start : game_->ReadLog())
                        if (!start.ended) return false;
                    return true;
                },
                5000);
        }
        LauncherSession::TearDown();
    }

    // Starts the launcher and waits for its menu on screen, painted (at
    // `scale` device pixels per skin pixel).
    WindowId StartMenu(Program& launcher, int scale = 1)
    {
        StartLauncher(launcher, folder_);
        WindowId id = 0;
        WaitFor(
            [&] {
                const auto ids = desktop_.VisibleWindows(kCaption);
                if (!ids.empty()) id = ids.back();
                return id != 0 || !launcher.Running();
            },
            kAppear);
        EXPECT_NE(id, 0u) << "the launcher's window did not appear; exit code " << launcher.WaitExit(0);
        if (id == 0) return 0;
        // The pointer stays away from the buttons until a test moves it.
        desktop_.MoveTo(id, 300 * scale, 150 * scale);
        const bool painted = desktop_.WaitShot(
            id,
            [&](const Shot& s) { return s.At(300 * scale, 150 * scale) == kBackground && s.At(23 * scale, 23 * scale) == kUp; },
            kReact);
        EXPECT_TRUE(painted) << "the menu was not painted";
        return painted ? id : 0;
    }
    WindowId StartMenu() { return StartMenu(launcher_); }

    bool LooksOf(WindowId id, int button, uint32_t colour)
    {
        const Point p = ButtonCorner(button);
        return desktop_.WaitShot(id, [&](const Shot& s) { return s.At(p.x, p.y) == colour; }, kReact);
    }

    // The recorded start of `program`, waited for.
    SRecordedStart WaitStart(const std::string& program, bool ended = false)
    {
        SRecordedStart found;
        WaitFor(
            [&] {
                for (const auto& start : game_->ReadLog())
                    if (start.program == program && !start.folder.empty() && (!ended || start.ended)) {
                        found = start;
                        return true;
                    }
                return false;
            },
            kReact);
        return found;
    }

    // The launcher ended by a click on one of its buttons, with exit code 0.
    ::testing::AssertionResult EndedAfterClick(Program& launcher)
    {
        const int code = launcher.WaitExit(kReact);
        if (code == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "exit code " << code << "\n" << LauncherLog();
    }

    // The window layer the launcher runs on: "X11", our own window (the
    // default with a display; "X11WithoutSharedMemory" on a server without
    // MIT-SHM, as a remote one is), or "Sdl", SDL's video, as TARNIS_VIDEO=sdl asks.
    void UseLayer(const std::string& layer)
    {
        if (layer == "Sdl")
            setenv("TARNIS_VIDEO", "sdl", 1);
        else
            unsetenv("TARNIS_VIDEO");
    }

    std::string folder_;
    std::unique_ptr<GameFolder> game_;
};

// Every test runs on our own X11 window; the menu, a click and the message
// box also on SDL's video, the menu and the message box also on a server
// without shared memory.
class OnEachLayer : public LauncherFlows, public ::testing::WithParamInterface<std::string> {
protected:
    std::vector<std::string> ServerOptions() const override
    {
        if (GetParam() == "X11WithoutSharedMemory") return {"-extension", "MIT-SHM"};
        return {};
    }

    void SetUp() override
    {
        UseLayer(GetParam());
        LauncherFlows::SetUp();
    }
    void TearDown() override
    {
        LauncherFlows::TearDown();
        unsetenv("TARNIS_VIDEO");
    }
};

INSTANTIATE_TEST_SUITE_P(Layer, OnEachLayer, ::testing::Values("X11", "X11WithoutSharedMemory", "Sdl"),
                         [](const auto& info) { return info.param; });

TEST_P(OnEachLayer, MenuWindowHasTheBackgroundsSizeCentredWithTheCaptionOfTheTalkTable)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(desktop_.Name(id), kCaption);
    // On either layer: the program's icon, its name and class.
    EXPECT_TRUE(desktop_.HasProperty(id, "_NET_WM_ICON"));
    EXPECT_EQ(desktop_.Class(id), "tarnis-launcher/Tarnis");
    if (GetParam() != "Sdl") {
        // Our own window: the window manager asked for no frame.
        EXPECT_TRUE(desktop_.HasProperty(id, "_MOTIF_WM_HINTS"));
        EXPECT_FALSE(desktop_.HasProperty(id, "XdndAware")) << "SDL's window";
    } else {
        EXPECT_TRUE(desktop_.HasProperty(id, "XdndAware")) << "not SDL's window";
    }
    const Geometry g = desktop_.GeometryOf(id);
    EXPECT_EQ(g.width, kWidth);
    EXPECT_EQ(g.height, kHeight);
    EXPECT_EQ(g.x, (desktop_.Width() - kWidth) / 2);
    EXPECT_EQ(g.y, (desktop_.Height() - kHeight) / 2);
    EXPECT_EQ(desktop_.VisibleWindows().size(), 1u) << "one window, and only one";

    const Shot menu = desktop_.Grab(id);
    Keep(menu, "menu");
    // Each button shows its normal picture and a label; the version text of
    // the game program is drawn at its place.
    for (int n = 1; n <= 4; ++n) {
        const Point c = ButtonCorner(n);
        EXPECT_EQ(menu.At(c.x, c.y), kUp) << "button " << n;
        EXPECT_GT(menu.CountOther(20, 20 + 40 * (n - 1), 120, 50 + 40 * (n - 1), kUp), 20) << "label of button " << n;
    }
    EXPECT_GT(menu.CountOther(320, 280, 400, 300, kBackground), 20) << "version text";

    // The game folder is recorded for the game's other programs.
    const std::string store = RegistryStore();
    EXPECT_NE(store.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]"), std::string::npos) << store;
    EXPECT_NE(store.find("Path=" + PhysicalFolder(folder_) + "\n"), std::string::npos) << store;
}

// The desktop asks for twice the size (GNOME's 200 %, through the X
// server's Xft.dpi): the window is twice as large, centred, its labels drawn
// at the larger size, and the mouse lands on the scaled buttons to their
// edge pixels.
TEST_F(LauncherFlows, AtXftDpi192TheWindowIsTwiceAsLargeAndTheMouseLandsOnTheScaledButtons)
{
    ASSERT_TRUE(Shell("printf 'Xft.dpi:\\t192\\n' | xrdb -nocpp -merge")) << "xrdb (package x11-xserver-utils)";
    ASSERT_EQ(Capture("xrdb -query"), "Xft.dpi:\t192\n");
    const WindowId id = StartMenu(launcher_, 2);
    ASSERT_NE(id, 0u);
    const Geometry g = desktop_.GeometryOf(id);
    EXPECT_EQ(g.width, 2 * kWidth);
    EXPECT_EQ(g.height, 2 * kHeight);
    EXPECT_EQ(g.x, (desktop_.Width() - 2 * kWidth) / 2);
    EXPECT_EQ(g.y, (desktop_.Height() - 2 * kHeight) / 2);

    const Shot menu = desktop_.Grab(id);
    Keep(menu, "menu-2x");
    // The label of each button drawn at twice its size: finer than pixels
    // doubled (some 2x2 block of it holds more than one colour).
    for (int n = 1; n <= 4; ++n) {
        const int top = 2 * (20 + 40 * (n - 1));
        EXPECT_GT(menu.CountOther(40, top, 240, top + 60, kUp), 80) << "label of button " << n;
        bool finer = false;
        for (int y = top; y < top + 60 && !finer; y += 2)
            for (int x = 40; x < 240 && !finer; x += 2)
                finer = menu.At(x, y) != menu.At(x + 1, y) || menu.At(x, y) != menu.At(x, y + 1) ||
                        menu.At(x, y) != menu.At(x + 1, y + 1);
        EXPECT_TRUE(finer) << "label of button " << n << " is an enlarged picture";
    }
    EXPECT_GT(menu.CountOther(640, 560, 800, 600, kBackground), 80) << "version text";

    // Button 1 covers 40..239 x 40..99 of the window now.
    struct Hover {
        int x, y;
        uint32_t look;
    };
    for (const Hover& h : {Hover{40, 40, kOver}, Hover{39, 40, kUp}, Hover{239, 99, kOver}, Hover{240, 99, kUp},
                           Hover{239, 99, kOver}, Hover{239, 100, kUp}}) {
        ASSERT_TRUE(desktop_.MoveTo(id, h.x, h.y));
        EXPECT_TRUE(desktop_.WaitShot(id, [&](const Shot& s) { return s.At(46, 46) == h.look; }, kReact))
            << "at " << h.x << "," << h.y;
    }
    // A click on the last pixel of Quit (button 4: 40..239 x 280..339) ends the launcher.
    ASSERT_TRUE(desktop_.Click(id, 239, 339));
    EXPECT_TRUE(EndedAfterClick(launcher_));
    EXPECT_TRUE(game_->ReadLog().empty()) << "nothing was started";
}

TEST_F(LauncherFlows, SecondCopyEndsSilentlyWhileTheFirstRuns)
{
    const WindowId first = StartMenu();
    ASSERT_NE(first, 0u);

    Program second;
    StartLauncher(second, folder_);
    EXPECT_EQ(second.WaitExit(kAppear), 0);
    EXPECT_EQ(desktop_.VisibleWindows(), std::vector<WindowId>{first}) << "no window and no message of its own";
    EXPECT_TRUE(launcher_.Running());
    EXPECT_TRUE(desktop_.IsVisible(first));
}

TEST_P(OnEachLayer, MissingFileShowsNotInstalledRecordsNothingAndEnds)
{
    ASSERT_TRUE(game_->Remove("vessik.key"));
    StartLauncher(launcher_, folder_);

    // The message box is the only window; the menu is never shown.
    const WindowId box = desktop_.WaitWindow(".*", kAppear);
    ASSERT_NE(box, 0u) << "no message box";
    Shot shot;
    EXPECT_TRUE(desktop_.WaitShot(box, [](const Shot& s) { return s.CountOther(0, 0, s.width, s.height, s.At(0, 0)) > 100; },
                                  kReact, &shot))
        << "the message box shows no text";
    Keep(shot, "message");
    EXPECT_EQ(desktop_.VisibleWindows().size(), 1u);
    const Geometry g = desktop_.GeometryOf(box);
    EXPECT_FALSE(g.width == kWidth && g.height == kHeight) << "the menu came up";
    EXPECT_TRUE(launcher_.Running()) << "it waits for the player";
    EXPECT_EQ(RegistryStore(), "") << "nothing is recorded for an incomplete installation";

    ASSERT_TRUE(desktop_.MoveTo(box, g.width / 2, g.height / 2));
    ASSERT_TRUE(desktop_.Key(box, "Return"));
    EXPECT_EQ(launcher_.WaitExit(kReact), 0);
    EXPECT_TRUE(desktop_.VisibleWindows().empty());
    EXPECT_EQ(RegistryStore(), "");
    EXPECT_TRUE(game_->ReadLog().empty());
}

TEST_F(LauncherFlows, HoveredAndPressedLooksShowOnScreen)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);

    const Point play = ButtonCentre(1);
    ASSERT_TRUE(desktop_.MoveTo(id, play.x, play.y));
    ASSERT_TRUE(LooksOf(id, 1, kOver)) << "no hovered look";
    Shot shot = desktop_.Grab(id);
    Keep(shot, "hovered");
    EXPECT_EQ(shot.At(ButtonCorner(2).x, ButtonCorner(2).y), kUp) << "only the button under the mouse";

    ASSERT_TRUE(desktop_.ButtonDown());
    ASSERT_TRUE(LooksOf(id, 1, kDown)) << "no pressed look";
    shot = desktop_.Grab(id);
    Keep(shot, "pressed");
    EXPECT_EQ(shot.At(ButtonCorner(2).x, ButtonCorner(2).y), kUp);

    // Held and moved off onto the background: the button looks normal, and a
    // release there clicks nothing.
    ASSERT_TRUE(desktop_.MoveTo(id, 300, 150));
    EXPECT_TRUE(LooksOf(id, 1, kUp));
    ASSERT_TRUE(desktop_.ButtonUp());
    // Back over it without the button held: hovered again, still on screen.
    ASSERT_TRUE(desktop_.MoveTo(id, play.x, play.y));
    EXPECT_TRUE(LooksOf(id, 1, kOver));
    EXPECT_TRUE(launcher_.Running());
    EXPECT_TRUE(game_->ReadLog().empty()) << "nothing was started";
}

TEST_F(LauncherFlows, ConfigureHidesTheWindowWhileTheConfigurationProgramRuns)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    const Geometry before = desktop_.GeometryOf(id);

    const Point configure = ButtonCentre(2);
    ASSERT_TRUE(desktop_.Click(id, configure.x, configure.y));
    const SRecordedStart config = WaitStart("tnconfig.exe");
    ASSERT_EQ(config.program, "tnconfig.exe") << "the configuration program was not started";
    EXPECT_EQ(config.path, PhysicalFolder(folder_) + "/tnconfig.exe");
    EXPECT_TRUE(config.arguments.empty());
    EXPECT_EQ(config.folder, PhysicalFolder(folder_));
    EXPECT_TRUE(WaitFor([&] { return !desktop_.IsVisible(id); }, kReact)) << "the window stays while it runs";
    EXPECT_TRUE(launcher_.Running());

    ASSERT_TRUE(game_->Release());  // the player closes the configuration
    EXPECT_TRUE(WaitStart("tnconfig.exe", true).ended);
    ASSERT_TRUE(WaitFor([&] { return desktop_.IsVisible(id); }, kReact)) << "the window did not come back";
    const Geometry after = desktop_.GeometryOf(id);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_TRUE(desktop_.WaitShot(id, [](const Shot& s) { return s.At(300, 150) == kBackground; }, kReact));
    EXPECT_EQ(game_->ReadLog().size(), 1u) << "nothing else was started";
    EXPECT_TRUE(launcher_.Running()) << "the menu stays";
}

TEST_F(LauncherFlows, FirstPlayConfiguresThenStartsTheGameAndShowsTheLoaderUntilTheDelayEnds)
{
    ASSERT_FALSE(std::filesystem::exists(folder_ + "tarnis.ini"));
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);

    const Point play = ButtonCentre(1);
    ASSERT_TRUE(desktop_.Click(id, play.x, play.y));
    const SRecordedStart config = WaitStart("tnconfig.exe");
    ASSERT_EQ(config.program, "tnconfig.exe") << "no first-run configuration";
    EXPECT_EQ(config.arguments, std::vector<std::string>{"-firstrun"});
    EXPECT_EQ(config.folder, PhysicalFolder(folder_));
    EXPECT_TRUE(WaitFor([&] { return !desktop_.IsVisible(id); }, kReact)) << "the window stays while it runs";
    EXPECT_EQ(game_->ReadLog().size(), 1u) << "the game waits for the configuration";

    ASSERT_TRUE(game_->Release());
    const SRecordedStart game = WaitStart("tarnis.exe");
    ASSERT_EQ(game.program, "tarnis.exe") << "the game was not started";
    EXPECT_EQ(game.path, PhysicalFolder(folder_) + "/tarnis.exe");
    EXPECT_TRUE(game.arguments.empty());
    EXPECT_EQ(game.folder, PhysicalFolder(folder_));
    EXPECT_NE(ReadWholeFile(folder_ + "tarnis.ini").find("firstrun=0"), std::string::npos);

    // The loader picture replaces the menu, at its own size, centred again.
    Shot loader;
    ASSERT_TRUE(WaitFor([&] { return desktop_.IsVisible(id); }, kReact)) << "no loader screen";
    ASSERT_TRUE(desktop_.WaitShot(
        id, [](const Shot& s) { return s.width == kLoaderWidth && s.CountOther(0, 0, s.width, s.height, kLoader) == 0; },
        kReact, &loader))
        << "the loader picture is not shown whole";
    const auto seen = std::chrono::steady_clock::now();
    Keep(loader, "loader");
    const Geometry g = desktop_.GeometryOf(id);
    EXPECT_EQ(g.height, kLoaderHeight);
    EXPECT_EQ(g.x, (desktop_.Width() - kLoaderWidth) / 2);
    EXPECT_EQ(g.y, (desktop_.Height() - kLoaderHeight) / 2);

    // Escape does nothing here; only the delay ends the launcher.
    ASSERT_TRUE(desktop_.MoveTo(id, 100, 100));
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(launcher_.WaitExit((kLoaderDelay + 10) * 1000), 0) << "the delay did not close the launcher";
    EXPECT_GE(launcher_.EndedAt() - seen, std::chrono::milliseconds(kLoaderDelay * 1000 / 2))
        << "it ended long before its delay";
    EXPECT_TRUE(desktop_.VisibleWindows().empty());
    EXPECT_EQ(game_->ReadLog().size(), 2u);
}

// What the launcher changes in its environment while it opens the display
// (no Compose table, no input-method server, no D-Bus of its own) is put back
// at once: the programs it starts see the player's settings.
std::string PlayersEnvironment()
{
    std::string text;
    for (const char* name : {"XCOMPOSEFILE", "XMODIFIERS", "DBUS_SESSION_BUS_ADDRESS"}) {
        const char* value = std::getenv(name);
        text += std::string(text.empty() ? "" : " ") + name + "=" + (value ? value : "(unset)");
    }
    return text;
}

TEST_F(LauncherFlows, UpdateStartsTheUpdaterAndClosesWithoutWaiting)
{
    setenv("XCOMPOSEFILE", (root_ + "/Compose").c_str(), 1);
    unsetenv("XMODIFIERS");
    struct Restore {
        ~Restore() { unsetenv("XCOMPOSEFILE"); }
    } restore;
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);

    const Point update = ButtonCentre(3);
    ASSERT_TRUE(desktop_.Click(id, update.x, update.y));
    EXPECT_TRUE(EndedAfterClick(launcher_)) << "the launcher stays";
    // The updater may record its start after the launcher has gone.
    const SRecordedStart updater = WaitStart("tnupdate.exe");
    ASSERT_EQ(updater.program, "tnupdate.exe") << "the updater was not started";
    EXPECT_EQ(updater.arguments, std::vector<std::string>{"-launch"});
    EXPECT_EQ(updater.folder, PhysicalFolder(folder_));
    EXPECT_FALSE(updater.ended) << "the updater goes on after the launcher";
    EXPECT_EQ(updater.environment, PlayersEnvironment());
    EXPECT_EQ(game_->ReadLog().size(), 1u);
}

// The registry work through Wine at the launcher's start may take long (a
// new prefix is made): Play waits for it, and the menu stays alive meanwhile.
TEST_P(OnEachLayer, WhilePlayWaitsForWineTheMenuPaintsFollowsThePointerAndTakesNoClicks)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    const std::string hold = game_->LogPath() + ".jobhold";
    { std::ofstream out(hold); }
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);

    const Point play = ButtonCentre(1);
    ASSERT_TRUE(desktop_.Click(id, play.x, play.y));
    // The press shows at once, and stays while Play waits (the click is
    // still being handled), following the pointer off the button and back.
    EXPECT_TRUE(LooksOf(id, 1, kDown)) << "the window froze before it showed the press";
    Keep(desktop_.Grab(id), "waiting");
    ASSERT_TRUE(desktop_.MoveTo(id, 300, 150));
    EXPECT_TRUE(LooksOf(id, 1, kUp)) << "the menu does not follow the pointer while Wine works";
    // A click meanwhile does nothing: the quit button does not end the
    // launcher. (The move after it is seen once the click was handled.)
    const Point quit = ButtonCentre(4);
    ASSERT_TRUE(desktop_.Click(id, quit.x, quit.y));
    ASSERT_TRUE(desktop_.MoveTo(id, play.x, play.y));
    EXPECT_TRUE(LooksOf(id, 1, kDown));
    EXPECT_TRUE(game_->ReadLog().empty()) << "the game started before the work ended";
    EXPECT_TRUE(launcher_.Running());

    // Wine's work ends: Play goes on as it does without the wait.
    std::filesystem::remove(hold);
    const SRecordedStart game = WaitStart("tarnis.exe");
    EXPECT_EQ(game.program, "tarnis.exe") << "the game was not started";
    EXPECT_TRUE(WaitFor(
        [&] {
            const Geometry g = desktop_.GeometryOf(id);
            return g.width == kLoaderWidth && g.height == kLoaderHeight;
        },
        kReact))
        << "no loader screen";
    EXPECT_EQ(game_->ReadLog().size(), 1u) << "only the game was started";
}

// A start that cannot happen: the runner is missing, or what its files and
// the prefix's tell says it cannot run the game. The game is never handed
// to it; the player gets the game's message and stays in the menu, and
// stderr says what was missing.
struct SCannotStart {
    const char* name;
    const char* wine;       // WINE: "stand-in" (the recorder), "missing", "bare", "only64"
    const char* prefix;     // WINEPREFIX laid out: "" (none), "win32", "no32"
    bool wideGame;          // a 64-bit tarnis.exe
    const char* why;        // on stderr after "tarnis.exe cannot be started: "; @ is the test's root
};

void PrintTo(const SCannotStart& c, std::ostream* out) { *out << c.name; }

class CannotStart : public LauncherFlows, public ::testing::WithParamInterface<SCannotStart> {};

TEST_P(CannotStart, SaysWhyOnStderrShowsTheGamesMessageAndStartsNothing)
{
    const SCannotStart& c = GetParam();
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    if (c.wideGame) {
        PeOptions wide;
        wide.pe32Plus = true;
        wide.version[0] = 2;
        ASSERT_TRUE(game_->WriteGameProgram(wide));
    }
    namespace fs = std::filesystem;
    const std::string wine = c.wine;
    if (wine == "missing") setenv("WINE", (root_ + "/no-wine/wine").c_str(), 1);
    if (wine == "bare") setenv("WINE", "tarnis-test-no-such-wine", 1);
    if (wine == "only64") {
        // Wine's 64-bit loader and its server, without the 32-bit loader or
        // Wine's 32-bit DLLs beside them: what a Wine without 32-bit support
        // installs. (Any 64-bit program serves where Wine's is not there: it
        // is never run.)
        fs::create_directories(root_ + "/wine64-only");
        std::error_code ec;
        const std::string loader = fs::exists("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64" : "/bin/sh";
        fs::copy_file(loader, root_ + "/wine64-only/wine64", ec);
        ASSERT_FALSE(ec) << ec.message();
        { std::ofstream out(root_ + "/wine64-only/wineserver"); }
        setenv("WINE", (root_ + "/wine64-only/wine64").c_str(), 1);
    }
    const std::string prefix = root_ + "/wineprefix";
    if (*c.prefix) {
        const std::string arch = std::string(c.prefix) == "win32" ? "win32" : "win64";
        fs::create_directories(prefix + "/drive_c/windows/system32");
        fs::create_directories(prefix + "/drive_c/windows/syswow64");
        std::ofstream(prefix + "/system.reg") << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch="
                                              << arch << "\n\n[Software] 1700000000\n";
        std::ofstream(prefix + "/drive_c/windows/system32/kernel32.dll") << "MZ";
    }

    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    const Point play = ButtonCentre(1);
    ASSERT_TRUE(desktop_.Click(id, play.x, play.y));
    WindowId box = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (WindowId w : desktop_.VisibleWindows())
                if (w != id) box = w;
            return box != 0;
        },
        kReact))
        << "no message";
    Keep(desktop_.Grab(box), "message");
    std::string why = c.why;
    for (size_t at; (at = why.find('@')) != std::string::npos;) why.replace(at, 1, root_);
    EXPECT_NE(LauncherLog().find("tarnis.exe cannot be started: " + why + ".\n"), std::string::npos) << LauncherLog();
    EXPECT_TRUE(desktop_.IsVisible(id)) << "the menu stays";

    const Geometry g = desktop_.GeometryOf(box);
    ASSERT_TRUE(desktop_.MoveTo(box, g.width / 2, g.height / 2));
    ASSERT_TRUE(desktop_.Key(box, "Return"));
    EXPECT_TRUE(WaitFor([&] { return desktop_.VisibleWindows() == std::vector<WindowId>{id}; }, kReact));
    EXPECT_TRUE(launcher_.Running()) << "the launcher stays in its menu";
    EXPECT_TRUE(game_->ReadLog().empty()) << "something was started";
}

INSTANTIATE_TEST_SUITE_P(
    Play, CannotStart,
    ::testing::Values(
        SCannotStart{"RunnerMissing", "missing", "", false, "the Windows runner \"@/no-wine/wine\" does not exist"},
        SCannotStart{"RunnerNotOnPath", "bare", "", false,
                     "the Windows runner \"tarnis-test-no-such-wine\" is not on PATH"},
        SCannotStart{"WineWithout32BitSupport", "only64", "", false,
                     "this Wine has no 32-bit support (@/wine64-only/wine64)"},
        SCannotStart{"PrefixWithout32BitPart", "stand-in", "no32", false,
                     "the Wine prefix \"@/wineprefix\" has no 32-bit part (it was made by a Wine without 32-bit "
                     "support)"},
        SCannotStart{"SixtyFourBitGameIn32BitPrefix", "stand-in", "win32", true,
                     "the Wine prefix \"@/wineprefix\" is a 32-bit one (#arch=win32) and cannot run a 64-bit "
                     "program"}),
    [](const ::testing::TestParamInfo<SCannotStart>& info) { return std::string(info.param.name); });

// Ways to end the launcher from its menu: the quit button (the fourth),
// Escape and Alt+F4; the click on both layers.
class ClosingFlows : public LauncherFlows,
                     public ::testing::WithParamInterface<std::tuple<std::string, std::string>> {
protected:
    void SetUp() override
    {
        UseLayer(std::get<1>(GetParam()));
        LauncherFlows::SetUp();
    }
    void TearDown() override
    {
        LauncherFlows::TearDown();
        unsetenv("TARNIS_VIDEO");
    }
};

TEST_P(ClosingFlows, EndsTheLauncherAndStartsNothing)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    const std::string way = std::get<0>(GetParam());
    if (way == "QuitButton") {
        const Point quit = ButtonCentre(4);
        ASSERT_TRUE(desktop_.Click(id, quit.x, quit.y));
        EXPECT_TRUE(EndedAfterClick(launcher_));
    } else {
        ASSERT_TRUE(desktop_.Key(id, way == "AltF4" ? "alt+F4" : way));
        EXPECT_EQ(launcher_.WaitExit(kReact), 0);
    }
    EXPECT_TRUE(desktop_.VisibleWindows().empty());
    EXPECT_TRUE(game_->ReadLog().empty());
}

std::string ClosingName(const ::testing::TestParamInfo<std::tuple<std::string, std::string>>& info)
{
    return std::get<0>(info.param) + "On" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Menu, ClosingFlows,
                         ::testing::Combine(::testing::Values("QuitButton", "Escape", "AltF4"), ::testing::Values("X11")),
                         ClosingName);
INSTANTIATE_TEST_SUITE_P(MenuOnSdl, ClosingFlows,
                         ::testing::Combine(::testing::Values("QuitButton"), ::testing::Values("Sdl")), ClosingName);

// The X server goes away under the launcher (the session ends, the server
// dies): the launcher ends, and gives its lock back for the next one.
TEST_F(LauncherFlows, EndsWhenTheDisplayGoesAwayAndTheNextOneStarts)
{
    ASSERT_NE(StartMenu(), 0u);
    desktop_.KillServer();
    EXPECT_EQ(launcher_.WaitExit(kReact), 0) << "it did not end with its display";
    EXPECT_NE(LauncherLog().find("The display went away: the launcher ends."), std::string::npos) << LauncherLog();

    std::string error;
    ASSERT_TRUE(desktop_.Start(1280, 1024, error)) << error;
    Program again;
    const WindowId id = StartMenu(again);
    EXPECT_NE(id, 0u) << "the next launcher did not get the lock";
    if (id != 0) {
        ASSERT_TRUE(desktop_.Key(id, "Escape"));
        EXPECT_EQ(again.WaitExit(kReact), 0);
    }
}

// A player closes the launcher and starts it again later: the lock its first
// run held to its end must not keep the second out.
TEST_F(LauncherFlows, StartsAgainAfterItWasClosed)
{
    WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    ASSERT_EQ(launcher_.WaitExit(kReact), 0);

    Program again;
    id = StartMenu(again);
    EXPECT_NE(id, 0u) << "the second start showed no menu";
    if (id != 0) {
        ASSERT_TRUE(desktop_.Key(id, "Escape"));
        EXPECT_EQ(again.WaitExit(kReact), 0);
    }
}

}  // namespace

TEST_F(LauncherFlows, WithoutAScreenItSaysWhetherNoDisplayIsNamedOrTheNamedOneCannotBeReached)
{
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    struct Case {
        const char* display;
        const char* says;
    };
    // Display 999 has no server: the connection is refused, after a few tries.
    ASSERT_NE(access("/tmp/.X11-unix/X999", F_OK), 0) << "a server runs as display 999";
    for (const Case& c : {Case{"", "No window can be opened: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."},
                          Case{":999", "No window can be opened: the display \":999\" cannot be reached or refused "
                                       "the connection ("}}) {
        setenv("DISPLAY", c.display, 1);
        unsetenv("WAYLAND_DISPLAY");
        Program launcher;
        StartLauncher(launcher, folder_);
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(launcher.WaitExit(kAppear), 0) << c.display;
        EXPECT_NE(LauncherLog().find(c.says), std::string::npos) << LauncherLog();
    }
    // The lock was given back: the next launcher opens its menu.
    EXPECT_NE(StartMenu(), 0u);
}

// Keyboard only: the focus shows on the buttons as Tab moves it, and the
// mouse-only window is unchanged until then.
TEST_F(LauncherFlows, TabShowsTheFocusOnTheButtonsInTheirOrder)
{
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    for (int button = 1; button <= 4; ++button) EXPECT_TRUE(LooksOf(id, button, kUp)) << "no focus before a key";

    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    ASSERT_TRUE(LooksOf(id, 1, kOver)) << "the first Tab does not focus Play";
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    ASSERT_TRUE(LooksOf(id, 2, kOver)) << "the second Tab does not focus Configure";
    const Shot shot = desktop_.Grab(id);
    Keep(shot, "focused");
    EXPECT_EQ(shot.At(ButtonCorner(1).x, ButtonCorner(1).y), kUp) << "one focus only";
    ASSERT_TRUE(desktop_.Key(id, "shift+Tab"));
    EXPECT_TRUE(LooksOf(id, 1, kOver)) << "Shift+Tab goes back";
    ASSERT_TRUE(desktop_.Key(id, "Up"));
    EXPECT_TRUE(LooksOf(id, 4, kOver)) << "the arrows wrap";
    EXPECT_TRUE(launcher_.Running());
    EXPECT_TRUE(game_->ReadLog().empty()) << "navigation starts nothing";
}

// Keyboard only: Space on Configure runs the configuration program and the
// focus is back on it afterwards; Enter on Play starts the game.
TEST_F(LauncherFlows, KeyboardOnlyConfiguresWithSpaceAndPlaysWithEnter)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);

    ASSERT_TRUE(desktop_.Key(id, "Tab Tab"));
    ASSERT_TRUE(LooksOf(id, 2, kOver));
    ASSERT_TRUE(desktop_.Key(id, "space"));
    const SRecordedStart config = WaitStart("tnconfig.exe");
    ASSERT_EQ(config.program, "tnconfig.exe") << "Space on Configure did not run the configuration program";
    EXPECT_TRUE(config.arguments.empty());
    ASSERT_TRUE(game_->Release());
    EXPECT_TRUE(WaitStart("tnconfig.exe", true).ended);
    ASSERT_TRUE(WaitFor([&] { return desktop_.IsVisible(id); }, kReact)) << "the window did not come back";
    EXPECT_TRUE(LooksOf(id, 2, kOver)) << "the focus is not back on Configure";
    Keep(desktop_.Grab(id), "focus-after-configuration");
    EXPECT_EQ(desktop_.Grab(id).At(ButtonCorner(1).x, ButtonCorner(1).y), kUp);

    ASSERT_TRUE(desktop_.Key(id, "shift+Tab"));
    ASSERT_TRUE(LooksOf(id, 1, kOver));
    ASSERT_TRUE(desktop_.Key(id, "Return"));
    const SRecordedStart game = WaitStart("tarnis.exe");
    ASSERT_EQ(game.program, "tarnis.exe") << "Enter on Play did not start the game";
    ASSERT_TRUE(desktop_.WaitShot(
        id, [](const Shot& s) { return s.width == kLoaderWidth && s.CountOther(0, 0, s.width, s.height, kLoader) == 0; },
        kReact))
        << "no loader screen";
    // The loader has no buttons: the keys change nothing there.
    ASSERT_TRUE(desktop_.Key(id, "Tab Return Escape"));
    EXPECT_EQ(launcher_.WaitExit((kLoaderDelay + 10) * 1000), 0) << "the delay did not close the launcher";
    EXPECT_EQ(game_->ReadLog().size(), 2u);
}

namespace {

// Variables set for the programs started while it lives, put back after.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old ? old : ""});
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// The loader finds the library of TARNIS_NO_SDL_FOLDER, named as SDL's but
// without its functions, before the system's SDL: a system without a usable SDL.
void WithoutSdl(ScopedEnvironment& environment)
{
    const char* path = std::getenv("LD_LIBRARY_PATH");
    environment.Set("LD_LIBRARY_PATH",
                    std::string(TARNIS_NO_SDL_FOLDER) + (path && *path ? std::string(":") + path : std::string()));
}

// Two seconds of a constant stereo sample at the device's own rate, so the
// disk driver's file holds the value itself where it was heard.
constexpr int16_t kMusicValue = 1000;

std::string Music()
{
    SWaveOptions options;
    options.channels = 2;
    options.rate = 44100;
    return WriteWave(ConstantSamples(2 * 44100, 2, kMusicValue), options);
}

}  // namespace

// The menu's music is read once the first frame is on the screen and the
// audio device the helper opens after it is open, and heard.
TEST_F(LauncherFlows, TheMenusMusicReadOnceTheDeviceIsOpenIsHeard)
{
    ASSERT_TRUE(game_->WriteFile("launcher/background.wav", Music()));
    const WindowId id = StartMenu();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string heard = ReadWholeFile(root_ + "/audio.raw");
            for (size_t i = 0; i + 4 <= heard.size(); i += 4) {
                int16_t frame[2];
                std::memcpy(frame, heard.data() + i, sizeof frame);
                if (frame[0] == kMusicValue && frame[1] == kMusicValue) return true;
            }
            return false;
        },
        kReact))
        << "the music was not heard";
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(launcher_.WaitExit(kReact), 0);
}

// Without a usable SDL, SDL's window layer cannot open a window and says
// why, and the lock is given back.
TEST_F(LauncherFlows, WithoutSdlItsWindowLayerSaysSdlCannotBeLoaded)
{
    Program launcher;
    {
        ScopedEnvironment environment;
        WithoutSdl(environment);
        environment.Set("TARNIS_VIDEO", "sdl");
        StartLauncher(launcher, folder_);
    }
    EXPECT_EQ(launcher.WaitExit(kAppear), 0);
    EXPECT_NE(LauncherLog().find("No window can be opened: SDL cannot be loaded (libSDL2-2.0.so.0 has no SDL_"),
              std::string::npos)
        << LauncherLog();
    EXPECT_NE(StartMenu(), 0u);
}

// Without a usable SDL the X11 window layer (the default with DISPLAY set)
// shows the menu, with no sound and nothing said about it; the music nobody
// can hear is not even read.
TEST_F(LauncherFlows, WithoutSdlTheMenuShowsWithoutSound)
{
    ASSERT_TRUE(game_->WriteFile("launcher/background.wav", Music()));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    struct SClose {
        int fd;
        ~SClose() { close(fd); }
    } closeWatch{watch};
    ASSERT_GE(inotify_add_watch(watch, (game_->Path() + "/launcher/background.wav").c_str(), IN_OPEN), 0);
    WindowId id = 0;
    {
        ScopedEnvironment environment;
        WithoutSdl(environment);
        id = StartMenu();
    }
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(launcher_.WaitExit(kReact), 0);
    EXPECT_EQ(LauncherLog(), "") << "no sound is nothing to report";
    EXPECT_FALSE(std::filesystem::exists(root_ + "/audio.raw")) << "no audio device was opened";
    alignas(inotify_event) char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "background.wav was opened";
}
