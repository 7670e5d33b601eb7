/* Stands in for the Windows runner (WINE) and thus for the game: the first
   thing it does is tell the watcher, through the FIFO named by
   TARNIS_STARTUP_FIFO, the monotonic time at which it started, in
   nanoseconds. Plain C, so that its own start costs as little as possible.

   With TARNIS_STARTUP_RUNNER naming the real Wine, the launcher's calls of
   Wine's own tools ("winepath", "reg": its registry job) run that Wine, and
   each call's start and end go, one line each ("s <ns>" and "e <ns>"), to the
   file named by TARNIS_STARTUP_JOB_LOG. The game's start is still reported
   and ends there: the time to the game's process is the launcher's, not
   Wine's own start. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void Log(const char* path, char mark, long long when)
{
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[40];
    int length = snprintf(line, sizeof line, "%c %lld\n", mark, when);
    if (write(fd, line, (size_t)length) != length) {
    }
    close(fd);
}

/* One of Wine's tools run by the real Wine, its start and end logged. */
static int RunTool(const char* runner, const char* log, char** argv)
{
    Log(log, 's', Now());
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        argv[0] = (char*)runner;
        execv(runner, argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    Log(log, 'e', Now());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv)
{
    const long long started = Now();
    const char* runner = getenv("TARNIS_STARTUP_RUNNER");
    const char* log = getenv("TARNIS_STARTUP_JOB_LOG");
    if (runner && *runner && log && *log && argc > 1 && (strcmp(argv[1], "winepath") == 0 || strcmp(argv[1], "reg") == 0))
        return RunTool(runner, log, argv);
    const char* fifo = getenv("TARNIS_STARTUP_FIFO");
    if (!fifo) return 0;
    int fd = open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    char line[32];
    int length = snprintf(line, sizeof line, "%lld\n", started);
    int written = write(fd, line, (size_t)length) == length;
    close(fd);
    return written ? 0 : 1;
}
