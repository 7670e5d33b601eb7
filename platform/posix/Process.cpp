// Linux backend: starting programs and waiting for them.
// Provides (Kernel.h): StartProcess, MsgWaitForMultipleObjects, GetProcessId;
// WaitForSingleObject and CloseHandle for processes.
//
// A Windows program (a file starting with "MZ") is started through the runner
// named by WINE (else "wine" on PATH), found before the child changes folder,
// in the game's Wine prefix (posix/WindowsRunner.cpp). A start that cannot
// happen (no runner, a Wine or a prefix that cannot run the program's
// machine, a runner that cannot be executed) gives no handle and says why in
// one line on stderr. The wait asks PlatformMessagesPending between its 10 ms
// slices.
//
// The command line is split as a Windows program splits its own, and the
// program is started from that argument vector, never through a shell, so no
// "$", quote or other shell character in a path or argument can change what
// runs. Windows programs (files that begin with "MZ") are handed to the
// Windows runner, which builds their command line again from the vector: they
// see the arguments they would see on Windows. Started programs inherit no
// descriptor but the standard three.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/posix/CommandLine.h"
#include "platform/posix/KernelObject.h"
#include "platform/posix/ProgramEnvironment.h"
#include "platform/posix/SessionBus.h"
#include "platform/posix/WindowsRunner.h"

namespace tarnis {

namespace {

constexpr DWORD kMaximumWaitObjects = 64;

// Children whose handles were closed while they ran: reaped when they end, so
// that no zombie piles up behind a launcher that keeps running.
std::mutex gForgottenLock;
std::vector<pid_t> gForgotten;

void ReapForgotten()
{
    std::lock_guard<std::mutex> guard(gForgottenLock);
    std::erase_if(gForgotten, [](pid_t pid) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

class TProcessObject : public TKernelObject {
public:
    TProcessObject(pid_t pid, int pidFd) : pid_(pid), pidFd_(pidFd) {}
    ~TProcessObject() override
    {
        if (pidFd_ >= 0) close(pidFd_);
    }

    pid_t Pid() const { return pid_; }
    int PidFd() const { return ended_ ? -1 : pidFd_; }

    // True once the process has ended; it is reaped then.
    bool Ended()
    {
        if (ended_) return true;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        // ECHILD: someone reaped it for us (SIGCHLD ignored); it has ended all the same.
        if (r == pid_ || (r < 0 && errno == ECHILD)) ended_ = true;
        return ended_;
    }

    bool Close() override
    {
        if (!Ended()) {
            // Still running (a detached program): forget it, reap it later.
            std::lock_guard<std::mutex> guard(gForgottenLock);
            gForgotten.push_back(pid_);
        }
        if (pidFd_ >= 0) close(pidFd_);
        pidFd_ = -1;
        return true;
    }

private:
    pid_t pid_;
    int pidFd_;
    bool ended_ = false;
};

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return path;
    return IncludeTrailingPathDelimiter(buffer) + path;
}

enum class ImageKind { Missing, Native, Windows };

ImageKind ClassifyImage(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Execute-only files cannot be read but may still run.
        return errno == EACCES ? ImageKind::Native : ImageKind::Missing;
    }
    char magic[2] = {0, 0};
    ssize_t n;
    do {
        n = read(fd, magic, sizeof magic);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return (n == 2 && magic[0] == 'M' && magic[1] == 'Z') ? ImageKind::Windows : ImageKind::Native;
}

class TSpawnSettings {
public:
    TSpawnSettings() { ok_ = posix_spawn_file_actions_init(&actions_) == 0 && posix_spawnattr_init(&attr_) == 0; }
    ~TSpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    TSpawnSettings(const TSpawnSettings&) = delete;
    TSpawnSettings& operator=(const TSpawnSettings&) = delete;

    bool Prepare(const std::string& folder, bool detached)
    {
        if (!ok_) return false;
        if (!folder.empty() && posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()) != 0) return false;
        // Nothing of ours leaks into the program: not the lock, not a font
        // some library opened without close-on-exec.
        if (posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) != 0) return false;
        // The child starts with no blocked signals and default handlers, whatever
        // the launcher's toolkit set up for itself.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // A program not waited for gets its own session, so it outlives the launcher
        // and the launcher's terminal.
        if (detached) flags |= POSIX_SPAWN_SETSID;
        return posix_spawnattr_setsigmask(&attr_, &none) == 0 && posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
               posix_spawnattr_setflags(&attr_, flags) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

}  // namespace

HANDLE StartProcess(const std::string& commandLine, const std::string& currentDirectory, bool detached)
{
    ReapForgotten();
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return nullptr;
    // The child changes folder before it runs the program: a relative program
    // name must not be read against the new folder.
    const std::string image = AbsolutePath(ResolvePath(words[0]));
    const ImageKind kind = ClassifyImage(image);
    if (kind == ImageKind::Missing) return nullptr;

    std::vector<std::string> argv;
    std::string file;
    std::vector<std::string> environment;
    if (kind == ImageKind::Windows) {
        const TRunner runner = FindWindowsRunner();
        if (runner.path.empty()) {
            ReportCannotStart(image, runner.problem);
            return nullptr;
        }
        // What the program expects to find in the runner's registry comes
        // first (and a new prefix is made meanwhile).
        WaitForProgramEnvironment();
        const TPrefix prefix = ImagePrefix(image);
        const std::string why = WhyCannotRun(ReadWindowsImage(image), runner.path, prefix.path);
        if (!why.empty()) {
            ReportCannotStart(image, why);
            return nullptr;
        }
        file = runner.path;
        argv.push_back(file);
        environment = RunnerEnvironment(prefix);
    } else {
        file = image;
        for (char* e : ChildEnvironment())
            if (e) environment.emplace_back(e);
    }
    argv.push_back(image);
    argv.insert(argv.end(), words.begin() + 1, words.end());

    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);

    const std::string folder = currentDirectory.empty() ? std::string() : ResolvePath(currentDirectory);
    TSpawnSettings settings;
    if (!settings.Prepare(folder, detached)) return nullptr;

    // glibc reports a failed exec (missing, not executable, bad folder) as the
    // result of the spawn itself. The file is a path: nothing is looked up.
    pid_t pid = 0;
    const int error = posix_spawn(&pid, file.c_str(), settings.Actions(), settings.Attributes(), args.data(), env.data());
    if (error != 0) {
        // (A folder that is not there fails the start the same way; it is no runner's fault.)
        if (kind == ImageKind::Windows && (folder.empty() || DirectoryExists(folder)))
            ReportCannotStart(image, "the Windows runner \"" + file + "\" cannot be run (" + std::strerror(error) + ")");
        return nullptr;
    }

    // pidfd_open needs Linux 5.3; without it the wait polls in short steps.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) fcntl(pidFd, F_SETFD, FD_CLOEXEC);
    return RegisterKernelObject(new TProcessObject(pid, pidFd));
}

DWORD GetProcessId(HANDLE process)
{
    auto* object = KernelObjectAs<TProcessObject>(process);
    return object ? static_cast<DWORD>(object->Pid()) : 0;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, DWORD wakeMask)
{
    ReapForgotten();
    if (count > kMaximumWaitObjects || (count > 0 && !handles)) return WAIT_FAILED;
    std::vector<TProcessObject*> processes;
    for (DWORD i = 0; i < count; ++i) {
        auto* process = KernelObjectAs<TProcessObject>(handles[i]);
        if (!process) return WAIT_FAILED;
        processes.push_back(process);
    }

    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    for (;;) {
        DWORD ended = 0;
        DWORD first = count;
        for (DWORD i = 0; i < count; ++i) {
            if (processes[i]->Ended()) {
                ++ended;
                first = std::min(first, i);
            }
        }
        if (count > 0 && (waitAll ? ended == count : ended > 0)) return WAIT_OBJECT_0 + (waitAll ? 0 : first);
        if (wakeMask != 0 && PlatformMessagesPending()) return WAIT_OBJECT_0 + count;

        // Messages are looked at in 10 ms slices; the children's ends wake the wait at once.
        auto slice = std::chrono::milliseconds(wakeMask != 0 ? 10 : 1000);
        if (!forever) {
            const auto now = Clock::now();
            if (now >= deadline) return WAIT_TIMEOUT;
            slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        }
        std::vector<pollfd> fds;
        bool pollable = true;
        for (TProcessObject* process : processes) {
            if (process->Ended()) continue;
            if (process->PidFd() < 0) pollable = false;
            fds.push_back({process->PidFd(), POLLIN, 0});
        }
        if (!pollable) slice = std::min(slice, std::chrono::milliseconds(1));
        if (pollable && !fds.empty()) {
            if (poll(fds.data(), fds.size(), static_cast<int>(slice.count())) < 0 && errno != EINTR) return WAIT_FAILED;
        } else {
            std::this_thread::sleep_for(slice);
        }
    }
}

}  // namespace tarnis
