#pragma once
// Tells `tarnis-skin watch` when a file in one of a few folders changes
// (written, made, renamed, removed, its attributes changed). Only the folders
// themselves are watched, not the folders below them. Each system has its
// own: inotify on Linux, ReadDirectoryChangesW on Windows.
#include <memory>
#include <string>
#include <vector>

namespace tarnis {

class TFolderWatch {
public:
    // Folders that can't be watched are left out.
    explicit TFolderWatch(const std::vector<std::string>& folders);
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    // False when none of the folders could be watched.
    bool Watching() const;

    // Waits at most `timeoutMs` for a change, and less when the program has
    // input waiting for it. True when something changed since the last call
    // (everything that changed is taken at once).
    bool Wait(int timeoutMs);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace tarnis
