/*
 * Checks that a named mutex kept as files in a lock folder behaves between handles and between
 * processes. The fixture points TARNIS_LOCK_DIR into a scratch folder, and forked children inherit
 * that setting, so parent and children compete for one mutex called "tarnis". Children send their
 * wait result back through a pipe, and the parent reads it before acting, which fixes the order of
 * events without sleeps. Later tests hand CreateMutexA unfit folders, planted links and odd names,
 * and expect no mutex or one confined to the folder.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Kernel.h"
#include "tests/posix/PosixTestFolder.h"

using namespace tarnis;

namespace {

class MutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body. Without the check an empty path
        // would turn lockDir into "/locks", outside any scratch folder.
        ASSERT_FALSE(dir.Path().empty());
        // The folder is only named, not made: CreateMutexA has to create it, and the first test
        // checks the mode it gets.
        lockDir = dir / "locks";
        setenv("TARNIS_LOCK_DIR", lockDir.c_str(), 1);
    }
    // Runs after a failed assertion too, so tests that point the variable at folders of their own
    // need no cleanup.
    void TearDown() override { unsetenv("TARNIS_LOCK_DIR"); }

    // ReadFile reports no error, so a missing lock file reads as "" and fails the comparison with
    // the expected text.
    std::string Record() const { return ReadFile(lockDir + "/tarnis.lock"); }

    // A child process that takes "tarnis", reports the result of its wait
    // through a pipe, and then either releases it and exits when told to, or
    // exits at once without releasing it.
    struct Child {
        // Stays -1 when a pipe could not be made, and fork also returns -1 on failure, so one
        // check for pid > 0 covers both.
        pid_t pid = -1;
        int report = -1;  // child → test: its wait result
        int command = -1; // test → child: "go on"
    };
    // The child leaves through _exit on every path, so the copied test never runs on into the
    // fixture's destructor, which would delete the folder the parent is still using.
    Child StartHolder(bool releaseBeforeExit)
    {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            // Each side drops the pipe ends it doesn't use. Otherwise a read could wait for ever
            // on a write end held by the reader itself, instead of seeing end of file when the
            // other process is gone.
            close(up[0]);
            close(down[1]);
            HANDLE mutex = CreateMutexA("tarnis");
            // WAIT_FAILED also reports that no handle was given, so the parent has a single value
            // to check.
            const DWORD result = mutex ? WaitForSingleObject(mutex, 0) : WAIT_FAILED;
            if (write(up[1], &result, sizeof result) != sizeof result) _exit(2);
            if (!releaseBeforeExit) _exit(0);  // ends holding it
            char go;
            // Holds the mutex until Finish writes its byte. If the parent goes away first, read
            // returns 0 and the exit code 3 marks the failure.
            if (read(down[0], &go, 1) != 1) _exit(3);
            ReleaseMutex(mutex);
            CloseHandle(mutex);
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        // A holder that ends at once is never told to go on: writing to it
        // after its end would raise SIGPIPE here.
        if (!releaseBeforeExit) {
            close(down[1]);
            return {pid, up[0], -1};
        }
        return {pid, up[0], down[1]};
    }
    // Blocks until the child has tried its wait, so after WAIT_OBJECT_0 the child is known to own
    // the mutex. Call it once per child and before Finish: a second read would block while a
    // holder waits for its command. 0xDEAD means that no complete result arrived.
    static DWORD ChildResult(const Child& child)
    {
        DWORD result = 0xDEAD;
        if (read(child.report, &result, sizeof result) != sizeof result) return 0xDEAD;
        return result;
    }
    // The command has to go out before waitpid, or parent and child would wait for each other.
    // Once waitpid returns, the child's descriptors are closed, so callers can test the mutex with
    // a zero timeout.
    static bool Finish(Child& child)
    {
        if (child.command >= 0 && write(child.command, "g", 1) != 1) return false;
        int status = 0;
        const bool ended = waitpid(child.pid, &status, 0) == child.pid;
        close(child.report);
        if (child.command >= 0) close(child.command);
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Another process takes the mutex and ends without releasing it.
    void OwnerEndsHoldingIt()
    {
        Child child = StartHolder(false);
        ASSERT_GT(child.pid, 0);
        ASSERT_EQ(ChildResult(child), WAIT_OBJECT_0);
        ASSERT_TRUE(Finish(child));
        // Nothing rewrote the record when the child ended, so it still names the dead process: pid
        // 4321 leaves "held 4321" and a newline.
        EXPECT_EQ(Record(), "held " + std::to_string(child.pid) + "\n");
    }

    TestFolder dir;
    std::string lockDir;
};

TEST_F(MutexTest, OwnedUntilReleasedThenFreeForTheNextHandle)
{
    HANDLE first = CreateMutexA("tarnis");
    HANDLE second = CreateMutexA("tarnis");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Record(), "held " + std::to_string(getpid()) + "\n");
    // Ownership belongs to the handle: the second one times out although the same thread owns the
    // mutex through the first. On Windows the thread would be the owner and this wait would
    // succeed.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_EQ(Record(), "released\n");
    EXPECT_FALSE(ReleaseMutex(first));  // no longer owned
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(second));

    // Taken again by the same handle after its release.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));

    struct stat st;
    // lstat looks at the entry itself, so a link in its place would not pass with its target's
    // mode. The mask 0777 strips the file type bits.
    ASSERT_EQ(lstat((lockDir + "/tarnis.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(lockDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Two waits raise the count to 2. The first release leaves 1, so the other handle still times out;
// the second brings it to 0 and frees the mutex.
TEST_F(MutexTest, AnOwnerMayTakeItAgainAndMustReleaseAsOften)
{
    HANDLE owner = CreateMutexA("tarnis");
    HANDLE other = CreateMutexA("tarnis");
    ASSERT_EQ(WaitForSingleObject(owner, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(owner, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(owner));
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(owner));
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    CloseHandle(owner);
    CloseHandle(other);
}

TEST_F(MutexTest, HeldByAnotherProcessTimesOutUntilThatOneReleasesIt)
{
    Child child = StartHolder(true);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(ChildResult(child), WAIT_OBJECT_0);

    HANDLE mutex = CreateMutexA("tarnis");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    // A nonzero timeout has to run out as well, since the child releases nothing before Finish.
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);

    ASSERT_TRUE(Finish(child));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// The keeper never waits for the mutex; its open handle alone makes the difference to the next
// test, where the same kind of owner's end leaves no trace.
TEST_F(MutexTest, AnOwnerThatEndedWithoutReleasingLeavesItAbandonedOnce)
{
    // This handle keeps the mutex alive while its owner ends.
    HANDLE keeper = CreateMutexA("tarnis");
    ASSERT_NE(keeper, nullptr);
    // An ASSERT inside a helper returns only from the helper, so this wrapper is needed to stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(OwnerEndsHoldingIt());

    HANDLE mutex = CreateMutexA("tarnis");
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    CloseHandle(mutex);  // what the launcher does with an abandoned mutex

    mutex = CreateMutexA("tarnis");
    // The handle that was told WAIT_ABANDONED was closed without a release, yet the mutex is not
    // reported abandoned a second time.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(keeper);
}

TEST_F(MutexTest, AnOwnerThatEndedWithTheOnlyHandleLeavesANewMutex)
{
    // A launcher that ends normally keeps the mutex to its end: with no
    // other handle open the mutex ends with it, and the next one owns a new one.
    ASSERT_NO_FATAL_FAILURE(OwnerEndsHoldingIt());

    HANDLE mutex = CreateMutexA("tarnis");
    // The record still says "held" with the dead child's pid, so that text alone must not lead to
    // WAIT_ABANDONED. Taking the mutex then replaces it with this process's pid.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Record(), "held " + std::to_string(getpid()) + "\n");
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_F(MutexTest, AHandleClosedWhileOwnedCountsAsAbandonedWhileAnotherHandleLives)
{
    HANDLE keeper = CreateMutexA("tarnis");
    HANDLE mutex = CreateMutexA("tarnis");
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));

    mutex = CreateMutexA("tarnis");
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));  // the caller owned it
    CloseHandle(mutex);
    mutex = CreateMutexA("tarnis");
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    CloseHandle(mutex);

    // Closed while owned with no other handle: the mutex is gone with it.
    CloseHandle(keeper);
    // The last close left the mutex owned while the keeper lived, which would count as abandoned.
    // Closing the keeper, the last handle, drops that state, so the next wait gives WAIT_OBJECT_0.
    mutex = CreateMutexA("tarnis");
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    CloseHandle(mutex);
    mutex = CreateMutexA("tarnis");
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

// Launchers started together: each opens its handle and tries once, as the
// launcher does. Whatever the last owner did, exactly one of them owns the
// mutex when no owner lives, none while one does, and none sees it abandoned
// when no handle outlived the one that ended holding it.
TEST_F(MutexTest, NewcomersStartedTogetherLeaveExactlyOneOwner)
{
    // OwnerKilled stands for an owner that exits without releasing; no signal is sent.
    enum class Before { Released, OwnerKilled, OwnerAlive };
    struct Case {
        const char* what;
        Before before;
        int newcomers;
    };
    const Case cases[] = {
        {"released, two", Before::Released, 2},        {"released, three", Before::Released, 3},
        {"owner killed, two", Before::OwnerKilled, 2}, {"owner killed, three", Before::OwnerKilled, 3},
        {"owner alive, two", Before::OwnerAlive, 2},   {"owner alive, three", Before::OwnerAlive, 3},
    };
    for (const Case& c : cases) {
        // The outcome depends on how the processes interleave, so each case runs 15 times, 90
        // rounds in all. They share one lock folder, so a round also meets the files left by the
        // one before.
        for (int round = 0; round < 15; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            Child owner;
            if (c.before == Before::OwnerAlive) {
                owner = StartHolder(true);
                ASSERT_EQ(ChildResult(owner), WAIT_OBJECT_0);
            } else if (c.before == Before::OwnerKilled) {
                ASSERT_NO_FATAL_FAILURE(OwnerEndsHoldingIt());
            } else {
                Child last = StartHolder(true);
                ASSERT_EQ(ChildResult(last), WAIT_OBJECT_0);
                ASSERT_TRUE(Finish(last));
            }

            // The newcomers wait at a gate and go together; each holds its
            // handle (as a running launcher does) until the test has read all.
            int gate[2], hold[2];
            ASSERT_EQ(pipe(gate), 0);
            ASSERT_EQ(pipe(hold), 0);
            std::vector<Child> newcomers;
            for (int i = 0; i < c.newcomers; ++i) {
                int up[2];
                ASSERT_EQ(pipe(up), 0);
                const pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    close(up[0]);
                    // Every newcomer must close its inherited write ends of gate and hold. A
                    // single copy left open would keep end of file from arriving, and the round
                    // would hang.
                    close(gate[1]);
                    close(hold[1]);
                    char go;
                    if (read(gate[0], &go, 1) != 0) _exit(3);  // the gate opens as it closes
                    HANDLE mutex = CreateMutexA("tarnis");
                    const DWORD result = mutex ? WaitForSingleObject(mutex, 0) : WAIT_FAILED;
                    if (write(up[1], &result, sizeof result) != sizeof result) _exit(2);
                    // Keeps the handle open until every result is in. If the owner ended earlier,
                    // a slower newcomer could take the mutex too and the count would be 2.
                    if (read(hold[0], &go, 1) != 0) _exit(3);
                    _exit(0);
                }
                close(up[1]);
                newcomers.push_back({pid, up[0], -1});
            }
            close(gate[0]);
            close(hold[0]);
            close(gate[1]);  // go
            int owners = 0, abandoned = 0, other = 0;
            // Each comparison adds 0 or 1. Three newcomers after a release should give one
            // WAIT_OBJECT_0 and two WAIT_TIMEOUT: owners 1, abandoned 0, other 0. WAIT_FAILED and
            // 0xDEAD land in other.
            for (const Child& n : newcomers) {
                const DWORD result = ChildResult(n);
                owners += result == WAIT_OBJECT_0;
                abandoned += result == WAIT_ABANDONED;
                other += result != WAIT_OBJECT_0 && result != WAIT_ABANDONED && result != WAIT_TIMEOUT;
            }
            // Has to come after all results are read and before Finish, whose waitpid would
            // otherwise wait for children still blocked on this pipe.
            close(hold[1]);
            for (Child& n : newcomers) EXPECT_TRUE(Finish(n));
            if (c.before == Before::OwnerAlive) {
                EXPECT_EQ(owners, 0);
                ASSERT_TRUE(Finish(owner));
            } else {
                EXPECT_EQ(owners, 1);
            }
            EXPECT_EQ(abandoned, 0);
            EXPECT_EQ(other, 0);
        }
    }
}

// A closed handle, a null one and a pointer that CreateMutexA never returned must all give an
// error result.
TEST_F(MutexTest, StaleAndForeignHandlesAreRefused)
{
    HANDLE mutex = CreateMutexA("tarnis");
    ASSERT_TRUE(CloseHandle(mutex));
    EXPECT_FALSE(CloseHandle(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));
    int notAHandle = 0;
    EXPECT_EQ(WaitForSingleObject(&notAHandle, 0), WAIT_FAILED);
    EXPECT_EQ(CreateMutexA(""), nullptr);
}

TEST_F(MutexTest, NamesCannotLeaveTheLockFolder)
{
    HANDLE mutex = CreateMutexA("../escape/x");
    ASSERT_NE(mutex, nullptr);
    // Slashes in the name become underscores while dots stay, so "../escape/x" is stored as
    // ".._escape_x.lock". The next check looks where the unchanged name would have led.
    EXPECT_TRUE(FileExists(lockDir + "/.._escape_x.lock"));
    EXPECT_FALSE(FileExists(dir / "escape/x.lock"));
    CloseHandle(mutex);
}

TEST_F(MutexTest, AnUnfitLockFolderGivesNoMutex)
{
    const std::string target = dir / "private";
    ASSERT_TRUE(MakeFolder(target, 0700));
    struct Case {
        const char* what;
        std::string folder;
        // Captureless lambdas convert to this pointer type. Only the link case uses the second
        // argument, and the last two cases create nothing.
        bool (*make)(const std::string&, const std::string&);
    };
    const Case cases[] = {
        {"open to others", dir / "open", [](const std::string& f, const std::string&) { return MakeFolder(f, 0755); }},
        {"group-writable", dir / "group", [](const std::string& f, const std::string&) { return MakeFolder(f, 0770); }},
        {"a link to a private folder", dir / "link",
         [](const std::string& f, const std::string& t) { return symlink(t.c_str(), f.c_str()) == 0; }},
        {"a file", dir / "file", [](const std::string& f, const std::string&) { return WriteFile(f, "", 0600); }},
        {"under a missing folder", dir / "missing/locks", [](const std::string&, const std::string&) { return true; }},
        {"relative", "locks", [](const std::string&, const std::string&) { return true; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.make(c.folder, target)) << c.what;
        // Set anew for each case in the same process, so CreateMutexA has to read the variable on
        // every call.
        setenv("TARNIS_LOCK_DIR", c.folder.c_str(), 1);
        EXPECT_EQ(CreateMutexA("tarnis"), nullptr) << c.what;
    }
    // The link's target has mode 0700 and would be a fit folder, so a lock file in it would show
    // that the link had been followed.
    EXPECT_FALSE(FileExists(target + "/tarnis.lock"));
}

TEST_F(MutexTest, AFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const std::string folder = dir / "foreign";
    // The mode is the accepted 0700, which leaves the foreign owner as the only ground for
    // refusal.
    ASSERT_TRUE(MakeFolder(folder, 0700));
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    setenv("TARNIS_LOCK_DIR", folder.c_str(), 1);
    EXPECT_EQ(CreateMutexA("tarnis"), nullptr);
}

TEST_F(MutexTest, ALinkPlantedAsALockFileIsNotFollowed)
{
    struct Case {
        const char* what;
        const char* file;
        // symlink and link have the same signature, so either can be stored here.
        int (*plant)(const char* target, const char* name);
    };
    for (const Case& c : {Case{"symbolic link, lock", "tarnis.lock", symlink}, Case{"hard link, lock", "tarnis.lock", link},
                          Case{"symbolic link, handles", "tarnis.handles", symlink},
                          Case{"hard link, handles", "tarnis.handles", link},
                          Case{"symbolic link, turn", "tarnis.open", symlink},
                          Case{"hard link, turn", "tarnis.open", link}}) {
        TestFolder scratch;
        const std::string locks = scratch / "locks";
        ASSERT_TRUE(MakeFolder(locks, 0700));
        setenv("TARNIS_LOCK_DIR", locks.c_str(), 1);
        const std::string victim = scratch / "victim";
        // A hard link to this file shows a regular file with the right owner and mode 0600; its
        // link count of 2 is what sets it apart.
        ASSERT_TRUE(WriteFile(victim, "precious\n", 0600));
        ASSERT_EQ(c.plant(victim.c_str(), (locks + "/" + c.file).c_str()), 0) << c.what;

        HANDLE mutex = CreateMutexA("tarnis");
        EXPECT_EQ(mutex, nullptr) << c.what;
        // If a mutex is handed out after all, taking and releasing it makes a write through the
        // link show up in the victim's contents below.
        if (mutex) {
            WaitForSingleObject(mutex, 0);
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
        EXPECT_EQ(ReadFile(victim), "precious\n") << c.what;
    }
}

// With its folder in /tmp taken by another user and no HOME, the lock goes to
// the cache folder in the home of the user's password entry. Runs in a child
// with /tmp and that home replaced by empty ones of its own, so nothing real
// is touched.
TEST_F(MutexTest, ASquattedTmpFolderWithoutHomeFallsBackToThePasswordEntrysHome)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    const struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string home = entry->pw_dir;
    ASSERT_EQ(home[0], '/');
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(10);
        // Makes the mounts private first, so that the tmpfs mounts below don't propagate back to
        // the system's own namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(11);
        if (mount("none", "/tmp", "tmpfs", 0, "mode=1777") != 0) _exit(12);
        // The result is ignored because the home usually exists; if it is still missing, the mount
        // fails with code 13.
        mkdir(home.c_str(), 0700);
        if (mount("none", home.c_str(), "tmpfs", 0, "mode=0700") != 0) _exit(13);
        const std::string squatted = "/tmp/tarnis-" + std::to_string(geteuid());
        if (mkdir(squatted.c_str(), 0700) != 0 || chown(squatted.c_str(), 65534, 65534) != 0) _exit(14);
        unsetenv("TARNIS_LOCK_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("HOME");
        HANDLE mutex = CreateMutexA("tarnis");
        if (!mutex) _exit(20);
        if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) _exit(21);
        struct stat st;
        if (stat((home + "/.cache/tarnis-locks/tarnis.lock").c_str(), &st) != 0) _exit(22);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 10 to 14 come from preparing the namespace and only skip the test; 20 and up are
    // failures of the mutex itself.
    if (WEXITSTATUS(status) >= 10 && WEXITSTATUS(status) < 20)
        GTEST_SKIP() << "no private mount namespace here (step " << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "20: no mutex, 21: not owned, 22: not in the home's cache folder";
}

TEST_F(MutexTest, AStartedProgramDoesNotInheritTheLock)
{
    HANDLE mutex = CreateMutexA("tarnis");
    // The mutex must be owned before the program starts, so that its lock file is in use when
    // descriptors could be passed on.
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

    // The child lists what its descriptors point at.
    const std::string script = dir / "fds.sh";
    const std::string record = dir / "fds.txt";
    // The shell's own loop output goes to "$1.tmp", so that name must appear in the listing. This
    // keeps an empty listing from passing the check for "tarnis.lock".
    ASSERT_TRUE(WriteFile(script, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n",
                          0755));
    HANDLE child = StartProcess("\"" + script + "\" \"" + record + "\"", dir.Path(), false);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitForSingleObject(child, 20000), WAIT_OBJECT_0);
    CloseHandle(child);

    const std::string fds = ReadFile(record);
    EXPECT_NE(fds.find(record + ".tmp"), std::string::npos) << fds;  // the listing itself is there
    EXPECT_EQ(fds.find("tarnis.lock"), std::string::npos) << fds;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace
