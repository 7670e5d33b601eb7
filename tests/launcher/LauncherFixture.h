#pragma once
// The launcher in a game folder of its own: a temporary root holding the game
// folder, the registry store, the lock folder, the Windows runner recorder and
// the recorders' log. The launcher runs headless in this process; message
// boxes are recorded instead of shown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "tests/support/GameFolder.h"

using namespace tarnis;

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays out a complete standard game in root/<name> and makes it the
    // launcher's folder (program path and current folder).
    void PrepareGame(const std::string& name);

    // The start sequence of the program up to the message loop; when start-up
    // succeeded the window is shown, as the loop would.
    void Start();
    // Runs the application's messages until `done` or the bound.
    bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs = 5000);

    // The registry value "Path" of the install key, or "<none>".
    std::string RegisteredPath();
    // What another process gets when it tries the mutex now.
    static std::string ProbeMutex();

    static std::string NotInstalledMessage();

    std::string root_;
    std::unique_ptr<GameFolder> game_;
    std::unique_ptr<TApplication> app_;
    std::vector<std::string> messages_;
    std::vector<std::string> captions_;
    std::vector<bool> visibleAtMessage_;  // the launcher window was on screen

private:
    std::string startFolder_;
};

// Another process holding the mutex ("hold") or leaving it abandoned
// ("abandon") while the object lives.
class MutexHolder {
public:
    explicit MutexHolder(const std::string& mode);
    ~MutexHolder();
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;
    // What the holder got when it tried the mutex.
    const std::string& Result() const { return result_; }

private:
    int pid_ = -1;
    int input_ = -1;
    std::string result_;
};

// The default error summary that every error message ends with.
inline const std::string kSummary = "\n\nPlease restore the installation or reinstall the game.";
