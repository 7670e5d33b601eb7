#include "tests/e2e/WineSession.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

void WineSession::SetUp()
{
    LauncherSession::SetUp();
    if (HasFatalFailure()) return;
    // The setup installs Wine: without it this is a broken machine, not a pass.
    ASSERT_TRUE(Shell("command -v wine >/dev/null && timeout 60 wine --version >/dev/null 2>&1"))
        << "Wine cannot run on this machine (scripts/setup.sh installs it: package wine)";

    unsetenv("WINE");
    setenv("WINEPREFIX", TARNIS_E2E_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    std::string error;
    ASSERT_TRUE(PreparePrefix(error)) << "Wine cannot set up a prefix on this machine: " << error;
    wineStarted_ = true;
}

void WineSession::TearDown()
{
    launcher_.Kill();
    // Ends every Wine program of the prefix and its server.
    if (wineStarted_) Shell("timeout 30 wineserver -k >/dev/null 2>&1; timeout 30 wineserver -w >/dev/null 2>&1");
    LauncherSession::TearDown();
}

std::string WineSession::Wine64Loader()
{
    const std::string onPath = Capture("command -v wine64 2>/dev/null");
    if (!onPath.empty()) return onPath.substr(0, onPath.find('\n'));
    if (access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
    return "wine";
}

bool WineSession::PreparePrefix(std::string& error)
{
    const std::string prefix = TARNIS_E2E_WINEPREFIX;
    const std::string ready = prefix + "/.tarnis-e2e-ready";
    // One preparation at a time, should two runs of the suites meet. The Wine
    // tests that are shell scripts make the same prefix the same way, with the
    // same lock and marker (scripts/wine-prefix.sh): whichever test
    // starts first makes it; a change here is made there too.
    const int lock = open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        error = "cannot lock " + prefix + ".lock";
        if (lock >= 0) close(lock);
        return false;
    }
    // A prefix made before Wine had its 32-bit loader has no WoW64 half
    // (syswow64): made again, once, so that 32-bit programs run in it.
    std::error_code ec;
    if (fs::exists(ready) && access("/usr/lib/wine/wine", X_OK) == 0 &&
        !fs::exists(prefix + "/drive_c/windows/syswow64/kernel32.dll"))
        fs::remove_all(prefix, ec);
    bool ok = fs::exists(ready);
    if (!ok) {
        fs::create_directories(prefix, ec);
        const std::string log = prefix + ".log";
        ok = Shell("timeout 300 wineboot -i >'" + log + "' 2>&1 && timeout 120 wineserver -w") &&
             Shell("touch '" + ready + "'");
        if (!ok) error = "wineboot failed; see " + log;
    }
    close(lock);
    return ok;
}
