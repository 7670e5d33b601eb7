#include "tests/launcher/LauncherFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Registry.h"
#include "platform/Testing.h"

using namespace tarnis;

// Handed to the probe, which thereby gets the lock folder that SetUp() sets and looks at the same
// mutex as the launcher.
extern char** environ;

namespace {

// One line of the child's output, waited for with a bound.
std::string ReadLine(int fd, int timeoutMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Computed anew in each round, so that neither single bytes nor interrupted waits extend
        // the total time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return line;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        // End of file counts as the end of the line, so a probe that exits early gives what it
        // wrote so far, possibly nothing.
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

// Starts the probe with pipes on its input and output.
pid_t SpawnProbe(const std::string& mode, int& input, int& output)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other child processes; a stray copy of a write end
    // would keep the reader from ever seeing end of file. The copies made by dup2 below lose the
    // flag and survive in the probe.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = TARNIS_MUTEX_PROBE;
    std::string argument = mode;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here too, or reading the output would not end when the probe
    // exits.
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
    return pid;
}

}  // namespace

void LauncherTest::SetUp()
{
    char pattern[] = "/tmp/tarnis-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    startFolder_ = cwd;

    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("TARNIS_LOCK_DIR", (root_ + "/locks").c_str(), 1);
    setenv("WINE", (root_ + "/wine-recorder").c_str(), 1);
    // A prefix of the test's own, never made: the machine's default prefix,
    // whatever it holds, says nothing about what the recorder can run.
    setenv("WINEPREFIX", (root_ + "/wineprefix").c_str(), 1);
    // Every recorded program tries the mutex as it starts.
    setenv("TARNIS_MUTEX_PROBE", TARNIS_MUTEX_PROBE, 1);
    ASSERT_TRUE(GameFolder::WriteWineRecorder(root_ + "/wine-recorder", root_ + "/calls.log"));

    PlatformTesting::UseHeadless(root_ + "/audio.raw");
    PlatformTesting::SetMessageBoxHandler([this](const std::string& text, const std::string& caption) {
        messages_.push_back(text);
        captions_.push_back(caption);
        visibleAtMessage_.push_back(frmMain != nullptr && frmMain->Visible());
    });
    PrepareGame("game");
}

void LauncherTest::PrepareGame(const std::string& name)
{
    // A second call replaces the game folder but keeps the log, so starts from either folder end
    // up in one record.
    game_ = std::make_unique<GameFolder>(root_ + "/" + name, root_ + "/calls.log");
    ASSERT_TRUE(game_->WriteStandardGame());
    PlatformTesting::SetExeName(game_->Path() + "tarnis-launcher");
    // The talk table is opened by its bare name, in the current folder.
    ASSERT_EQ(chdir(game_->Path().c_str()), 0);
}

void LauncherTest::TearDown()
{
    // The launcher leaves its mutex to the end of the process; here the
    // process goes on, so give it back. A handle released before is refused.
    if (frmMain != nullptr) ReleaseInstanceMutex(frmMain->instanceMutex);
    // Only after the line above, which still reads the mutex handle from the form.
    app_.reset();
    PlatformTesting::SetMessageBoxHandler(nullptr);
    // The Windows runner's registry is set up in the background; it ends first.
    PlatformTesting::WaitProgramEnvironment();
    if (game_) {
        // Let recorders still waiting end before their folder goes.
        game_->Release();
        // Bounded, so that a recorder that was killed and never logged its end can't hang the
        // tests.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            bool running = false;
            for (const auto& start : game_->ReadLog()) running = running || !start.ended;
            if (!running || std::chrono::steady_clock::now() > deadline) break;
            // With no descriptors, poll is simply a pause of 10 milliseconds.
            pollfd none{};
            poll(&none, 0, 10);
        }
    }
    // Leaves the folder before it is deleted. A failure is noted without returning, so the removal
    // still happens.
    if (chdir(startFolder_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << startFolder_;
    std::error_code ec;
    // Gives the owner's rights on the root back in case a test took them away. The error code
    // keeps both calls from throwing during clean-up.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

void LauncherTest::Start()
{
    app_ = std::make_unique<TApplication>();
    Application->SetTitle("Tarnis");
    Application->Initialize();
    Application->CreateForm(frmMain);
    Application->ProcessMessages();
    // A failed start-up has already terminated the application, and showing the window then would
    // hide that from the test.
    if (!Application->Terminated()) frmMain->Show();
}

bool LauncherTest::RunUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    return PlatformTesting::RunUntil(done, timeoutMs);
}

std::string LauncherTest::RegisteredPath()
{
    TRegistry registry(KEY_ALL_ACCESS);
    registry.RootKey = HKEY_LOCAL_MACHINE;
    // The false means the key isn't created, so asking can't change what a later check finds.
    if (!registry.OpenKey(kInstallKey, false)) return "<none>";
    return registry.ReadString(kInstallValue);
}

std::string LauncherTest::ProbeMutex()
{
    int input = -1;
    int output = -1;
    const pid_t pid = SpawnProbe("try", input, output);
    if (pid < 0) return "no probe";
    close(input);
    const std::string result = ReadLine(output, 10000);
    close(output);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

std::string LauncherTest::NotInstalledMessage()
{
    return "The game does not seem to be properly installed." + kSummary;
}

// Returns once the probe has reported, so the mutex is in its final state before the test goes on.
// If the probe can't start, the result stays empty.
MutexHolder::MutexHolder(const std::string& mode)
{
    int output = -1;
    pid_ = SpawnProbe(mode, input_, output);
    if (pid_ < 0) return;
    result_ = ReadLine(output, 10000);
    close(output);
    if (mode == "abandon") {
        // It ends by itself, holding the mutex.
        int status = 0;
        // Waiting for the exit makes sure the mutex really is abandoned by now. Clearing pid_
        // keeps the destructor from waiting for the same process again.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

MutexHolder::~MutexHolder()
{
    // Closing the input is what tells the holder to end, so it has to come before the wait; the
    // other way round both sides would wait for each other.
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}
