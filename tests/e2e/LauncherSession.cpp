#include "tests/e2e/LauncherSession.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PhysicalFolder(const std::string& folder)
{
    std::error_code ec;
    std::string path = fs::canonical(folder, ec).string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void LauncherSession::SetUp()
{
    char pattern[] = "/tmp/tarnis-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;

    ASSERT_TRUE(Shell("command -v xdotool >/dev/null")) << "xdotool is missing (the setup installs it)";
    std::string error;
    ASSERT_TRUE(desktop_.Start(1280, 1024, error, ServerOptions())) << error;

    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    // The fonts the launcher remembers stay in the session too.
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    setenv("TARNIS_LOCK_DIR", (root_ + "/locks").c_str(), 1);
    // No Wine runs unless a test names one (the Wine tests, the runners of
    // the launcher's flows): the launcher's registry job would otherwise make
    // Wine's default prefix, a gigabyte, in the home of whoever runs the tests.
    setenv("WINE", (root_ + "/no-wine/wine").c_str(), 1);
    // Sound goes to a file, so no device is needed.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (root_ + "/audio.raw").c_str(), 1);

    // In the sanitizer build the launcher's leaks are looked for at its end,
    // except two that are meant to live as long as the process: the instance
    // lock, which the launcher keeps to its end for the system to free, and
    // the D-Bus connection of the X libraries.
    const std::string suppressions = root_ + "/lsan.supp";
    {
        std::ofstream out(suppressions);
        out << "leak:CreateMutexA\nleak:libdbus-1.so\n";
    }
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string options =
        (lsan && *lsan ? std::string(lsan) + ":" : std::string()) + "suppressions=" + suppressions + ":print_suppressions=0";
    setenv("LSAN_OPTIONS", options.c_str(), 1);
}

void LauncherSession::TearDown()
{
    launcher_.Kill();
    if (HasFailure()) std::printf("launcher output:\n%s\n", LauncherLog().c_str());
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void LauncherSession::InstallLauncher(const std::string& folder)
{
    std::error_code ec;
    fs::copy_file(TARNIS_LAUNCHER, fs::path(folder) / "tarnis-launcher", fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << "cannot copy the launcher into " << folder << ": " << ec.message();
}

void LauncherSession::StartLauncher(Program& launcher, const std::string& folder)
{
    ASSERT_TRUE(launcher.Start((fs::path(folder) / "tarnis-launcher").string(), folder, root_ + "/launcher.log"));
}

std::string LauncherSession::LauncherLog() const { return ReadWholeFile(root_ + "/launcher.log"); }

void LauncherSession::Keep(const Shot& shot, const std::string& name) const
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code ec;
    fs::create_directories(TARNIS_E2E_SHOTS, ec);
    std::string base = std::string(test->test_suite_name()) + "." + test->name() + "-" + name;
    for (char& c : base)
        if (c == '/') c = '_';  // parameterized tests
    shot.SavePng(std::string(TARNIS_E2E_SHOTS) + "/" + base + ".png");
}

std::string LauncherSession::RegistryStore() const { return ReadWholeFile(root_ + "/config/tarnis/registry.ini"); }
