// What Windows programs started through Wine expect to find: the game folder
// in their own registry.
//
// A Windows program of the game looks for its folder under HKEY_LOCAL_MACHINE
// in the registry it runs with, which under Wine is the Wine prefix's, not the
// launcher's own store. So the value the launcher records is also put there,
// with Wine's own tools (never by editing the prefix's files): "winepath -w"
// names the folder as the prefix's drives see it, "reg query" reads what is
// there, and "reg add" writes it only when it is missing or different, in the
// registry view of the game (a 32-bit program reads the 32-bit view).
//
// The runner may need seconds (a new prefix is made on first use), so the
// work runs on a thread of its own from the launcher's start; the first
// Windows program waits for it, while the launcher's window keeps running
// its messages (input held back). The work uses the runner and the prefix
// the game's programs get (posix/WindowsRunner.cpp). The environment and the
// runner are taken when the work is asked for, so later changes of the
// launcher's environment do not race with it.
#include "platform/posix/ProgramEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Testing.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/posix/WindowsRunner.h"

namespace tarnis {

namespace {

using Clock = std::chrono::steady_clock;

// Each call of the runner, and the wait of a program start for the whole work.
constexpr auto kStepBound = std::chrono::seconds(60);
constexpr auto kWaitBound = std::chrono::seconds(90);

struct TJob {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
};

std::mutex gJobLock;
std::shared_ptr<TJob> gJob;

// Runs the runner with `arguments`, its output in `output`; its input and
// errors go nowhere. True when it ran to its end with exit code 0.
bool Run(const std::string& runner, const std::vector<std::string>& arguments, const std::vector<std::string>& env,
         std::string& output)
{
    output.clear();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv = {runner};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // The runner's path is absolute (FindWindowsRunner): nothing is looked up here.
    const int error = posix_spawn(&pid, runner.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        return false;
    }

    // The runner may leave a server behind that holds the pipe open, so the
    // end of the child, not the end of the pipe, ends the reading. Where the
    // system gives a descriptor for the child, its end wakes the wait at once
    // (the launcher's first Windows program may be waiting for this);
    // elsewhere the child is looked at every 10 ms.
    int childFd = -1;
#if defined(__linux__) && defined(SYS_pidfd_open)
    childFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    const auto deadline = Clock::now() + kStepBound;
    int status = 0;
    bool ended = false;
    bool pipeOpen = true;
    char buffer[4096];
    while (!ended) {
        pollfd p[2] = {{pipeOpen ? pipeFds[0] : -1, POLLIN, 0}, {childFd, POLLIN, 0}};
        if (poll(p, childFd >= 0 ? 2 : 1, childFd >= 0 ? 1000 : 10) > 0 && (p[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0 && output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(n));
            // The pipe's end is not waited on again.
            if (n == 0) pipeOpen = false;
        }
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) ended = true;
        if (!ended && Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (childFd >= 0) close(childFd);
            close(pipeFds[0]);
            return false;
        }
    }
    if (childFd >= 0) close(childFd);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        if (output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FirstLine(const std::string& text)
{
    const size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The string value `name` in what "reg query" printed: lines of the form
// "    <name>    REG_SZ    <data>". False when it is not there.
bool ParseQuery(const std::string& output, const std::string& name, std::string& value)
{
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string marker = "    REG_SZ    ";
        const size_t type = line.find(marker);
        if (type == std::string::npos || line.compare(0, 4, "    ") != 0) continue;
        if (!EqualsNoCase(line.substr(4, type - 4), name)) continue;
        value = line.substr(type + marker.size());
        return true;
    }
    return false;
}

// Where the prefix is made already, the value present is asked for while
// the folder is named (Wine's two starts overlap: the first Windows program
// waits for the longer of them, not for both); a prefix still to be made is
// left to the first call alone.
void Record(const std::string& runner, const std::vector<std::string>& env, const std::string& key,
            const std::string& name, const std::string& folder, int bits, bool prefixMade)
{
    std::string keyPath = "HKLM";
    if (key.empty() || key[0] != '\\') keyPath += '\\';
    keyPath += key;
    const std::string view = bits == 32 ? "/reg:32" : "/reg:64";
    const std::vector<std::string> query = {"reg", "query", keyPath, "/v", name, view};
    std::string queried;
    bool queryRan = false, queryOk = false;
    std::thread asking;
    if (prefixMade) {
        try {
            asking = std::thread([&] {
                try {
                    queryOk = Run(runner, query, env, queried);
                } catch (...) {
                    queryOk = false;  // no memory: asked for as if nothing were there
                }
            });
            queryRan = true;
        } catch (...) {
            // No thread: asked for after the folder is named.
        }
    }
    struct TJoin {
        std::thread& t;
        ~TJoin()
        {
            if (t.joinable()) t.join();
        }
    } join{asking};

    std::string output;
    if (!Run(runner, {"winepath", "-w", folder}, env, output)) return;
    std::string windowsPath = FirstLine(output);
    if (windowsPath.empty()) return;
    // Recorded without its trailing separator, as the launcher records it; a
    // drive's root keeps its own.
    while (windowsPath.size() > 3 && windowsPath.back() == '\\') windowsPath.pop_back();

    if (asking.joinable()) asking.join();
    if (!queryRan) queryOk = Run(runner, query, env, queried);
    std::string present;
    if (queryOk && ParseQuery(queried, name, present) && present == windowsPath) return;
    Run(runner, {"reg", "add", keyPath, "/v", name, "/t", "REG_SZ", "/d", windowsPath, "/f", view}, env, output);
}

void Finish(const std::shared_ptr<TJob>& job)
{
    {
        std::lock_guard<std::mutex> guard(job->lock);
        job->done = true;
        job->changed.notify_all();
    }
    // A program start waiting while the window runs its messages goes on now.
    WakeMessagesWait();
}

}  // namespace

void WaitForProgramEnvironment()
{
    std::shared_ptr<TJob> job;
    {
        std::lock_guard<std::mutex> guard(gJobLock);
        job = gJob;
    }
    if (!job) return;
    auto done = [&] {
        std::lock_guard<std::mutex> guard(job->lock);
        return job->done;
    };
    // The launcher's window keeps painting and following the pointer while
    // the work ends (without an application there is nothing to run; once
    // it is asked to end, the rest of the wait runs nothing). The job's end
    // wakes the wait (Finish).
    const auto deadline = Clock::now() + kWaitBound;
    RunMessagesUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound).count(),
                     TEndNotice::told);
    std::unique_lock<std::mutex> lock(job->lock);
    job->changed.wait_until(lock, deadline, [&] { return job->done; });
}

void PrepareProgramEnvironment(const std::string& program, const std::string& key, const std::string& name,
                               const std::string& value)
{
    const std::string image = ResolvePath(program);
    const int bits = ReadWindowsImage(image).bits;
    if (bits == 0 || value.empty()) return;
    const std::string folder = ResolvePath(value);
    // One piece of work at a time; the launcher asks once.
    WaitForProgramEnvironment();

    // Without a runner there is nothing to prepare; the start says why.
    const TRunner found = FindWindowsRunner();
    if (found.path.empty()) return;
    const std::string runner = found.path;
    // The prefix of the game program's folder, as its start will have it.
    const TPrefix prefix = ImagePrefix(image);
    const std::vector<std::string> env = RunnerEnvironment(prefix);
    struct stat made {};
    const bool prefixMade = !prefix.path.empty() && stat((prefix.path + "/system.reg").c_str(), &made) == 0 &&
                            S_ISREG(made.st_mode);
    auto job = std::make_shared<TJob>();
    {
        std::lock_guard<std::mutex> guard(gJobLock);
        gJob = job;
    }
    try {
        std::thread([job, runner, env, key, name, folder, bits, prefixMade] {
            try {
                Record(runner, env, key, name, folder, bits, prefixMade);
            } catch (...) {
                // No memory for the job: the programs start without the value.
            }
            Finish(job);
        }).detach();
    } catch (...) {
        // No thread: the programs start without the value, as they would without Wine.
        Finish(job);
    }
}

void PlatformTesting::WaitProgramEnvironment()
{
    WaitForProgramEnvironment();
}

}  // namespace tarnis
