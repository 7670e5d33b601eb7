#pragma once
// Tells `tarnis-skin watch` when a file in one of a few folders changes
// (written, made, renamed, removed, its attributes changed). Only the folders
// themselves are watched, not the folders below them. Each system has its
// own: inotify on Linux, ReadDirectoryChangesW on Windows. A folder that is
// deleted, renamed or moved away is watched again once it is back by its
// name, and that counts as a change.
#include <memory>
#include <string>
#include <vector>

namespace tarnis {

class TFolderWatch {
public:
    // Folders that can't be watched now are watched once they are there.
    explicit TFolderWatch(const std::vector<std::string>& folders);
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    // Watches these folders from now on (the same ones: watches each again by
    // its name, which is also what a folder that is back needs).
    void Follow(const std::vector<std::string>& folders);

    // False when none of the folders is watched now.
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
