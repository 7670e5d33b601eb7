#pragma once
// An end-to-end session with Wine: the session of LauncherSession, plus the
// run's Wine prefix (made once, inside the build tree, and shared by the
// tests through Wine, which therefore take turns) and "wine" on the PATH.
// At the end every Wine program of the prefix and its server are ended.
#include <string>

#include "tests/e2e/LauncherSession.h"

class WineSession : public LauncherSession {
public:
    // Wine's 64-bit loader, for 64-bit programs: "wine" starts the 32-bit
    // loader whenever wine32 is installed, while wine64 runs 64-bit programs
    // either way (Debian keeps it in /usr/lib/wine, off the PATH).
    static std::string Wine64Loader();

protected:
    void SetUp() override;
    void TearDown() override;

private:
    static bool PreparePrefix(std::string& error);

    bool wineStarted_ = false;
};
