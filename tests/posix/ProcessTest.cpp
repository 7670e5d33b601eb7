#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Kernel.h"
#include "platform/internal/PlatformInternal.h"
#include "tests/posix/PosixTestFolder.h"

using namespace tarnis;

// The window layer's answer, played by the test.
static std::atomic<bool> gMessagesPending{false};
static bool TestMessagesPending() { return gMessagesPending; }

namespace {

// Writes its current folder and then every argument, $0 first, each ended by
// a NUL, to the file named by TARNIS_RECORD.
const char kRecorder[] =
    "#!/bin/sh\n"
    "{ pwd -P; printf '%s\\0' \"$0\" \"$@\"; } > \"$TARNIS_RECORD.tmp\" && mv \"$TARNIS_RECORD.tmp\" \"$TARNIS_RECORD\"\n";

struct Record {
    std::string folder;
    std::vector<std::string> argv;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        record = dir / "record";
        setenv("TARNIS_RECORD", record.c_str(), 1);
        gMessagesPending = false;
        SetMessagesPendingHook(&TestMessagesPending);
    }
    void TearDown() override
    {
        unsetenv("TARNIS_RECORD");
        unsetenv("WINE");
        SetMessagesPendingHook(nullptr);
        for (pid_t pid : started) kill(pid, SIGKILL);
    }

    // Waits the way the launcher does, in 10 ms slices, with a bound.
    static DWORD WaitForEnd(HANDLE process)
    {
        for (int slice = 0; slice < 2000; ++slice) {
            const DWORD result = MsgWaitForMultipleObjects(1, &process, false, 10, QS_ALLEVENTS);
            if (result != WAIT_TIMEOUT) return result;
        }
        return WAIT_TIMEOUT;
    }

    // Runs `program` to its end and returns what the recorder saw.
    Record Run(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
    {
        unlink(record.c_str());
        HANDLE process = StartProcess(program, args, folder, false);
        EXPECT_NE(process, nullptr) << program;
        if (!process) return {};
        EXPECT_EQ(WaitForEnd(process), WAIT_OBJECT_0);
        EXPECT_TRUE(CloseHandle(process));
        const std::string text = ReadFile(record);
        Record r;
        const size_t newline = text.find('\n');
        if (newline == std::string::npos) return r;
        r.folder = text.substr(0, newline);
        std::string rest = text.substr(newline + 1);
        size_t pos = 0;
        while (pos < rest.size()) {
            const size_t end = rest.find('\0', pos);
            r.argv.push_back(rest.substr(pos, end - pos));
            pos = end + 1;
        }
        return r;
    }

    // A program that runs until it is killed.
    HANDLE StartSleeper(bool detached)
    {
        const std::string script = dir / "sleeper.sh";
        if (!FileExists(script)) WriteFile(script, "#!/bin/sh\nexec sleep 600\n", 0755);
        HANDLE process = StartProcess(script, {}, dir.Path(), detached);
        if (process) started.push_back(static_cast<pid_t>(GetProcessId(process)));
        return process;
    }
    static bool FileExists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    TestFolder dir;
    std::string record;
    std::vector<pid_t> started;
};

TEST_F(ProcessTest, ArgumentsReachTheProgramExactlyWhateverTheyHold)
{
    const std::string folder = dir / "Game Folder 'q' \"dq\" $HOME;&|`touch pwned`";
    ASSERT_TRUE(MakeFolder(folder));
    const std::string program = folder + "/run $x (1).exe";
    ASSERT_TRUE(WriteFile(program, kRecorder, 0755));
    const std::vector<std::string> args = {"-firstrun", "two words", "", "$(touch pwned)", "'\"\\", "*", "line\nbreak"};

    const Record r = Run(program, args, folder);
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(r.argv, expected);
    EXPECT_EQ(r.folder, folder);
    EXPECT_FALSE(FileExists(folder + "/pwned"));
    EXPECT_FALSE(FileExists(dir / "pwned"));
}

TEST_F(ProcessTest, TheProgramRunsInTheFolderGivenInWindowsSpelling)
{
    ASSERT_TRUE(MakeFolder(dir / "Game"));
    ASSERT_TRUE(WriteFile(dir / "Game/tnconfig.exe", kRecorder, 0755));

    const Record r = Run(dir / "GAME\\TNCONFIG.EXE", {}, dir / "game\\");
    EXPECT_EQ(r.folder, dir / "Game");
    EXPECT_EQ(r.argv, std::vector<std::string>{dir / "Game/tnconfig.exe"});

    // No folder: the launcher's own.
    char own[4096];
    ASSERT_TRUE(getcwd(own, sizeof own));
    EXPECT_EQ(Run(dir / "Game/tnconfig.exe", {}, "").folder, own);
}

TEST_F(ProcessTest, AProgramThatCannotStartGivesNoHandle)
{
    ASSERT_TRUE(WriteFile(dir / "plain.exe", kRecorder, 0644));
    ASSERT_TRUE(WriteFile(dir / "nointerpreter.exe", "#!/nonexistent/sh\n", 0755));
    ASSERT_TRUE(WriteFile(dir / "garbage.exe", "\x7f" "ELF garbage", 0755));
    ASSERT_TRUE(WriteFile(dir / "good.exe", kRecorder, 0755));
    ASSERT_TRUE(MakeFolder(dir / "folder.exe"));
    struct Case {
        const char* what;
        std::string program, folder;
    };
    for (const Case& c : {
             Case{"missing program", dir / "tnupdate.exe", dir.Path()},
             Case{"not executable", dir / "plain.exe", dir.Path()},
             Case{"interpreter missing", dir / "nointerpreter.exe", dir.Path()},
             Case{"not a program", dir / "garbage.exe", dir.Path()},
             Case{"a folder", dir / "folder.exe", dir.Path()},
             Case{"missing folder", dir / "good.exe", dir / "missing"},
             Case{"no name", "", dir.Path()},
         }) {
        EXPECT_EQ(StartProcess(c.program, {"-launch"}, c.folder, false), nullptr) << c.what;
        EXPECT_EQ(StartProcess(c.program, {"-launch"}, c.folder, true), nullptr) << c.what;
    }
    EXPECT_FALSE(FileExists(record));
}

TEST_F(ProcessTest, AWindowsProgramIsHandedToTheRunnerNamedByWine)
{
    ASSERT_TRUE(MakeFolder(dir / "Game Folder"));
    const std::string game = dir / "Game Folder/tarnis.exe";
    ASSERT_TRUE(WriteFile(game, std::string("MZ\x90\0\3\0", 6), 0644));  // Windows programs need no execute bit
    ASSERT_TRUE(MakeFolder(dir / "bin"));
    const std::string runner = dir / "bin/fakewine";
    ASSERT_TRUE(WriteFile(runner, kRecorder, 0755));

    setenv("WINE", runner.c_str(), 1);
    Record r = Run(game, {"-launch", "a b"}, dir / "Game Folder");
    EXPECT_EQ(r.argv, (std::vector<std::string>{runner, game, "-launch", "a b"}));
    EXPECT_EQ(r.folder, dir / "Game Folder");

    // A bare name is looked up on PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir / "bin:" + path).c_str(), 1);
    setenv("WINE", "fakewine", 1);
    r = Run(game, {}, dir / "Game Folder");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.argv, (std::vector<std::string>{runner, game}));

    for (const std::string& missing : {dir / "bin/nowine", std::string("no-such-wine-runner")}) {
        setenv("WINE", missing.c_str(), 1);
        EXPECT_EQ(StartProcess(game, {}, dir / "Game Folder", false), nullptr) << missing;
    }
}

TEST_F(ProcessTest, TheWaitEndsWhenTheProgramEndsAndStaysSignalled)
{
    ASSERT_TRUE(WriteFile(dir / "quick.exe", "#!/bin/sh\nexit 3\n", 0755));
    HANDLE process = StartProcess(dir / "quick.exe", {}, dir.Path(), false);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForEnd(process), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &process, false, 0, QS_ALLEVENTS), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_FALSE(CloseHandle(process));
}

TEST_F(ProcessTest, ARunningProgramTimesOutUntilItEnds)
{
    HANDLE sleeper = StartSleeper(false);
    ASSERT_NE(sleeper, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, QS_ALLEVENTS), WAIT_TIMEOUT);

    ASSERT_TRUE(WriteFile(dir / "quick.exe", "#!/bin/sh\nexit 0\n", 0755));
    HANDLE quick = StartProcess(dir / "quick.exe", {}, dir.Path(), false);
    ASSERT_NE(quick, nullptr);
    const HANDLE both[] = {sleeper, quick};
    DWORD result = WAIT_TIMEOUT;
    for (int slice = 0; slice < 2000 && result == WAIT_TIMEOUT; ++slice)
        result = MsgWaitForMultipleObjects(2, both, false, 10, QS_ALLEVENTS);
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, true, 10, QS_ALLEVENTS), WAIT_TIMEOUT);  // not all have ended

    ASSERT_EQ(kill(static_cast<pid_t>(GetProcessId(sleeper)), SIGTERM), 0);
    EXPECT_EQ(WaitForEnd(sleeper), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, true, 10, QS_ALLEVENTS), WAIT_OBJECT_0);
    CloseHandle(sleeper);
    CloseHandle(quick);
}

TEST_F(ProcessTest, PendingMessagesEndTheWaitButAnEndedProgramComesFirst)
{
    HANDLE sleeper = StartSleeper(false);
    ASSERT_NE(sleeper, nullptr);
    gMessagesPending = true;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLEVENTS), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, 0), WAIT_TIMEOUT);  // not asked for messages

    ASSERT_EQ(kill(static_cast<pid_t>(GetProcessId(sleeper)), SIGKILL), 0);
    gMessagesPending = false;
    EXPECT_EQ(WaitForEnd(sleeper), WAIT_OBJECT_0);
    gMessagesPending = true;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, QS_ALLEVENTS), WAIT_OBJECT_0);
    CloseHandle(sleeper);
}

TEST_F(ProcessTest, WaitsOnWhatIsNoProcessFail)
{
    HANDLE mutex = nullptr;
    int notAHandle = 0;
    HANDLE bogus = &notAHandle;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &mutex, false, 10, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, false, 10, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, false, 10, QS_ALLEVENTS), WAIT_FAILED);
    std::vector<HANDLE> many(65, bogus);
    EXPECT_EQ(MsgWaitForMultipleObjects(65, many.data(), false, 10, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLEVENTS), WAIT_TIMEOUT);
    EXPECT_EQ(GetProcessId(nullptr), 0u);
    EXPECT_EQ(GetProcessId(bogus), 0u);
}

// The session of a process, from the sixth field of /proc/<pid>/stat.
pid_t SessionOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command name may hold blanks
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = -1;
    fields >> state >> parent >> group >> session;
    return session;
}

TEST_F(ProcessTest, AProgramNotWaitedForRunsInItsOwnSessionAndOutlivesItsHandle)
{
    HANDLE detached = StartSleeper(true);
    HANDLE attached = StartSleeper(false);
    ASSERT_NE(detached, nullptr);
    ASSERT_NE(attached, nullptr);
    const pid_t pid = static_cast<pid_t>(GetProcessId(detached));
    EXPECT_EQ(SessionOf(pid), pid);
    EXPECT_EQ(SessionOf(static_cast<pid_t>(GetProcessId(attached))), getsid(0));

    // Closing the handle forgets the program; it goes on running ...
    EXPECT_TRUE(CloseHandle(detached));
    EXPECT_EQ(kill(pid, 0), 0);
    // ... and once it ends it is reaped, leaving no zombie behind.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] {
        MsgWaitForMultipleObjects(0, nullptr, false, 0, 0);
        return kill(pid, 0) != 0 && errno == ESRCH;
    }));
    CloseHandle(attached);
}

}  // namespace
