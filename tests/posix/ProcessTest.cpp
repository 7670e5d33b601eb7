#include <gtest/gtest.h>
#include <fcntl.h>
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
#include "platform/posix/CommandLine.h"
#include "platform/posix/SessionBus.h"
#include "tests/posix/PosixTestFolder.h"

using namespace tarnis;

// The window layer's answer, played by the test.
static std::atomic<bool> gMessagesPending{false};
// The hook is a plain function pointer and carries no state, so the answer has to come from a
// global.
static bool TestMessagesPending() { return gMessagesPending; }

namespace {

// Writes its current folder and then every argument, $0 first, each ended by
// a NUL, to the file named by TARNIS_RECORD.
const char kRecorder[] =
    "#!/bin/sh\n"
    "{ pwd -P; printf '%s\\0' \"$0\" \"$@\"; } > \"$TARNIS_RECORD.tmp\" && mv \"$TARNIS_RECORD.tmp\" \"$TARNIS_RECORD\"\n";

// A program path as the first word of a command line.
std::string Quoted(const std::string& path)
{
    // Nothing is escaped: a program name runs to its closing quote with backslashes as they stand,
    // so a path holding a double quote would be cut there.
    return "\"" + path + "\"";
}

// Both fields stay empty when the program did not start or left no complete record.
struct Record {
    std::string folder;
    std::vector<std::string> argv;
};

// Members are destroyed after TearDown, so sleepers still running are killed before `dir` removes
// the folder they run in.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no script is written relative to an empty
        // path.
        ASSERT_FALSE(dir.Path().empty());
        record = dir / "record";
        // Children get the variable through the environment they inherit, so it must be set before
        // a program is started.
        setenv("TARNIS_RECORD", record.c_str(), 1);
        gMessagesPending = false;
        SetMessagesPendingHook(&TestMessagesPending);
    }
    void TearDown() override
    {
        unsetenv("TARNIS_RECORD");
        // Only the runner test sets WINE; clearing it here also covers a test that an ASSERT ended
        // early.
        unsetenv("WINE");
        SetMessagesPendingHook(nullptr);
        // A sleeper would otherwise run for up to 600 seconds after a test that left early or only
        // closed its handle.
        for (pid_t pid : started) kill(pid, SIGKILL);
    }

    // Waits the way the launcher does, in 10 ms slices, with a bound.
    static DWORD WaitForEnd(HANDLE process)
    {
        // 2000 slices of 10 ms bound the wait at about 20 seconds. Any result but a timeout ends
        // it, so WAIT_FAILED and pending messages also reach the caller and fail a comparison with
        // WAIT_OBJECT_0.
        for (int slice = 0; slice < 2000; ++slice) {
            const DWORD result = MsgWaitForMultipleObjects(1, &process, false, 10, QS_ALLEVENTS);
            if (result != WAIT_TIMEOUT) return result;
        }
        return WAIT_TIMEOUT;
    }

    // Runs `commandLine` to its end and returns what the recorder saw.
    Record Run(const std::string& commandLine, const std::string& folder)
    {
        // Without this, a program that records nothing would seem to have succeeded with the
        // record of an earlier run.
        unlink(record.c_str());
        HANDLE process = StartProcess(commandLine, folder, false);
        EXPECT_NE(process, nullptr) << commandLine;
        // ASSERT macros need a function returning void, so the failure is noted by EXPECT and the
        // early return is written out.
        if (!process) return {};
        EXPECT_EQ(WaitForEnd(process), WAIT_OBJECT_0);
        EXPECT_TRUE(CloseHandle(process));
        const std::string text = ReadFile(record);
        Record r;
        // `pwd` ends its output with the first line break; later ones belong to arguments and stay
        // in them.
        const size_t newline = text.find('\n');
        if (newline == std::string::npos) return r;
        r.folder = text.substr(0, newline);
        std::string rest = text.substr(newline + 1);
        size_t pos = 0;
        // Each argument ends at its own NUL, which keeps empty ones: "/p\0\0-a\0" gives "/p", ""
        // and "-a". The recorder renames its finished file into place, so no half-written list is
        // read here.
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
        // `exec` lets sleep take over the shell's pid, so a signal to GetProcessId reaches the
        // sleep itself. The script is written once per test, as a second write would truncate it
        // while the first shell may still be reading it.
        if (!FileExists(script)) WriteFile(script, "#!/bin/sh\nexec sleep 600\n", 0755);
        HANDLE process = StartProcess(Quoted(script), dir.Path(), detached);
        if (process) started.push_back(static_cast<pid_t>(GetProcessId(process)));
        return process;
    }
    // stat follows links, so a link whose target is missing counts as no file.
    static bool FileExists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    TestFolder dir;
    std::string record;
    std::vector<pid_t> started;
};

TEST(CommandLineSplitTest, WordsAreWhatAWindowsProgramMakesOfItsCommandLine)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V words;
    };
    // Tracing p """a""": the first quote opens a run, the next two give a literal quote and end
    // it, and the a stands outside. The last three do the same, so the word is "a" with its
    // quotes.
    for (const Case& c : {
             // The program name: to the closing quote, backslashes as they stand.
             Case{"\"C:\\Games\\tarnis.exe\"", V{"C:\\Games\\tarnis.exe"}},
             Case{"\"C:\\My Games\\Tarnis\\tnconfig.exe\" -firstrun", V{"C:\\My Games\\Tarnis\\tnconfig.exe", "-firstrun"}},
             Case{"\"C:\\Games\\\\\" -launch", V{"C:\\Games\\\\", "-launch"}},
             Case{"\"/home/a b/game/\\tnupdate.exe\" -launch", V{"/home/a b/game/\\tnupdate.exe", "-launch"}},
             Case{"C:\\Games\\tarnis.exe a", V{"C:\\Games\\tarnis.exe", "a"}},
             Case{"\"a b\"c d", V{"a b", "c", "d"}},
             Case{"\"unclosed name", V{"unclosed name"}},
             Case{"\"\" x", V{"", "x"}},
             Case{"", V{}},
             Case{" \t ", V{}},
             // Blanks and tabs separate; several count as one; trailing ones open nothing.
             Case{"p  -a \t-b\t", V{"p", "-a", "-b"}},
             // Quotes group and vanish, also inside a word.
             Case{"p \"two words\" x\"y z\"w \"\"", V{"p", "two words", "xy zw", ""}},
             Case{"p \"open to the end", V{"p", "open to the end"}},
             // Backslashes before a quote: 2n give n and the quote groups, 2n+1 give n and a quote.
             Case{"p a\\\"b", V{"p", "a\"b"}},
             Case{"p a\\\\\"b c\"", V{"p", "a\\b c"}},
             Case{"p a\\\\\\\"b", V{"p", "a\\\"b"}},
             Case{"p \"C:\\Game Folder\\\\\"", V{"p", "C:\\Game Folder\\"}},
             // Backslashes elsewhere are plain.
             Case{"p C:\\a\\\\b\\ \\\\", V{"p", "C:\\a\\\\b\\", "\\\\"}},
             // A doubled quote inside a quoted run is a literal quote and ends the run.
             Case{"p \"a\"\"b c\"", V{"p", "a\"b", "c"}},
             Case{"p \"a\"\"\"b c\"", V{"p", "a\"b c"}},
             Case{"p a\"\"b", V{"p", "ab"}},
             Case{"p \"\"\"a\"\"\"", V{"p", "\"a\""}},
             // No shell: nothing else means anything.
             Case{"p $(x) 'y z' `w` ;&|*", V{"p", "$(x)", "'y", "z'", "`w`", ";&|*"}},
         }) {
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
    }
}

// Without a session bus the launcher names one that connects nowhere, so no
// library of its own starts a bus daemon for it; its programs get the
// player's environment: no bus named, as before, and a bus the player names
// as it is. (First of the fixture's tests: it needs the process to run one
// thread.)
TEST_F(ProcessTest, TheBusHeldOffForTheLauncherIsNotHandedToItsPrograms)
{
    const char* busBefore = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string bus = busBefore ? busBefore : "";
    const char* runtimeBefore = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = runtimeBefore ? runtimeBefore : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);  // no per-user bus there
    const std::string program = dir / "bus.sh";
    ASSERT_TRUE(WriteFile(program,
                          "#!/bin/sh\n{ echo \"${DBUS_SESSION_BUS_ADDRESS-none}\"; } > \"$TARNIS_RECORD.tmp\" && "
                          "mv \"$TARNIS_RECORD.tmp\" \"$TARNIS_RECORD\"\n",
                          0755));
    HoldOffSessionBusAutolaunch();
    const char* held = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_STREQ(held ? held : "", "disabled:");
    EXPECT_EQ(Run(Quoted(program), dir.Path()).folder, "none");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
    EXPECT_EQ(Run(Quoted(program), dir.Path()).folder, "unix:path=/run/user/1000/bus");
    if (busBefore)
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (runtimeBefore)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ProcessTest, TheProgramGetsTheArgumentsOfItsCommandLine)
{
    // A folder with blanks and shell characters (no Windows path holds a
    // double quote, so a command line cannot name one).
    const std::string folder = dir / "Game Folder 'q' $HOME;&|`touch pwned`";
    ASSERT_TRUE(MakeFolder(folder));
    const std::string program = folder + "/run $x (1).exe";
    ASSERT_TRUE(WriteFile(program, kRecorder, 0755));

    // The tab inside $(touch pwned) separates words like a blank, so it arrives as two arguments.
    // Two backslashes before "c d" give one backslash and an opening quote, hence \c d.
    const Record r = Run(Quoted(program) + " -firstrun \"two words\" \"\" $(touch\tpwned) a\\\"b \\\\\"c d\" *", folder);
    EXPECT_EQ(r.argv, (std::vector<std::string>{program, "-firstrun", "two words", "", "$(touch", "pwned)", "a\"b",
                                                "\\c d", "*"}));
    EXPECT_EQ(r.folder, folder);
    // Had a shell seen the line, touch would have left its file in the program's folder or in the
    // scratch folder, so both are checked.
    EXPECT_FALSE(FileExists(folder + "/pwned"));
    EXPECT_FALSE(FileExists(dir / "pwned"));
}

TEST_F(ProcessTest, AStartedProgramInheritsNoDescriptorButTheStandardThree)
{
    // Descriptors a library may leave open across exec, low and high.
    const std::string leaked = dir / "leaked-font.ttf";
    ASSERT_TRUE(WriteFile(leaked, "font"));
    // Opened without O_CLOEXEC, so the descriptor would survive exec unless the start closes it;
    // the copy made by dup2 lacks that flag too.
    const int low = open(leaked.c_str(), O_RDONLY);
    ASSERT_GE(low, 0);
    const int high = dup2(low, 200);
    ASSERT_EQ(high, 200);

    // `exec` makes /proc/self mean ls with the descriptors it was given. The redirection takes
    // number 1 and adds none above 2.
    ASSERT_TRUE(WriteFile(dir / "fds.sh", "#!/bin/sh\nexec ls -l /proc/self/fd > \"$TARNIS_RECORD\"\n", 0755));
    unlink(record.c_str());
    HANDLE child = StartProcess(Quoted(dir / "fds.sh"), dir.Path(), false);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitForEnd(child), WAIT_OBJECT_0);
    CloseHandle(child);
    // The descriptors stay open until the child has ended, so they were there to be inherited when
    // it started.
    close(low);
    close(high);

    // "lr-x------ 1 u g 64 <date> 3 -> /proc/<pid>/fd": only the listing's own folder may be above 2.
    const std::string listing = ReadFile(record);
    std::istringstream lines(listing);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        ++entries;
        // `arrow` is the blank before "->", so the search starts one before it and finds the blank
        // in front of the number. From "00:00 3 -> /proc/7/fd" this cuts "3"; the target begins at
        // arrow + 4.
        const size_t blank = line.rfind(' ', arrow - 1);
        const int fd = std::atoi(line.substr(blank + 1, arrow - blank - 1).c_str());
        if (fd > 2) {
            EXPECT_EQ(line.compare(arrow + 4, 6, "/proc/"), 0) << listing;
        }
    }
    // An empty or unreadable listing would pass the loop without a check, so the three standard
    // descriptors must appear.
    EXPECT_GE(entries, 3) << listing;
    EXPECT_EQ(listing.find("leaked-font"), std::string::npos) << listing;
}

TEST_F(ProcessTest, TheProgramRunsInTheFolderGivenInWindowsSpelling)
{
    ASSERT_TRUE(MakeFolder(dir / "Game"));
    ASSERT_TRUE(WriteFile(dir / "Game/tnconfig.exe", kRecorder, 0755));

    // Letter case and separators differ from the disk in both paths. The recorded $0 shows the
    // spelling found there, not the one asked for.
    const Record r = Run(Quoted(dir / "GAME\\TNCONFIG.EXE"), dir / "game\\");
    EXPECT_EQ(r.folder, dir / "Game");
    EXPECT_EQ(r.argv, std::vector<std::string>{dir / "Game/tnconfig.exe"});

    // No folder: the launcher's own.
    char own[4096];
    // getcwd gives a path without links, as `pwd -P` does in the recorder, so the two can be
    // compared as text.
    ASSERT_TRUE(getcwd(own, sizeof own));
    EXPECT_EQ(Run(Quoted(dir / "Game/tnconfig.exe"), "").folder, own);
    // The launcher's own folder ends with "/", and the backslash follows it.
    EXPECT_EQ(Run(Quoted(dir / "Game/\\tnconfig.exe"), "").argv, std::vector<std::string>{dir / "Game//tnconfig.exe"});
}

TEST_F(ProcessTest, AProgramThatCannotStartGivesNoHandle)
{
    ASSERT_TRUE(WriteFile(dir / "plain.exe", kRecorder, 0644));
    ASSERT_TRUE(WriteFile(dir / "nointerpreter.exe", "#!/nonexistent/sh\n", 0755));
    // The literal is split because a hex escape takes every hex digit that follows: "\x7fELF"
    // would read the E as part of the number.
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
        // The failure has to show as a null handle from StartProcess itself, not as a child that
        // ends early, for attached and detached starts alike.
        EXPECT_EQ(StartProcess(Quoted(c.program) + " -launch", c.folder, false), nullptr) << c.what;
        EXPECT_EQ(StartProcess(Quoted(c.program) + " -launch", c.folder, true), nullptr) << c.what;
    }
    // good.exe would leave a record if it were started in some other folder in place of the
    // missing one.
    EXPECT_FALSE(FileExists(record));
}

TEST_F(ProcessTest, AWindowsProgramIsHandedToTheRunnerNamedByWine)
{
    ASSERT_TRUE(MakeFolder(dir / "Game Folder"));
    const std::string game = dir / "Game Folder/tarnis.exe";
    // The explicit length keeps the zero bytes; without it the string would end after three of its
    // six bytes.
    ASSERT_TRUE(WriteFile(game, std::string("MZ\x90\0\3\0", 6), 0644));  // Windows programs need no execute bit
    ASSERT_TRUE(MakeFolder(dir / "bin"));
    const std::string runner = dir / "bin/fakewine";
    ASSERT_TRUE(WriteFile(runner, kRecorder, 0755));

    // The runner is the recorder, so the record shows what the runner received: its own path, the
    // game's path, then the split arguments.
    setenv("WINE", runner.c_str(), 1);
    Record r = Run(Quoted(game) + " -launch \"a b\" c\\\"d", dir / "Game Folder");
    EXPECT_EQ(r.argv, (std::vector<std::string>{runner, game, "-launch", "a b", "c\"d"}));
    EXPECT_EQ(r.folder, dir / "Game Folder");

    // A bare name is looked up on PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder is put in front and the old PATH kept, because the recorder itself needs to find
    // mv.
    setenv("PATH", (dir / "bin:" + path).c_str(), 1);
    setenv("WINE", "fakewine", 1);
    r = Run(Quoted(game), dir / "Game Folder");
    // Restored before the check, so that the missing bare name below is searched for on the
    // ordinary PATH.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.argv, (std::vector<std::string>{runner, game}));

    for (const std::string& missing : {dir / "bin/nowine", std::string("no-such-wine-runner")}) {
        setenv("WINE", missing.c_str(), 1);
        EXPECT_EQ(StartProcess(Quoted(game), dir / "Game Folder", false), nullptr) << missing;
    }
}

TEST_F(ProcessTest, ARunnerInTheGameFolderOrTheCurrentFolderNeverRunsWhateverPathSays)
{
    ASSERT_TRUE(MakeFolder(dir / "Game Folder") && MakeFolder(dir / "here") && MakeFolder(dir / "bin"));
    const std::string game = dir / "Game Folder/tarnis.exe";
    ASSERT_TRUE(WriteFile(game, std::string("MZ\x90\0\3\0", 6), 0644));
    // Planted where an empty or relative element of PATH would find them.
    const std::string planted = "#!/bin/sh\ntouch \"$TARNIS_RECORD.planted\"\n";
    ASSERT_TRUE(WriteFile(dir / "Game Folder/wine", planted, 0755));
    ASSERT_TRUE(WriteFile(dir / "here/wine", planted, 0755));
    ASSERT_TRUE(WriteFile(dir / "bin/wine", kRecorder, 0755));
    char started[4096];
    ASSERT_NE(getcwd(started, sizeof started), nullptr);
    ASSERT_EQ(chdir((dir / "here").c_str()), 0);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    unsetenv("WINE");
    for (const std::string& searched : {":" + dir / "bin", ".:" + dir / "bin", "Game Folder::" + dir / "bin:"}) {
        // (The recorder needs the system's tools after ours.)
        setenv("PATH", (searched + ":/usr/bin:/bin").c_str(), 1);
        const Record r = Run(Quoted(game), dir / "Game Folder");
        EXPECT_EQ(r.argv, (std::vector<std::string>{dir / "bin/wine", game})) << searched;
    }
    // A relative WINE is the player's: read from where the launcher was started.
    setenv("PATH", path.c_str(), 1);
    setenv("WINE", "../bin/wine", 1);
    const Record r = Run(Quoted(game), dir / "Game Folder");
    EXPECT_EQ(r.argv, (std::vector<std::string>{dir / "here/../bin/wine", game}));
    ASSERT_EQ(chdir(started), 0);
    EXPECT_FALSE(FileExists(record + ".planted"));
}

TEST_F(ProcessTest, TheWaitEndsWhenTheProgramEndsAndStaysSignalled)
{
    // The nonzero exit code shows that a wait reports the end of a program, not its success.
    ASSERT_TRUE(WriteFile(dir / "quick.exe", "#!/bin/sh\nexit 3\n", 0755));
    HANDLE process = StartProcess(Quoted(dir / "quick.exe"), dir.Path(), false);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForEnd(process), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &process, false, 0, QS_ALLEVENTS), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(process));
    // The first close gave the handle up, so a second one must be refused.
    EXPECT_FALSE(CloseHandle(process));
}

TEST_F(ProcessTest, ARunningProgramTimesOutUntilItEnds)
{
    HANDLE sleeper = StartSleeper(false);
    ASSERT_NE(sleeper, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, QS_ALLEVENTS), WAIT_TIMEOUT);

    ASSERT_TRUE(WriteFile(dir / "quick.exe", "#!/bin/sh\nexit 0\n", 0755));
    HANDLE quick = StartProcess(Quoted(dir / "quick.exe"), dir.Path(), false);
    ASSERT_NE(quick, nullptr);
    const HANDLE both[] = {sleeper, quick};
    DWORD result = WAIT_TIMEOUT;
    // The sleeper comes first in the array and is still running, so only quick can end this loop,
    // and its index 1 gives WAIT_OBJECT_0 + 1.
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
    // Messages are reported as the index after the last handle: 1 with one handle, and 0 with none
    // in the next call.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLEVENTS), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, 0), WAIT_TIMEOUT);  // not asked for messages

    ASSERT_EQ(kill(static_cast<pid_t>(GetProcessId(sleeper)), SIGKILL), 0);
    // With the flag still set, WaitForEnd could return for messages before the killed program is
    // seen to end.
    gMessagesPending = false;
    EXPECT_EQ(WaitForEnd(sleeper), WAIT_OBJECT_0);
    gMessagesPending = true;
    // Both reasons hold now; the result must be the program's index 0, not the 1 that stands for
    // messages.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &sleeper, false, 10, QS_ALLEVENTS), WAIT_OBJECT_0);
    CloseHandle(sleeper);
}

TEST_F(ProcessTest, WaitsOnWhatIsNoProcessFail)
{
    HANDLE mutex = nullptr;
    int notAHandle = 0;
    // A valid address that StartProcess never returned, so it must be told apart from a process
    // handle and not just from null.
    HANDLE bogus = &notAHandle;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &mutex, false, 10, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, false, 10, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, false, 10, QS_ALLEVENTS), WAIT_FAILED);
    // One more than the 64 handles that Windows allows in one wait.
    std::vector<HANDLE> many(65, bogus);
    EXPECT_EQ(MsgWaitForMultipleObjects(65, many.data(), false, 10, QS_ALLEVENTS), WAIT_FAILED);
    // No handles at all is not an error: with no messages pending, the call simply runs out its
    // time.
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
    // The text is empty when the process is gone, and -1 matches no real session.
    if (close == std::string::npos) return -1;
    // Skips the bracket and the blank after it: "812 (sleep) S 1 812 812" leaves "S 1 812 812",
    // read as state, parent, group and session.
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
    // A session's id is the pid of the process that created it, so equality means the program
    // leads its own.
    EXPECT_EQ(SessionOf(pid), pid);
    EXPECT_EQ(SessionOf(static_cast<pid_t>(GetProcessId(attached))), getsid(0));

    // Closing the handle forgets the program; it goes on running ...
    EXPECT_TRUE(CloseHandle(detached));
    // Signal 0 delivers nothing and only tests whether the pid exists.
    EXPECT_EQ(kill(pid, 0), 0);
    // ... and once it ends it is reaped, leaving no zombie behind.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // A zombie still answers signal 0, so ESRCH proves that the program was reaped and not merely
    // ended. Each round makes an empty wait that returns at once before it asks again, and WaitFor
    // gives up after 20 seconds.
    EXPECT_TRUE(WaitFor([&] {
        MsgWaitForMultipleObjects(0, nullptr, false, 0, 0);
        return kill(pid, 0) != 0 && errno == ESRCH;
    }));
    // The attached sleeper is still running here; TearDown kills it by the pid kept in `started`.
    CloseHandle(attached);
}

}  // namespace
