/* Stands in for the Windows runner (WINE) and thus for the game: the first
   thing it does is tell the watcher, through the FIFO named by
   TARNIS_STARTUP_FIFO, the monotonic time at which it started, in
   nanoseconds. Plain C, so that its own start costs as little as possible. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* fifo = getenv("TARNIS_STARTUP_FIFO");
    if (!fifo) return 0;
    int fd = open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    char line[32];
    int length = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    int written = write(fd, line, (size_t)length) == length;
    close(fd);
    return written ? 0 : 1;
}
