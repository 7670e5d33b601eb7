// The folder watch on Linux: one inotify descriptor for all the folders.
//
// A watch follows a folder's inode, not its name: when the folder is
// deleted, renamed or moved away, its watch ends (IN_DELETE_SELF,
// IN_MOVE_SELF, IN_IGNORED). Each folder is then watched again by its name
// as soon as it is back: meanwhile the nearest folder above it that exists
// is watched for it to be made or moved in, and every second the names are
// tried again in case that one went too.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "tools/tarnis-skin/FolderWatch.h"

namespace tarnis {

namespace {

constexpr uint32_t kFolderMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
    IN_ONLYDIR;
constexpr uint32_t kParentMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr auto kRetry = std::chrono::seconds(1);

// The folder `path` is in ("/a/b" gives "/a"); empty at the top.
std::string Above(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.size() <= 1) return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct TFolderWatch::TState {
    int fd = -1;
    std::vector<std::string> folders;
    std::vector<int> folderWatches;          // per folder; -1: not watched now
    std::map<std::string, int> parentWatches;  // folders above a missing one
    std::chrono::steady_clock::time_point lastTry{};

    bool Armed() const
    {
        for (int wd : folderWatches)
            if (wd < 0) return false;
        return true;
    }

    // Watches every folder by its name again; true when one that was not
    // watched is now.
    bool Refresh()
    {
        lastTry = std::chrono::steady_clock::now();
        bool back = false;
        std::set<int> kept;
        const std::vector<int> previous = folderWatches;
        for (size_t i = 0; i < folders.size(); ++i) {
            const int wd = inotify_add_watch(fd, folders[i].c_str(), kFolderMask);
            back = back || (wd >= 0 && folderWatches[i] < 0);
            folderWatches[i] = wd;
            if (wd >= 0) kept.insert(wd);
        }
        // A name that now stands for another folder: the old one's watch goes.
        for (int wd : previous)
            if (wd >= 0 && !kept.count(wd)) inotify_rm_watch(fd, wd);

        // For each folder that is missing, the nearest one above it that
        // exists (none needed where that is a watched folder anyway).
        std::set<std::string> wanted;
        for (size_t i = 0; i < folders.size(); ++i) {
            if (folderWatches[i] >= 0) continue;
            for (std::string up = Above(folders[i]); !up.empty(); up = Above(up)) {
                bool ours = false;
                for (size_t j = 0; j < folders.size(); ++j) ours = ours || (folders[j] == up && folderWatches[j] >= 0);
                if (ours) break;
                if (parentWatches.count(up)) {
                    wanted.insert(up);
                    break;
                }
                const int wd = inotify_add_watch(fd, up.c_str(), kParentMask);
                if (wd >= 0) {
                    parentWatches[up] = wd;
                    wanted.insert(up);
                    break;
                }
            }
        }
        for (auto it = parentWatches.begin(); it != parentWatches.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            if (!kept.count(it->second)) inotify_rm_watch(fd, it->second);
            it = parentWatches.erase(it);
        }
        return back;
    }

    bool IsFolderWatch(int wd) const
    {
        for (int w : folderWatches)
            if (w == wd) return true;
        return false;
    }
};

TFolderWatch::TFolderWatch(const std::vector<std::string>& folders) : state_(std::make_unique<TState>())
{
    state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Follow(folders);
}

TFolderWatch::~TFolderWatch()
{
    // Closing the descriptor also drops its watches.
    if (state_->fd >= 0) close(state_->fd);
}

void TFolderWatch::Follow(const std::vector<std::string>& folders)
{
    if (state_->fd < 0) return;
    if (folders != state_->folders) {
        for (int wd : state_->folderWatches)
            if (wd >= 0) inotify_rm_watch(state_->fd, wd);
        state_->folders = folders;
        state_->folderWatches.assign(folders.size(), -1);
    }
    state_->Refresh();
}

bool TFolderWatch::Watching() const
{
    for (int wd : state_->folderWatches)
        if (wd >= 0) return true;
    return false;
}

bool TFolderWatch::Wait(int timeoutMs)
{
    TState& s = *state_;
    if (s.fd < 0) {
        usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return false;
    }
    bool any = false;
    // A folder still missing is tried by its name now and then, in case the
    // folder above it that is watched for it went too.
    if (!s.Armed() && std::chrono::steady_clock::now() - s.lastTry >= kRetry) any = s.Refresh();
    pollfd p{s.fd, POLLIN, 0};
    if (poll(&p, 1, any ? 0 : timeoutMs) <= 0) return any;
    bool refresh = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(s.fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Too many at once: something changed, and any watch may have ended.
                any = refresh = true;
            } else if (s.IsFolderWatch(event->wd)) {
                any = true;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) refresh = true;
                // A folder made in one that is watched may be one that is missing.
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && !s.Armed()) refresh = true;
            } else {
                // Above a missing folder: it may be back.
                for (const auto& parent : s.parentWatches) refresh = refresh || parent.second == event->wd;
            }
        }
    }
    if (refresh) any = s.Refresh() || any;
    return any;
}

}  // namespace tarnis
