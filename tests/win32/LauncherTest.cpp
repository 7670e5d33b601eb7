// The launcher on the Windows backend, headless, in a game folder of its own:
// start-up with the system's named mutex and registry, and the buttons that
// start real Windows programs (copies of a recorder) through CreateProcessA.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Testing.h"
#include "tests/support/ButtonCases.h"
#include "tests/support/GameFolder.h"
#include "tests/support/PadDriver.h"
#include "tests/support/TempFolder.h"
#include "tests/win32/SystemState.h"

namespace {

const std::string kSummary = "\n\nPlease restore the installation or reinstall the game.";

// The recorder sits beside this program.
std::string RecorderProgram()
{
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path = self;
    return path.substr(0, path.find_last_of('\\') + 1) + "tarnis-test-recorder.exe";
}

class WindowsLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = MakeTempFolder("tarnis-launcher");
        ASSERT_FALSE(root_.empty());
        savedKey_ = RegisteredPathIn32BitView();
        RestoreInstallKey("<none>");
        char folder[MAX_PATH] = {};
        ::GetCurrentDirectoryA(MAX_PATH, folder);
        startFolder_ = folder;

        MakeGame("game");
    }

    // The standard game in `name` below the root, with the launcher's path
    // set there; the tests' current folder.
    void MakeGame(const std::string& name)
    {
        ::SetCurrentDirectoryA(startFolder_.c_str());
        game_ = std::make_unique<GameFolder>(root_ + name + "\\", root_ + "calls.log");
        ASSERT_TRUE(game_->WriteStandardGame());
        // Real programs in place of the recording scripts; the game's carries
        // the version 2.1.5.0 of the standard game.
        for (const char* program : {"tarnis.exe", "tnconfig.exe", "tnupdate.exe"})
            ASSERT_TRUE(::CopyFileA(RecorderProgram().c_str(), (game_->Path() + program).c_str(), FALSE)) << program;
        ::SetEnvironmentVariableA("TARNIS_RECORDER_LOG", game_->LogPath().c_str());
        ::SetEnvironmentVariableA("TARNIS_RECORDER_CONFIGURE", nullptr);

        tarnis::PlatformTesting::UseHeadless();
        tarnis::PlatformTesting::SetExeName(game_->Path() + "tarnis-launcher.exe");
        tarnis::PlatformTesting::SetMessageBoxHandler([this](const std::string& text, const std::string& caption) {
            messages_.push_back(text);
            captions_.push_back(caption);
        });
        // The talk table is opened by its bare name, in the current folder.
        ASSERT_TRUE(::SetCurrentDirectoryA(game_->Path().c_str()));
    }

    void TearDown() override
    {
        if (tarnis::frmMain != nullptr) tarnis::ReleaseInstanceMutex(tarnis::frmMain->instanceMutex);
        app_.reset();
        tarnis::PlatformTesting::SetMessageBoxHandler(nullptr);
        tarnis::PlatformTesting::SetExeName("");
        ::SetCurrentDirectoryA(startFolder_.c_str());
        if (game_) {
            // Recorders still running end before their folder goes.
            game_->Release();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                bool running = false;
                for (const auto& start : game_->ReadLog()) running = running || !start.ended;
                if (!running || std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::error_code ec;
        for (int attempt = 0; attempt < 50 && std::filesystem::exists(root_, ec); ++attempt) {
            std::filesystem::remove_all(root_, ec);
            if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a program just ending
        }
        RestoreInstallKey(savedKey_);
    }

    void Start()
    {
        app_ = std::make_unique<tarnis::TApplication>();
        tarnis::Application->SetTitle("Tarnis");
        tarnis::Application->Initialize();
        tarnis::Application->CreateForm(tarnis::frmMain);
        tarnis::Application->ProcessMessages();
        if (!tarnis::Application->Terminated()) tarnis::frmMain->Show();
    }

    // The game folder as the registry holds it: no trailing separator.
    std::string GameFolderPath() const { return game_->Path().substr(0, game_->Path().size() - 1); }

    std::string root_;
    std::string savedKey_;
    std::string startFolder_;
    std::unique_ptr<GameFolder> game_;
    std::unique_ptr<tarnis::TApplication> app_;
    std::vector<std::string> messages_;
    std::vector<std::string> captions_;
};

TEST_F(WindowsLauncherTest, CompleteInstallationShowsTheMenuAndRegistersTheFolderInThe32BitView)
{
    Start();
    ASSERT_NE(tarnis::frmMain, nullptr);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(tarnis::Application->Terminated());
    EXPECT_TRUE(tarnis::frmMain->Visible());
    EXPECT_EQ(tarnis::frmMain->Width(), 400);
    EXPECT_EQ(tarnis::frmMain->Height(), 300);
    // The game's version resource, through the system's version calls.
    EXPECT_EQ(tarnis::frmMain->versionText, "v2.15");
    EXPECT_EQ(tarnis::PlatformTesting::WindowTitle(tarnis::frmMain), "Tarnis Launcher");
    EXPECT_EQ(RegisteredPathIn32BitView(), GameFolderPath());
    EXPECT_EQ(ProbeMutexFromAnotherThread(), "timeout");
}

TEST_F(WindowsLauncherTest, MutexHeldElsewhereEndsTheLauncherSilently)
{
    MutexHoldingThread holder;
    ASSERT_EQ(holder.Result(), "owned");
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_FALSE(tarnis::frmMain->Visible());
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
}

TEST_F(WindowsLauncherTest, AbandonedMutexStopsOneLauncherAndIsFreeAfterwards)
{
    AbandonedMutex abandoned;
    ASSERT_EQ(abandoned.Result(), "owned");
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_EQ(tarnis::frmMain->instanceMutex, nullptr);
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
    // The wait that saw the abandonment made the mutex this process's: it was
    // given back, so the next launcher (here another thread) gets it.
    EXPECT_EQ(ProbeMutexFromAnotherThread(), "owned");
}

TEST_F(WindowsLauncherTest, IncompleteFolderShowsNotInstalledAndRegistersNothing)
{
    ASSERT_TRUE(game_->Remove("vessik.key"));
    Start();
    EXPECT_EQ(messages_, std::vector<std::string>{"The game does not seem to be properly installed." + kSummary});
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_FALSE(tarnis::frmMain->Visible());
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
}

TEST_F(WindowsLauncherTest, AControllerStartsTheGameAndItsBIsRefusedOnTheLoaderScreen)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible());
    struct ClockThaw {
        ~ClockThaw() { tarnis::PlatformTesting::ThawClock(); }
    } thaw;
    PadDriver::HoldTheClock();
    int32_t pad = -1;
    // Plugged in after the start (the stand-in for XInputGetState); the first
    // direction focuses Play, A clicks it.
    PadDriver::Plug(pad);
    PadDriver::Tap(pad, tarnis::kPadDown);
    EXPECT_EQ(tarnis::frmMain->focusButton, 0);
    PadDriver::Tap(pad, tarnis::kPadSouth);
    const auto starts = game_->WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "tarnis.exe");
    ASSERT_NE(tarnis::frmMain->buttons, nullptr);
    EXPECT_TRUE(tarnis::frmMain->buttons->empty()) << "the loader picture is shown";
    PadDriver::Tap(pad, tarnis::kPadEast);
    tarnis::Application->ProcessMessages();
    EXPECT_TRUE(tarnis::frmMain->Visible());
    EXPECT_FALSE(tarnis::Application->Terminated());
    EXPECT_TRUE(messages_.empty());
    tarnis::PlatformTesting::DetachPad(pad);
}

class WindowsButtonTest : public WindowsLauncherTest, public ::testing::WithParamInterface<SButtonCase> {};

TEST_P(WindowsButtonTest, ButtonDoesWhatItsNumberMeans)
{
    const SButtonCase& c = GetParam();
    ASSERT_TRUE(game_->WriteSkin(SkinWithLoader(GameFolder::StandardSkin(), c.loader)));
    ASSERT_TRUE(game_->WriteFile("launcher/broken.bmp", "BM this is no bitmap"));
    if (c.settings) {
        ASSERT_TRUE(game_->WriteSettings(c.settings));
    }
    if (!c.configures) ::SetEnvironmentVariableA("TARNIS_RECORDER_CONFIGURE", "0");
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible()) << "start-up failed";
    if (c.missing) {
        ASSERT_TRUE(game_->Remove(c.missing));
    }

    // A program that can't be started is CreateProcessA failing for real.
    tarnis::frmMain->ButtonClicked(c.button);
    const std::vector<SRecordedStart> atReturn = game_->ReadLog();
    const std::vector<SRecordedStart> starts = game_->WaitForStarts(c.starts.size());
    ExpectButtonStarts(c, *game_, atReturn, starts, GameFolderPath());
    if (HasFatalFailure()) return;
    EXPECT_EQ(messages_, c.messages);
    for (const std::string& caption : captions_) EXPECT_EQ(caption, "Tarnis Launcher");

    tarnis::Application->ProcessMessages();
    switch (c.window) {
    case EButtonWindow::Closed:
        EXPECT_TRUE(tarnis::PlatformTesting::RunUntil([] { return tarnis::Application->Terminated(); }, 5000));
        EXPECT_FALSE(tarnis::frmMain->Visible());
        break;
    case EButtonWindow::Loader:
        EXPECT_FALSE(tarnis::Application->Terminated());
        EXPECT_EQ(tarnis::frmMain->Width(), 640);
        EXPECT_EQ(tarnis::frmMain->Height(), 480);
        EXPECT_FALSE(tarnis::frmMain->canClose);
        EXPECT_TRUE(tarnis::frmMain->timerDelayExit->Enabled());
        EXPECT_EQ(tarnis::PlatformTesting::Pixel(tarnis::frmMain, 320, 240), 0x008000u);
        break;
    case EButtonWindow::Menu:
        EXPECT_FALSE(tarnis::Application->Terminated());
        EXPECT_TRUE(tarnis::frmMain->Visible());
        EXPECT_EQ(tarnis::frmMain->Width(), 400);
        EXPECT_EQ(tarnis::frmMain->buttons->size(), 5u);
        EXPECT_TRUE(tarnis::frmMain->canClose);
        break;
    }
    EXPECT_EQ(ProbeMutexFromAnotherThread(), c.mutexOurs ? "timeout" : "owned");
}

INSTANTIATE_TEST_SUITE_P(Buttons, WindowsButtonTest, ::testing::ValuesIn(ButtonCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The failures of a start, through the system's own CreateProcessA: each
// button's program missing, a folder in its place, or a file that is no
// program. The launcher says so in the message of that program and stays.
struct SStartFailureCase {
    const char* name;
    int button;
    const char* program;
    const char* message;
};

void PrintTo(const SStartFailureCase& c, std::ostream* os) { *os << c.name; }

class WindowsStartFailureTest : public WindowsLauncherTest,
                                public ::testing::WithParamInterface<std::tuple<SStartFailureCase, const char*>> {};

TEST_P(WindowsStartFailureTest, ShowsTheProgramsMessageAndKeepsTheMenu)
{
    const auto& [c, how] = GetParam();
    ASSERT_TRUE(game_->WriteSettings("[config]\r\nfirstrun=0\r\n"));
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible()) << "start-up failed";
    const std::string program = game_->Path() + c.program;
    ASSERT_TRUE(::DeleteFileA(program.c_str()));
    if (std::string(how) == "folder") {
        ASSERT_TRUE(::CreateDirectoryA(program.c_str(), nullptr));
    } else if (std::string(how) == "text") {
        std::ofstream(program, std::ios::binary) << "This is no program.\r\n";
    }

    tarnis::frmMain->ButtonClicked(c.button);
    EXPECT_EQ(messages_, std::vector<std::string>{std::string(c.message) + kSummary});
    EXPECT_TRUE(game_->ReadLog().empty());
    tarnis::Application->ProcessMessages();
    EXPECT_FALSE(tarnis::Application->Terminated());
    EXPECT_TRUE(tarnis::frmMain->Visible());
    EXPECT_EQ(tarnis::frmMain->Width(), 400) << "the menu, not the loader";
    EXPECT_EQ(ProbeMutexFromAnotherThread(), "timeout") << "the menu keeps the mutex";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WindowsStartFailureTest,
    ::testing::Combine(
        ::testing::Values(SStartFailureCase{"Game", 1, "tarnis.exe", "Unable to start the game."},
                          SStartFailureCase{"Configuration", 2, "tnconfig.exe",
                                            "Unable to run the configuration program."},
                          SStartFailureCase{"Update", 3, "tnupdate.exe", "Unable to run the update program."}),
        // A program missing altogether is in the button table.
        ::testing::Values("folder", "text")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// A game whose program carries no version resource is not installed: the
// system's version calls find none.
TEST_F(WindowsLauncherTest, GameWithoutAVersionResourceShowsNotInstalled)
{
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);  // this test program has no version resource
    ASSERT_TRUE(::CopyFileA(self, (game_->Path() + "tarnis.exe").c_str(), FALSE));
    Start();
    EXPECT_EQ(messages_, std::vector<std::string>{"The game does not seem to be properly installed." + kSummary});
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_FALSE(tarnis::frmMain->Visible());
}

// The system refuses to make the install key (here: its parent is a
// volatile key, below which no lasting key may be made; Wine does not hold
// keys to their access rights, which refuse a standard user's 64-bit
// launcher on Windows): the NotInstalled message, no window.
TEST_F(WindowsLauncherTest, RegistryRefusingTheKeyShowsNotInstalled)
{
    const char* const parent = "SOFTWARE\\Brennick\\TN";
    ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, parent, KEY_WOW64_32KEY, 0);  // empty: the set-up removed its key
    ::HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, parent, 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    struct SRemoved {
        const char* parent;
        ~SRemoved() { ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, parent, KEY_WOW64_32KEY, 0); }
    } removed{parent};

    Start();
    EXPECT_EQ(messages_, std::vector<std::string>{"The game does not seem to be properly installed." + kSummary});
    EXPECT_TRUE(tarnis::Application->Terminated());
    EXPECT_FALSE(tarnis::frmMain->Visible());
    EXPECT_EQ(RegisteredPathIn32BitView(), "<none>");
}

// The callbacks of the window enumerations are the system's (stdcall on
// i686), which a lambda does not convert to.
BOOL CALLBACK TakeLauncherWindow(::HWND hwnd, LPARAM out)
{
    wchar_t name[32] = {};
    ::GetClassNameW(hwnd, name, 32);
    if (std::wstring(name) != L"TarnisForm") return TRUE;
    *reinterpret_cast<::HWND*>(out) = hwnd;
    return FALSE;
}

// A message box of this process (its class is the dialogs' "#32770").
BOOL CALLBACK TakeOwnMessageBox(::HWND hwnd, LPARAM out)
{
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    wchar_t name[32] = {};
    ::GetClassNameW(hwnd, name, 32);
    if (owner != ::GetCurrentProcessId() || std::wstring(name) != L"#32770") return TRUE;
    *reinterpret_cast<::HWND*>(out) = hwnd;
    return FALSE;
}

// The launcher's own window of this thread, as the system knows it.
::HWND LauncherWindow()
{
    ::HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), TakeLauncherWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// AutoPlay asks the foreground window with the registered message
// "QueryCancelAutoPlay"; the launcher's window procedure answers 1 (cancel).
TEST_F(WindowsLauncherTest, WindowProcedureCancelsAutoPlay)
{
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible()) << "start-up failed";
    const ::HWND window = LauncherWindow();
    ASSERT_NE(window, nullptr);
    const UINT autoPlay = ::RegisterWindowMessageW(L"QueryCancelAutoPlay");
    ASSERT_NE(autoPlay, 0u);
    EXPECT_EQ(::SendMessageW(window, autoPlay, 0, 0), 1);
    // Another registered message is not answered so.
    EXPECT_EQ(::SendMessageW(window, ::RegisterWindowMessageW(L"TarnisTestSomethingElse"), 0, 0), 0);
}

// The system's message box, as the player sees it: owned by the launcher's
// window, which it disables while it is up (modal to it). Looked at and
// closed from another thread.
TEST_F(WindowsLauncherTest, MessageBoxIsOwnedByTheWindowAndModalToIt)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\r\nfirstrun=0\r\n"));
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible()) << "start-up failed";
    const ::HWND window = LauncherWindow();
    ASSERT_NE(window, nullptr);
    tarnis::PlatformTesting::SetMessageBoxHandler(nullptr);
    ASSERT_TRUE(::DeleteFileA((game_->Path() + "tarnis.exe").c_str()));

    struct SSeen {
        ::HWND box = nullptr, owner = nullptr;
        bool ownerEnabled = true;
        std::wstring caption;
    } seen;
    std::thread watcher([&seen] {
        for (int i = 0; i < 1000 && !seen.box; ++i) {
            ::EnumWindows(TakeOwnMessageBox, reinterpret_cast<LPARAM>(&seen.box));
            if (!seen.box) ::Sleep(10);
        }
        if (!seen.box) return;
        seen.owner = ::GetWindow(seen.box, GW_OWNER);
        seen.ownerEnabled = seen.owner && ::IsWindowEnabled(seen.owner);
        wchar_t caption[64] = {};
        ::GetWindowTextW(seen.box, caption, 64);
        seen.caption = caption;
        ::PostMessageW(seen.box, WM_COMMAND, IDOK, 0);
    });
    tarnis::frmMain->ButtonClicked(1);
    watcher.join();
    ASSERT_NE(seen.box, nullptr) << "no message box appeared";
    EXPECT_EQ(seen.owner, window);
    EXPECT_FALSE(seen.ownerEnabled) << "the box is not modal to the window";
    EXPECT_TRUE(::IsWindowEnabled(window)) << "the window stays disabled after the box";
    EXPECT_TRUE(seen.caption == L"Tarnis Launcher");
}

// The command line a started program gets from the system (GetCommandLineW,
// written by the recorder) is the one the launcher built, byte for byte:
// the program's whole path quoted, a blank, the arguments, in a folder whose
// name has blanks.
TEST_F(WindowsLauncherTest, StartedProgramGetsTheCommandLineAsBuilt)
{
    MakeGame("Tarnis  Game");
    ASSERT_TRUE(game_->WriteSettings("[config]\r\nfirstrun=0\r\n"));
    Start();
    ASSERT_TRUE(tarnis::frmMain != nullptr && tarnis::frmMain->Visible()) << "start-up failed";
    tarnis::frmMain->ButtonClicked(2);
    tarnis::frmMain->ButtonClicked(3);
    ASSERT_EQ(game_->WaitForStarts(2).size(), 2u);

    const auto received = [&](const std::string& program) {
        std::ifstream file(game_->LogPath() + "." + program + ".commandline", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const auto expected = [&](const std::string& line) {
        // What CreateProcessA hands on: the ANSI line in UTF-16, as bytes.
        const int n = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    };
    EXPECT_EQ(received("tnconfig.exe"), expected("\"" + game_->Path() + "tnconfig.exe\""));
    EXPECT_EQ(received("tnupdate.exe"), expected("\"" + game_->Path() + "tnupdate.exe\" -launch"));
}

}  // namespace
