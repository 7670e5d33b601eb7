// The folder watch on Windows: ReadDirectoryChangesW on each folder, always
// one read pending, its completion signalled through an event. Waiting also
// ends when the program's window has input (MsgWaitForMultipleObjects), so
// the window answers at once.
#include <windows.h>

#include <vector>

#include "tools/tarnis-skin/FolderWatch.h"

namespace tarnis {

namespace {

constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

struct TFolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    // What the system writes the changes into; only that something changed is read.
    alignas(DWORD) char buffer[4096];
    bool pending = false;

    bool Start()
    {
        ResetEvent(overlapped.hEvent);
        pending = ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE, kNotify, nullptr, &overlapped,
                                        nullptr) != 0;
        return pending;
    }
};

}  // namespace

struct TFolderWatch::TState {
    // Pointers: a pending read holds the address of its OVERLAPPED and buffer.
    std::vector<std::unique_ptr<TFolder>> folders;
};

TFolderWatch::TFolderWatch(const std::vector<std::string>& folders) : state_(std::make_unique<TState>())
{
    for (const std::string& name : folders) {
        auto folder = std::make_unique<TFolder>();
        folder->handle = CreateFileA(name.c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (folder->handle == INVALID_HANDLE_VALUE) continue;
        folder->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!folder->overlapped.hEvent || !folder->Start()) {
            if (folder->overlapped.hEvent) CloseHandle(folder->overlapped.hEvent);
            CloseHandle(folder->handle);
            continue;
        }
        state_->folders.push_back(std::move(folder));
    }
}

TFolderWatch::~TFolderWatch()
{
    for (auto& folder : state_->folders) {
        if (folder->pending) {
            CancelIo(folder->handle);
            DWORD bytes = 0;
            GetOverlappedResult(folder->handle, &folder->overlapped, &bytes, TRUE);
        }
        CloseHandle(folder->overlapped.hEvent);
        CloseHandle(folder->handle);
    }
}

bool TFolderWatch::Watching() const { return !state_->folders.empty(); }

bool TFolderWatch::Wait(int timeoutMs)
{
    std::vector<HANDLE> events;
    for (auto& folder : state_->folders)
        if (folder->pending) events.push_back(folder->overlapped.hEvent);
    MsgWaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                              static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs), QS_ALLINPUT);
    bool any = false;
    for (auto& folder : state_->folders) {
        if (!folder->pending || WaitForSingleObject(folder->overlapped.hEvent, 0) != WAIT_OBJECT_0) continue;
        DWORD bytes = 0;
        // Done, with the changes, or with none when there were more than the
        // buffer holds: either way something changed.
        GetOverlappedResult(folder->handle, &folder->overlapped, &bytes, FALSE);
        any = true;
        folder->Start();  // a folder that can no longer be read drops out
    }
    return any;
}

}  // namespace tarnis
