// The Windows launcher (tarnis-launcher.exe of the win64 build, or of the
// win32 build, the one players get, with TARNIS_WINDOWS_ARCH=i686) in the demo
// game under Wine, as a player on Linux runs it beside the game's own Windows
// programs: the mutex and the registry are the Wine prefix's, the window is
// Wine's, and the test watches and drives it from outside through the X
// server. The cases share few launcher runs, since each start through Wine
// costs seconds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/ButtonPictures.h"
#include "tests/e2e/WineSession.h"
#include "tests/support/AccessibilityCases.h"
#include "tools/demogame/Artwork.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWine = 60000;  // a Wine program's first window

// Window names: captions from the demo's talk tables and its programs' titles.
const char* const kLauncher = "Tarnis Launcher";
const char* const kPolishLauncher = "Tarnis \u2013 program startowy";
const char* const kConfiguration = "Tarnis Configuration";
const char* const kGame = "Tarnis - The Game";
const char* const kUpdate = "Tarnis Update";

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

int ButtonTop(int number) { return kButtonTop + (number - 1) * kButtonStep; }

// Where a click lands on a button, off its label.
int ButtonX() { return kButtonX + 14; }
int ButtonY(int number) { return ButtonTop(number) + kButtonHeight / 2; }

// The texts of a message box as Wine's message box traces them (a
// debugstr_w: \\, \", \n and \xxxx for the other code units), in UTF-8.
std::string TracedMessageBoxText(const std::string& log)
{
    const std::string mark = "MSGBOX_OnInit L\"";
    const size_t at = log.find(mark);
    if (at == std::string::npos) return std::string();
    std::string text;
    auto append = [&text](unsigned unit) {
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | (unit >> 6));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (unit >> 12));
            text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    };
    for (size_t i = at + mark.size(); i < log.size() && log[i] != '"'; ++i) {
        if (log[i] != '\\' || i + 1 >= log.size()) {
            append(static_cast<unsigned char>(log[i]));
            continue;
        }
        const char next = log[++i];
        if (next == 'n') {
            append('\n');
        } else if (next == 'r') {
            append('\r');
        } else if (next == 't') {
            append('\t');
        } else if (std::isxdigit(static_cast<unsigned char>(next)) && i + 3 < log.size()) {
            append(static_cast<unsigned>(std::stoul(log.substr(i, 4), nullptr, 16)));
            i += 3;
        } else {
            append(static_cast<unsigned char>(next));
        }
    }
    return text;
}

// The Windows build under test and the programs of it the tests run beside
// the launcher: x86_64 (started with Wine's 64-bit loader), or i686 when
// TARNIS_WINDOWS_ARCH is "i686" (started with "wine", which runs 32-bit
// programs with the 32-bit loader), where the demo game's programs are
// 32-bit too.
struct SWindowsBuild {
    std::string arch;
    std::string preset;  // the build that makes it
    std::string folder;
    std::string loader;

    std::string Launcher() const { return folder + "/tarnis-launcher.exe"; }
    std::string Wintool() const { return folder + "/tests/windows/tarnis-wintool.exe"; }
    std::string Screenreader() const { return folder + "/tests/windows/tarnis-screenreader.exe"; }
    std::string PlantedDlls() const { return folder + "/tests/windows/planted"; }
};

const SWindowsBuild& Build()
{
    static const SWindowsBuild build = [] {
        const char* arch = std::getenv("TARNIS_WINDOWS_ARCH");
        if (arch && std::string(arch) == "i686") return SWindowsBuild{"i686", "win32", TARNIS_WIN32_FOLDER, "wine"};
        return SWindowsBuild{"x86_64", "win64", TARNIS_WIN64_FOLDER, WineSession::Wine64Loader()};
    }();
    return build;
}

// What tests/windows/screenreader.c said of the window, as a reading of the
// shared accessibility cases.
SReading MsaaReading(const std::string& said)
{
    SReading r;
    std::smatch m;
    if (std::regex_search(said, m, std::regex("window name=\"([^\"]*)\""))) r.name = m[1];
    const std::regex child("child [0-9]+ name=\"([^\"]*)\" role=([0-9]+) state=0x([0-9a-f]+) "
                           "location=(-?[0-9]+),(-?[0-9]+),([0-9]+),([0-9]+) action=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(said.begin(), said.end(), child); it != std::sregex_iterator(); ++it) {
        const std::smatch& c = *it;
        const unsigned long state = std::stoul(c[3], nullptr, 16);
        SReadControl control;
        control.name = c[1];
        control.pushButton = c[2] == "43";           // ROLE_SYSTEM_PUSHBUTTON
        control.focusable = state & 0x100000;         // STATE_SYSTEM_FOCUSABLE
        control.focused = state & 0x4;
        control.hot = state & 0x80;                   // STATE_SYSTEM_HOTTRACKED
        control.pressed = state & 0x8;
        control.x = std::stoi(c[4]);
        control.y = std::stoi(c[5]);
        control.width = std::stoi(c[6]);
        control.height = std::stoi(c[7]);
        control.action = c[8] == "Press";
        r.controls.push_back(control);
    }
    return r;
}

class WindowsLauncher : public WineSession {
protected:
    void SetUp() override
    {
        // The i686 build where this machine runs 32-bit Windows programs; on a
        // CPU without 32-bit code, one line says so. A machine that runs 32-bit
        // code without Wine's 32-bit loader is one the setup has not set up.
        if (Build().arch == "i686") {
            std::string answer = Capture("'" TARNIS_PROBE_32BIT "' --wine; echo \"status $?\"");
            const size_t at = answer.rfind("status ");
            const std::string status = at == std::string::npos ? "?" : answer.substr(at + 7, 1);
            answer = answer.substr(0, answer.find('\n'));
            if (status == "1") GTEST_SKIP() << "the i686 launcher is left out: " << answer;
            ASSERT_EQ(status, "0") << answer << " (scripts/setup.sh installs wine32 where 32-bit code runs)";
        }
        WineSession::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(Build().Launcher()))
            << "no Windows launcher at " << Build().Launcher() << " (make " << Build().preset << " builds it)";
        ASSERT_TRUE(fs::exists(Build().Wintool()))
            << "no " << Build().Wintool() << " (make " << Build().preset << " builds it)";
        // The game's registry value is the prefix's: what another test left
        // there must not pass for this one's.
        ASSERT_TRUE(Shell("timeout 60 wine reg delete 'HKLM\\Software\\Brennick\\TN\\Tarnis' /reg:32 /f >/dev/null 2>&1; "
                          "! timeout 60 wine reg query 'HKLM\\Software\\Brennick\\TN\\Tarnis' /reg:32 >/dev/null 2>&1"))
            << "the registry key of an earlier run could not be removed";
    }

    // The demo game in its `language`, with the Windows launcher in it.
    void LayOut(const std::string& language)
    {
        folder_ = root_ + "/game/";
        ASSERT_TRUE(Shell(std::string("'") + TARNIS_DEMOGAME + "' '" + folder_ + "' --language " + language +
                          (Build().arch == "i686" ? " --arch i686" : "") + " >/dev/null"))
            << "the demo game could not be laid out";
        std::error_code ec;
        fs::copy_file(Build().Launcher(), folder_ + "tarnis-launcher.exe", fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(pictures_.Load(folder_ + "launcher")) << "the demo skin's buttons could not be read";
        // Each look must be told from the others where the test looks.
        const Shot over{pictures_.over.width, pictures_.over.height, pictures_.over.pixels};
        const Shot down{pictures_.down.width, pictures_.down.height, pictures_.down.pixels};
        ASSERT_FALSE(ShowsPicture(over, 0, 0, pictures_.up, kTransparentColour));
        ASSERT_FALSE(ShowsPicture(down, 0, 0, pictures_.up, kTransparentColour));
        ASSERT_FALSE(ShowsPicture(down, 0, 0, pictures_.over, kTransparentColour));
    }

    // Runs the launcher in the game folder through Wine, as a player would.
    void Start(Program& launcher)
    {
        ASSERT_TRUE(launcher.Start(std::vector<std::string>{Build().loader, "tarnis-launcher.exe"}, folder_,
                                   root_ + "/launcher.log"));
    }

    // Starts the test's own Windows program with `arguments` in the session's
    // root. With a bound, waits for its end: its exit code, -1 when it did not
    // end (or did not start). Without one, 0 once it has started.
    int RunTool(const std::vector<std::string>& arguments, Program& tool, int timeoutMs)
    {
        std::vector<std::string> command{Build().loader, Build().Wintool()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!tool.Start(command, root_, root_ + "/wintool.log")) return -1;
        return timeoutMs > 0 ? tool.WaitExit(timeoutMs) : 0;
    }

    // True when the launcher ends within the bound with exit code 0, and no
    // window (but `shown`, one it had shown already) is seen on the screen
    // while it runs.
    bool EndsWithoutAWindow(Program& launcher, int timeoutMs, WindowId shown = 0)
    {
        bool seen = false;
        const bool ended = WaitFor(
            [&] {
                for (WindowId id : desktop_.VisibleWindows())
                    if (id != shown) seen = true;
                return !launcher.Running();
            },
            timeoutMs);
        EXPECT_FALSE(seen) << "a window was shown";
        return ended && !seen && launcher.WaitExit(0) == 0;
    }

    // The launcher's registry value, read back the way the 32-bit game reads it.
    static std::string RegisteredPath()
    {
        std::string text = Capture(
            "timeout 60 wine reg query 'HKLM\\Software\\Brennick\\TN\\Tarnis' /v Path /reg:32 2>/dev/null");
        std::erase(text, '\r');
        const std::string type = "REG_SZ";
        const size_t at = text.find(type);
        if (at == std::string::npos) return std::string();
        size_t from = text.find_first_not_of(" \t", at + type.size());
        const size_t to = text.find('\n', from);
        return from == std::string::npos ? std::string() : text.substr(from, to - from);
    }

    bool ButtonShows(const Shot& shot, int number, const TBitmapImage& look) const
    {
        return ShowsPicture(shot, kButtonX * scale_, ButtonTop(number) * scale_, look, kTransparentColour, scale_);
    }

    // tests/windows/screenreader.c with `arguments`, its output to `log` in the root.
    bool ScreenReader(const std::vector<std::string>& arguments, Program& program, const std::string& log)
    {
        std::vector<std::string> command{Build().loader, Build().Screenreader()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return program.Start(command, root_, root_ + "/" + log);
    }
    // What it reads of the launcher's window (and, with `press`, the press of that child).
    std::string ScreenReaderRead(const std::string& press = "")
    {
        Program program;
        const std::string log = "read-" + std::to_string(++reads_) + ".log";
        std::vector<std::string> arguments{"read", "TarnisForm"};
        if (!press.empty()) arguments.push_back(press);
        if (!ScreenReader(arguments, program, log)) return "cannot start the reader";
        EXPECT_EQ(program.WaitExit(kWine), 0) << ReadWholeFile(root_ + "/" + log);
        std::string said = ReadWholeFile(root_ + "/" + log);
        std::erase(said, '\r');
        return said;
    }
    // The menu as laid out (tests/support/AccessibilityCases.h), where the window is.
    SMenuLayout Menu(WindowId id, const std::string& caption, const std::vector<std::string>& labels)
    {
        SMenuLayout menu;
        menu.caption = caption;
        menu.labels = labels;
        for (int n = 1; n <= 4; ++n) menu.buttons.push_back({kButtonX, ButtonTop(n), kButtonWidth, kButtonHeight});
        const Geometry g = desktop_.GeometryOf(id);
        menu.windowX = g.x;
        menu.windowY = g.y;
        menu.scale = scale_;
        return menu;
    }

    // Waits until the window shows the button in that look.
    bool WaitLook(WindowId id, int number, const TBitmapImage& look, Shot* shot = nullptr)
    {
        return desktop_.WaitShot(id, [&](const Shot& s) { return ButtonShows(s, number, look); }, 15000, shot);
    }

    bool WaitMenuAtRest(WindowId id, Shot* shot = nullptr)
    {
        return desktop_.WaitShot(
            id,
            [&](const Shot& s) {
                for (int n = 1; n <= 4; ++n)
                    if (!ButtonShows(s, n, pictures_.up)) return false;
                return true;
            },
            15000, shot);
    }

    // True when the window lies centred on the screen at that size.
    bool CentredAt(WindowId id, int width, int height)
    {
        const Geometry g = desktop_.GeometryOf(id);
        return g.width == width && g.height == height && g.x == (kScreenWidth - width) / 2 &&
               g.y == (kScreenHeight - height) / 2;
    }

    // The prefix's DPI (HKCU\Control Panel\Desktop LogPixels), taken up by
    // the programs started after its server has been restarted.
    static bool SetLogPixels(int dpi)
    {
        return Shell("timeout 60 wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d " +
                     std::to_string(dpi) + " /f >/dev/null 2>&1") &&
               Shell("timeout 30 wineserver -k >/dev/null 2>&1; timeout 30 wineserver -w >/dev/null 2>&1");
    }

    std::string folder_;
    ButtonPictures pictures_;  // the looks at the scale the window is drawn at
    int scale_ = 1;
    int reads_ = 0;  // screen reader readings so far
};

TEST_F(WindowsLauncher, SilentBesideAnotherOwnerOfTheMutexThenCentredRecordedTrackedAndSingle)
{
    LayOut("en");
    if (HasFatalFailure()) return;
    ASSERT_EQ(desktop_.Width(), kScreenWidth);

    // Another program owns the mutex "tarnis": the launcher ends at once,
    // silently, without a window, and records nothing.
    Program holder;
    ASSERT_EQ(RunTool({"hold-mutex", "tarnis"}, holder, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ + "/mutex-held") || !holder.Running(); }, kWine))
        << "the other program did not take the mutex";
    ASSERT_TRUE(fs::exists(root_ + "/mutex-held")) << ReadWholeFile(root_ + "/wintool.log");
    Start(launcher_);
    EXPECT_TRUE(EndsWithoutAWindow(launcher_, kWine)) << "the launcher did not end silently";
    EXPECT_EQ(RegisteredPath(), "");
    std::ofstream(root_ + "/mutex-release").put('\n');
    EXPECT_EQ(holder.WaitExit(kWine), 0) << "the other program did not release the mutex";

    // Free again: the borderless window of the background's size, centred,
    // with the caption of the talk table, and the folder recorded.
    Program launcher;
    Start(launcher);
    const WindowId id = desktop_.WaitWindow(kLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    EXPECT_TRUE(CentredAt(id, kBackgroundWidth, kBackgroundHeight));
    EXPECT_EQ(desktop_.Name(id), kLauncher);
    std::string windowsFolder = "Z:" + PhysicalFolder(folder_);
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    EXPECT_EQ(RegisteredPath(), windowsFolder);

    // The window appeared under the pointer, over Play. The pointer leaves
    // it: Play comes to rest, once Wine has seen the pointer go.
    ASSERT_TRUE(Shell("timeout 10 xdotool mousemove --sync 0 0"));
    Shot menu;
    ASSERT_TRUE(WaitMenuAtRest(id, &menu)) << "Play stayed hovered after the pointer left";
    Keep(menu, "menu");
    // A move over Play handled when the pointer is elsewhere already (a
    // window that appeared under it, a busy moment): the launcher sees
    // that the pointer is gone and Play comes to rest again.
    Program mover;
    ASSERT_EQ(RunTool({"mousemove", "TarnisForm", std::to_string(ButtonX()), std::to_string(ButtonY(1))}, mover, kWine),
              0)
        << ReadWholeFile(root_ + "/wintool.log");
    EXPECT_TRUE(WaitMenuAtRest(id)) << "a move handled after the pointer had gone left Play hovered";
    // And the pointer's own moves are followed as before.
    ASSERT_TRUE(desktop_.MoveTo(id, ButtonX(), ButtonY(3)));
    EXPECT_TRUE(WaitLook(id, 3, pictures_.over)) << "no hovered look";

    // A second launcher finds the mutex taken and ends without a window.
    Program second;
    Start(second);
    EXPECT_EQ(second.WaitExit(kWine), 0) << "the second launcher did not end";
    EXPECT_EQ(desktop_.VisibleWindows().size(), 1u);

    // Escape closes the menu.
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(launcher.WaitExit(kWine), 0) << "Escape did not close the launcher";
}

TEST_F(WindowsLauncher, ConfigureWaitsThenAFirstPlayConfiguresStartsTheGameAndTheLoaderKeepsToItsDelay)
{
    LayOut("en");
    if (HasFatalFailure()) return;
    // A loader that stays long enough to tell a refused close from its end.
    constexpr int kDelaySeconds = 8;
    std::string skin = ReadWholeFile(folder_ + "launcher/launcher.ini");
    const size_t delay = skin.find("Delay=5");
    ASSERT_NE(delay, std::string::npos);
    skin.replace(delay, 7, "Delay=" + std::to_string(kDelaySeconds));
    std::ofstream(folder_ + "launcher/launcher.ini", std::ios::binary | std::ios::trunc) << skin;

    Start(launcher_);
    const WindowId id = desktop_.WaitWindow(kLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    ASSERT_TRUE(desktop_.MoveTo(id, 10, 10));
    ASSERT_TRUE(WaitMenuAtRest(id)) << "the menu does not come to rest";

    // Configure: hovered, then pressed, as the skin draws them.
    ASSERT_TRUE(desktop_.MoveTo(id, ButtonX(), ButtonY(2)));
    Shot hovered;
    EXPECT_TRUE(WaitLook(id, 2, pictures_.over, &hovered)) << "no hovered look";
    Keep(hovered, "hovered");
    EXPECT_TRUE(ButtonShows(hovered, 1, pictures_.up));
    ASSERT_TRUE(desktop_.ButtonDown());
    Shot pressed;
    EXPECT_TRUE(WaitLook(id, 2, pictures_.down, &pressed)) << "no pressed look";
    Keep(pressed, "pressed");

    // The release runs the configuration program and waits for it, out of sight.
    ASSERT_TRUE(desktop_.ButtonUp());
    WindowId config = desktop_.WaitWindow(kConfiguration, kWine);
    ASSERT_NE(config, 0u) << "the configuration program did not appear";
    EXPECT_FALSE(desktop_.IsVisible(id));
    EXPECT_TRUE(launcher_.Running());
    // Cancel (80x26 at 268,212 of its 360x250 client area, the bottom of the
    // window) stores nothing; the menu comes back.
    Geometry c = desktop_.GeometryOf(config);
    ASSERT_TRUE(desktop_.Click(config, 308, c.height - 250 + 225));
    EXPECT_TRUE(WaitFor([&] { return desktop_.IsVisible(id); }, kWine)) << "the menu did not come back";
    EXPECT_TRUE(CentredAt(id, kBackgroundWidth, kBackgroundHeight));
    // The pointer is on the background now (where Cancel was): no button
    // keeps the press or the hover of before.
    EXPECT_TRUE(WaitMenuAtRest(id)) << "a button kept its look from before the wait";
    EXPECT_FALSE(fs::exists(folder_ + "tarnis.ini"));

    // Play on a first run: the configuration program first, then the game.
    ASSERT_TRUE(desktop_.Click(id, ButtonX(), ButtonY(1)));
    config = desktop_.WaitWindow(kConfiguration, kWine);
    ASSERT_NE(config, 0u) << "Play on a first run did not run the configuration program";
    EXPECT_FALSE(desktop_.IsVisible(id));
    c = desktop_.GeometryOf(config);
    const auto okClicked = Clock::now();
    ASSERT_TRUE(desktop_.Click(config, 220, c.height - 250 + 225));
    EXPECT_NE(desktop_.WaitWindow(kGame, kWine), 0u) << "the game did not start";
    EXPECT_NE(ReadWholeFile(folder_ + "tarnis.ini").find("firstrun=0"), std::string::npos);

    // The loader picture in place of the menu, centred at its own size.
    ASSERT_TRUE(WaitFor([&] { return desktop_.IsVisible(id) && CentredAt(id, kLoaderWidth, kLoaderHeight); }, kWine))
        << "no loader screen";
    Shot loader;
    EXPECT_TRUE(desktop_.WaitShot(
        id, [](const Shot& s) { return s.CountOther(0, 0, s.width, s.height, s.At(0, 0)) > s.width * s.height / 4; },
        10000, &loader));
    Keep(loader, "loader");
    // Escape and Alt+F4 are refused there: only the delay, counted from
    // after the click on OK, ends the launcher. (Both keys close the menu,
    // the other cases show, so they do reach the window this way.)
    EXPECT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_TRUE(desktop_.Key(id, "alt+F4"));
    EXPECT_EQ(launcher_.WaitExit(kWine), 0) << "the loader's delay did not end the launcher";
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(launcher_.EndedAt() - okClicked);
    EXPECT_GE(shown.count(), kDelaySeconds * 1000 - 250) << "the loader closed before its delay";

    // The player ends the game.
    const WindowId game = desktop_.WaitWindow(kGame, 1000);
    if (game != 0) {
        desktop_.Key(game, "Escape");
        EXPECT_TRUE(WaitFor([&] { return !desktop_.IsVisible(game); }, 20000)) << "the game did not end";
    }
}

// Keyboard only, on Wine's window: Tab to Configure and Space runs the
// configuration program (Escape cancels it there) and the focus is back on
// Configure afterwards; Shift+Tab to Play and Enter starts the game, through
// the configuration program of a first run (Enter confirms it).
TEST_F(WindowsLauncher, KeyboardOnlyConfiguresWithSpaceAndPlaysWithEnter)
{
    LayOut("en");
    if (HasFatalFailure()) return;
    // The pointer stays off the window: no hover may stand in for the focus.
    ASSERT_TRUE(Shell("timeout 10 xdotool mousemove --sync 0 0"));
    Start(launcher_);
    const WindowId id = desktop_.WaitWindow(kLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    ASSERT_TRUE(WaitMenuAtRest(id)) << "a button looks focused before any key";

    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    ASSERT_TRUE(WaitLook(id, 1, pictures_.over)) << "the first Tab does not focus Play";
    ASSERT_TRUE(desktop_.Key(id, "Tab"));
    Shot focused;
    ASSERT_TRUE(WaitLook(id, 2, pictures_.over, &focused)) << "the second Tab does not focus Configure";
    Keep(focused, "focused");
    EXPECT_TRUE(ButtonShows(focused, 1, pictures_.up)) << "one focus only";

    ASSERT_TRUE(desktop_.Key(id, "space"));
    const WindowId config = desktop_.WaitWindow(kConfiguration, kWine);
    ASSERT_NE(config, 0u) << "Space on Configure did not run the configuration program";
    EXPECT_FALSE(desktop_.IsVisible(id));
    ASSERT_TRUE(desktop_.Key(config, "Escape"));
    ASSERT_TRUE(WaitFor([&] { return desktop_.IsVisible(id); }, kWine)) << "the menu did not come back";
    Shot after;
    EXPECT_TRUE(WaitLook(id, 2, pictures_.over, &after)) << "the focus is not back on Configure";
    Keep(after, "focus-after-configuration");
    EXPECT_TRUE(ButtonShows(after, 1, pictures_.up));
    EXPECT_FALSE(fs::exists(folder_ + "tarnis.ini"));

    ASSERT_TRUE(desktop_.Key(id, "shift+Tab"));
    ASSERT_TRUE(WaitLook(id, 1, pictures_.over)) << "Shift+Tab does not go back to Play";
    ASSERT_TRUE(desktop_.Key(id, "Return"));
    const WindowId firstRun = desktop_.WaitWindow(kConfiguration, kWine);
    ASSERT_NE(firstRun, 0u) << "Enter on Play on a first run did not run the configuration program";
    ASSERT_TRUE(desktop_.Key(firstRun, "Return"));
    EXPECT_NE(desktop_.WaitWindow(kGame, kWine), 0u) << "Enter on Play did not start the game";
    EXPECT_EQ(launcher_.WaitExit(kWine), 0) << "the loader's delay did not end the launcher";
    const WindowId game = desktop_.WaitWindow(kGame, 1000);
    if (game != 0) {
        desktop_.Key(game, "Escape");
        EXPECT_TRUE(WaitFor([&] { return !desktop_.IsVisible(game); }, 20000)) << "the game did not end";
    }
}

// Windows at 200 % (the prefix's LogPixels 192): the launcher, aware of each
// monitor's DPI, draws its window twice as large itself, centred, its
// labels at the larger size; the pointer's hover and a click land on the
// scaled buttons to their edge pixels. The prefix is the run's: it is at
// 96 dpi again afterwards.
TEST_F(WindowsLauncher, AtLogPixels192TheWindowIsTwiceAsLargeCentredAndTheMouseLandsOnTheScaledButtons)
{
    LayOut("en");
    if (HasFatalFailure()) return;
    scale_ = 2;
    ASSERT_TRUE(pictures_.Load(folder_ + "launcher", scale_));
    struct Restore {
        ~Restore() { EXPECT_TRUE(SetLogPixels(96)) << "the prefix could not be set back to 96 dpi"; }
    } restore;
    ASSERT_TRUE(SetLogPixels(192));
    ASSERT_TRUE(Shell("timeout 10 xdotool mousemove --sync 0 0"));
    Start(launcher_);
    const WindowId id = desktop_.WaitWindow(kLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    EXPECT_TRUE(CentredAt(id, 2 * kBackgroundWidth, 2 * kBackgroundHeight))
        << desktop_.GeometryOf(id).width << "x" << desktop_.GeometryOf(id).height << " at "
        << desktop_.GeometryOf(id).x << "," << desktop_.GeometryOf(id).y;
    Shot menu;
    ASSERT_TRUE(WaitMenuAtRest(id, &menu)) << "the menu is not drawn at twice its size";
    Keep(menu, "menu-2x");
    // A screen reader finds the buttons where they are drawn, twice as large.
    if (fs::exists(Build().Screenreader()))
        ExpectReading(MsaaReading(ScreenReaderRead()), Menu(id, kLauncher, {"Play", "Configure", "Update", "Exit"}),
                      AccessibilityCases().front());

    // Each label drawn at the larger size: its ink (what differs from the
    // button's look) twice as tall as the 13-pixel font allows at 1x, and
    // finer than pixels doubled (two pixels of a doubled pixel's block differ).
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const int left = 2 * kButtonX, top = 2 * ButtonTop(n);
        int inkTop = INT32_MAX, inkBottom = -1;
        bool finer = false;
        for (int y = 8; y < pictures_.up.height - 8; ++y) {
            for (int x = 60; x < pictures_.up.width - 60; ++x) {
                const uint32_t look = pictures_.up.pixels[static_cast<size_t>(y) * pictures_.up.width + x];
                if (look == kTransparentColour || menu.At(left + x, top + y) == look) continue;
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
                if (x % 2 == 0 && menu.At(left + x, top + y) != menu.At(left + x + 1, top + y)) finer = true;
            }
        }
        EXPECT_GE(inkBottom - inkTop + 1, 18) << "the label is not drawn at the larger size";
        EXPECT_TRUE(finer) << "the label is an enlarged picture";
    }

    // Play covers 2 * (230..409 x 176..211) of the window now: its first and
    // last pixels hover it, the ones beside them do not.
    const int left = 2 * kButtonX, top = 2 * ButtonTop(1);
    const int right = 2 * (kButtonX + kButtonWidth) - 1, bottom = 2 * (ButtonTop(1) + kButtonHeight) - 1;
    struct Hover {
        int x, y;
        bool over;
    };
    for (const Hover& h : {Hover{left, top, true}, Hover{left - 1, top, false}, Hover{right, bottom, true},
                           Hover{right + 1, bottom, false}, Hover{right, bottom, true},
                           Hover{right, bottom + 1, false}}) {
        ASSERT_TRUE(desktop_.MoveTo(id, h.x, h.y));
        EXPECT_TRUE(WaitLook(id, 1, h.over ? pictures_.over : pictures_.up)) << "at " << h.x << "," << h.y;
    }
    ASSERT_TRUE(desktop_.MoveTo(id, right, bottom));
    Shot hovered;
    EXPECT_TRUE(WaitLook(id, 1, pictures_.over, &hovered));
    Keep(hovered, "hovered-2x");

    // Pressed on Exit's last pixel, the pressed look; released there, the
    // launcher ends.
    const int exitRight = right, exitBottom = 2 * (ButtonTop(4) + kButtonHeight) - 1;
    ASSERT_TRUE(desktop_.MoveTo(id, exitRight, exitBottom));
    ASSERT_TRUE(WaitLook(id, 4, pictures_.over)) << "Exit is not hovered from its last pixel";
    ASSERT_TRUE(desktop_.ButtonDown());
    Shot pressed;
    EXPECT_TRUE(WaitLook(id, 4, pictures_.down, &pressed)) << "no pressed look";
    Keep(pressed, "pressed-2x");
    ASSERT_TRUE(desktop_.ButtonUp());
    EXPECT_EQ(launcher_.WaitExit(kWine), 0) << "the click on Exit did not close the launcher";
}

// A screen reader's view of the window, through Active Accessibility from
// another program (tests/windows/screenreader.c), in the cases the Linux
// launcher's AT-SPI test runs too (tests/support/AccessibilityCases.h): the
// window named by its caption, one push button for each button, named by its
// label from the talk table and placed where it shows on the screen; the
// focus heard as the keys move it, hot and pressed as the mouse moves and
// holds; and "Press" on Exit, which closes the window.
TEST_F(WindowsLauncher, AScreenReaderReadsTheSharedCasesAndPressesExit)
{
    LayOut("pl");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists(Build().Screenreader()))
        << "no " << Build().Screenreader() << " (make " << Build().preset << " builds it)";
    const char* const labels[] = {"Graj", "Ustawienia", "Aktualizuj", "Wyj\u015Bcie"};
    ASSERT_TRUE(Shell("timeout 10 xdotool mousemove --sync 0 0"));
    Start(launcher_);
    const WindowId id = desktop_.WaitWindow(kPolishLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    ASSERT_TRUE(WaitMenuAtRest(id)) << "the menu does not come to rest";
    const SMenuLayout menu = Menu(id, kPolishLauncher, {labels, labels + 4});

    for (const SAccessibilityCase& c : AccessibilityCases()) {
        switch (c.input) {
        case EAccessibleInput::Nothing: break;
        case EAccessibleInput::FocusKeys: {
            // Each focus key heard as one focus event, in order.
            const std::vector<SFocusStep> steps = FocusSteps();
            Program listener;
            ASSERT_TRUE(ScreenReader({"focus", "TarnisForm", std::to_string(steps.size())}, listener, "focus.log"));
            ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ + "/focus-hooked") || !listener.Running(); }, kWine))
                << ReadWholeFile(root_ + "/focus.log");
            for (const SFocusStep& step : steps) {
                ASSERT_TRUE(desktop_.Key(id, step.key));
                ASSERT_TRUE(WaitLook(id, step.button, pictures_.over)) << step.key;
            }
            EXPECT_EQ(listener.WaitExit(kWine), 0) << "the focus was not heard:\n" << ReadWholeFile(root_ + "/focus.log");
            std::string heard = ReadWholeFile(root_ + "/focus.log");
            std::erase(heard, '\r');
            std::string expected;
            for (const SFocusStep& step : steps)
                expected += "focus child=" + std::to_string(step.button) + " name=\"" + labels[step.button - 1] + "\"\n";
            EXPECT_EQ(heard, expected);
            break;
        }
        case EAccessibleInput::MouseOverSecond:
        case EAccessibleInput::MouseDown: {
            // The state's change heard: hot, then pressed.
            const bool down = c.input == EAccessibleInput::MouseDown;
            Program listener;
            fs::remove(root_ + "/states-hooked");
            const std::string log = down ? "pressed.log" : "hot.log";
            ASSERT_TRUE(ScreenReader({"states", "TarnisForm", "1"}, listener, log));
            ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ + "/states-hooked") || !listener.Running(); }, kWine))
                << ReadWholeFile(root_ + "/" + log);
            if (down) {
                ASSERT_TRUE(desktop_.ButtonDown());
                ASSERT_TRUE(WaitLook(id, 2, pictures_.down));
            } else {
                ASSERT_TRUE(desktop_.MoveTo(id, ButtonX(), ButtonY(2)));
                ASSERT_TRUE(WaitLook(id, 2, pictures_.over));
            }
            EXPECT_EQ(listener.WaitExit(kWine), 0) << "no state change heard:\n" << ReadWholeFile(root_ + "/" + log);
            std::string heard = ReadWholeFile(root_ + "/" + log);
            std::erase(heard, '\r');
            // Focusable, focused (the mouse took it along), hot; and pressed.
            EXPECT_EQ(heard, std::string("state child=2 name=\"") + labels[1] + "\" state=0x" + (down ? "10008c" : "100084") + "\n");
            break;
        }
        }
        if (HasFatalFailure()) return;
        ExpectReading(MsaaReading(ScreenReaderRead()), menu, c);
    }
    // Let go away from the button: no click.
    ASSERT_TRUE(desktop_.MoveTo(id, 1, 1));
    ASSERT_TRUE(desktop_.ButtonUp());

    // "Press" on Exit.
    const std::string said = ScreenReaderRead("4");
    EXPECT_NE(said.find("press 4 hr=0x00000000\n"), std::string::npos) << said;
    EXPECT_EQ(launcher_.WaitExit(kWine), 0) << "Press on Exit did not close the launcher";
    // The object the reader still held answers as one whose window is gone.
    EXPECT_NE(said.find("after hr=0x8"), std::string::npos) << said;
}

// A skin of the Western language whose own texts are in the system's code
// page: on a Russian system (Wine gives LC_ALL=ru_RU.UTF-8 code page 1251)
// its Cyrillic caption and message show as written, in the box and on the
// window.
TEST_F(WindowsLauncher, WesternSkinTextsAreReadInTheSystemsCodePage)
{
    LayOut("en");
    if (HasFatalFailure()) return;
    std::string skin = ReadWholeFile(folder_ + "launcher/launcher.ini");
    auto replace = [&skin](const std::string& line, const std::string& by) {
        const size_t at = skin.find(line);
        if (at != std::string::npos) skin.replace(at, line.size(), by);
        return at != std::string::npos;
    };
    // "Тарнис", "Игра не установлена.", "Переустановите её." in Windows-1251.
    ASSERT_TRUE(replace("Caption=1\r\n", "Caption=\xD2\xE0\xF0\xED\xE8\xF1\r\n"));
    ASSERT_TRUE(replace("NotInstalled=7\r\n",
                        "NotInstalled=\xC8\xE3\xF0\xE0 \xED\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0.\r\n"));
    ASSERT_TRUE(replace("ErrorSummary=6\r\n",
                        "ErrorSummary=\xCF\xE5\xF0\xE5\xF3\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xE5 \xE5\xB8.\r\n"));
    std::ofstream(folder_ + "launcher/launcher.ini", std::ios::binary | std::ios::trunc) << skin;
    const char* const caption = "\u0422\u0430\u0440\u043D\u0438\u0441";

    const char* old = std::getenv("LC_ALL");
    const std::string oldLocale = old ? old : "";
    auto startRussian = [&](Program& program) {
        setenv("LC_ALL", "ru_RU.UTF-8", 1);
        Start(program);
        if (old)
            setenv("LC_ALL", oldLocale.c_str(), 1);
        else
            unsetenv("LC_ALL");
    };

    // An incomplete folder: the box.
    fs::rename(folder_ + "vessik.key", root_ + "/vessik.key");
    setenv("WINEDEBUG", "-all,trace+msgbox", 1);
    startRussian(launcher_);
    setenv("WINEDEBUG", "-all", 1);
    const WindowId box = desktop_.WaitWindow(".+", kWine);
    ASSERT_NE(box, 0u) << "no message box" << (launcher_.Running() ? "" : "; the launcher ended without one");
    EXPECT_EQ(desktop_.Name(box), caption);
    EXPECT_TRUE(WaitFor([&] { return !TracedMessageBoxText(LauncherLog()).empty(); }, 10000));
    Shot boxShot, before;
    int same = 0;
    WaitFor([&] {  // the box laid out and drawn: the same picture in a few looks in a row
        boxShot = desktop_.Grab(box);
        same = !boxShot.Empty() && boxShot.width == before.width && boxShot.height == before.height &&
                       boxShot.pixels == before.pixels
                   ? same + 1
                   : 0;
        before = boxShot;
        return same >= 3;
    }, 5000, 100);
    Keep(boxShot, "notinstalled");
    EXPECT_EQ(TracedMessageBoxText(LauncherLog()),
              "\u0418\u0433\u0440\u0430 \u043D\u0435 \u0443\u0441\u0442\u0430\u043D\u043E\u0432\u043B\u0435\u043D\u0430.\n\n"
              "\u041F\u0435\u0440\u0435\u0443\u0441\u0442\u0430\u043D\u043E\u0432\u0438\u0442\u0435 \u0435\u0451.");
    ASSERT_TRUE(desktop_.Key(box, "Return"));
    EXPECT_TRUE(EndsWithoutAWindow(launcher_, kWine, box)) << "the launcher went on after the box";

    // Complete: the window's caption.
    fs::rename(root_ + "/vessik.key", folder_ + "vessik.key");
    Program menu;
    startRussian(menu);
    const WindowId id = desktop_.WaitWindow(caption, kWine);
    ASSERT_NE(id, 0u) << "no launcher window with the Cyrillic caption";
    Shot shot;
    ASSERT_TRUE(desktop_.MoveTo(id, 10, 10));
    ASSERT_TRUE(WaitMenuAtRest(id, &shot));
    Keep(shot, "menu");
    ASSERT_TRUE(desktop_.Key(id, "alt+F4"));
    EXPECT_EQ(menu.WaitExit(kWine), 0) << "Alt+F4 did not close the launcher";
}

TEST_F(WindowsLauncher, PolishTableGivesItsLettersToTheBoxTheCaptionAndTheLabels)
{
    LayOut("pl");
    if (HasFatalFailure()) return;

    // An incomplete folder: the NotInstalled box in Polish, before any
    // window, and nothing in the registry. Wine's trace of the box shows
    // its text as the box holds it.
    fs::rename(folder_ + "vessik.key", root_ + "/vessik.key");
    setenv("WINEDEBUG", "-all,trace+msgbox", 1);
    Start(launcher_);
    setenv("WINEDEBUG", "-all", 1);
    const WindowId box = desktop_.WaitWindow(".+", kWine);
    ASSERT_NE(box, 0u) << "no message box" << (launcher_.Running() ? "" : "; the launcher ended without one");
    EXPECT_EQ(desktop_.Name(box), kPolishLauncher);
    Shot boxShot = desktop_.Grab(box);
    Keep(boxShot, "notinstalled");
    EXPECT_TRUE(WaitFor([&] { return !TracedMessageBoxText(LauncherLog()).empty(); }, 10000));
    EXPECT_EQ(TracedMessageBoxText(LauncherLog()),
              "Gra Tarnis nie jest poprawnie zainstalowana.\n\n"
              "Uruchom ponownie \u201emake demo\u201d, aby przywr\u00f3ci\u0107 gr\u0119 demonstracyjn\u0105.");
    EXPECT_EQ(RegisteredPath(), "");
    ASSERT_TRUE(desktop_.Key(box, "Return"));
    EXPECT_TRUE(EndsWithoutAWindow(launcher_, kWine, box)) << "the launcher went on after the box";

    // Complete again. Button 3's label becomes the plain-text word "Wyjscie",
    // beside the talk table's "Wyjście" on button 4: the two may differ
    // only where "ś" stands, since both letters are as wide.
    fs::rename(root_ + "/vessik.key", folder_ + "vessik.key");
    std::string skin = ReadWholeFile(folder_ + "launcher/launcher.ini");
    const size_t label = skin.find("label=4\r\n");
    ASSERT_NE(label, std::string::npos);
    skin.replace(label, 7, "label=Wyjscie");
    std::ofstream(folder_ + "launcher/launcher.ini", std::ios::binary | std::ios::trunc) << skin;

    Program menu;
    Start(menu);
    WindowId id = desktop_.WaitWindow(kPolishLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window with the Polish caption";
    ASSERT_TRUE(desktop_.MoveTo(id, 10, 10));
    Shot shot;
    ASSERT_TRUE(WaitMenuAtRest(id, &shot));
    Keep(shot, "menu");
    int differing = 0, left = kButtonWidth, right = -1;
    for (int y = 4; y < kButtonHeight - 4; ++y) {
        for (int x = 8; x < kButtonWidth - 8; ++x) {
            if (shot.At(kButtonX + x, ButtonTop(3) + y) == shot.At(kButtonX + x, ButtonTop(4) + y)) continue;
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    EXPECT_GT(differing, 0) << "\"Wyjście\" is drawn as \"Wyjscie\"";
    EXPECT_LT(right - left, 12) << "\"Wyjście\" and \"Wyjscie\" differ beyond one letter";

    // Alt+F4 closes the menu.
    ASSERT_TRUE(desktop_.Key(id, "alt+F4"));
    EXPECT_EQ(menu.WaitExit(kWine), 0) << "Alt+F4 did not close the launcher";

    // Button 3 starts the update program and the launcher ends at once,
    // without waiting for it.
    Program update;
    Start(update);
    id = desktop_.WaitWindow(kPolishLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    ASSERT_TRUE(desktop_.Click(id, ButtonX(), ButtonY(3)));
    const WindowId updater = desktop_.WaitWindow(kUpdate, kWine);
    EXPECT_NE(updater, 0u) << "the update program did not appear";
    EXPECT_EQ(update.WaitExit(kWine), 0) << "the launcher did not end";
    EXPECT_TRUE(desktop_.IsVisible(updater)) << "the update program ended with the launcher";
}

// A "version.dll" and a "winmm.dll" dropped beside the launcher, with Wine
// told to prefer such files to its own, as Windows does for DLLs that are not
// its protected ones: the launcher reads the game's version and plays its
// background sound through the system's DLLs, and never loads the planted
// winmm.dll nor calls the planted version.dll. (Wine's own user32 imports
// VERSION and finds it through the program's folder, so that one is loaded
// and asked by Wine itself; on Windows user32 is a protected DLL, whose
// imports come from the system folder.)
TEST_F(WindowsLauncher, DllsPlantedBesideItAreNeverLoadedForIt)
{
    LayOut("en");
    if (HasFatalFailure()) return;
    for (const char* dll : {"version.dll", "winmm.dll"}) {
        std::error_code ec;
        fs::copy_file(Build().PlantedDlls() + "/" + dll, folder_ + dll, ec);
        ASSERT_FALSE(ec) << dll << ": " << ec.message() << " (make " << Build().preset << " builds it)";
    }
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;version,winmm=n,b", 1);
    setenv("WINEDEBUG", "-all,+loaddll", 1);
    Start(launcher_);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const WindowId id = desktop_.WaitWindow(kLauncher, kWine);
    ASSERT_NE(id, 0u) << "no launcher window";
    // The background sound and the version text: both system DLLs loaded.
    const auto loaded = [&](const char* dll) {
        return LauncherLog().find(std::string("system32\\\\") + dll + "\" at") != std::string::npos;
    };
    EXPECT_TRUE(WaitFor([&] { return loaded("version.dll") && loaded("winmm.dll"); }, kWine))
        << "the system's VERSION and WINMM were not both loaded:\n" << LauncherLog();
    ASSERT_TRUE(desktop_.Key(id, "Escape"));
    EXPECT_EQ(launcher_.WaitExit(kWine), 0) << "Escape did not close the launcher";

    // The markers, named after the DLL as it was loaded ("WINMM.dll" for
    // an import), in any case.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(name != "winmm.dll.loaded" && name != "winmm.dll.playsounda" &&
                    name != "version.dll.getfileversioninfosizea" && name != "version.dll.getfileversioninfoa")
            << "the planted DLL ran for the launcher: " << entry.path().filename();
    }
}

}  // namespace
