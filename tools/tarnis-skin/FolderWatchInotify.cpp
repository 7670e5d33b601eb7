// The folder watch on Linux: one inotify descriptor for all the folders.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "tools/tarnis-skin/FolderWatch.h"

namespace tarnis {

struct TFolderWatch::TState {
    int fd = -1;
    // True once at least one folder was added; a valid descriptor alone doesn't mean that.
    bool watching = false;
};

TFolderWatch::TFolderWatch(const std::vector<std::string>& folders) : state_(std::make_unique<TState>())
{
    // Non-blocking, because Wait reads until nothing is left, and a blocking read would hang
    // there.
    state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state_->fd < 0) return;
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
    for (const std::string& folder : folders)
        if (inotify_add_watch(state_->fd, folder.c_str(), mask) >= 0) state_->watching = true;
}

TFolderWatch::~TFolderWatch()
{
    // Closing the descriptor also drops its watches.
    if (state_->fd >= 0) close(state_->fd);
}

bool TFolderWatch::Watching() const { return state_->watching; }

bool TFolderWatch::Wait(int timeoutMs)
{
    if (!state_->watching) {
        // Takes the full time even with nothing to watch, so a caller's loop doesn't spin.
        usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return false;
    }
    pollfd p{state_->fd, POLLIN, 0};
    // A timeout and a failed or interrupted poll both count as no change.
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    while (read(state_->fd, buffer, sizeof buffer) > 0) any = true;
    return any;
}

}  // namespace tarnis
