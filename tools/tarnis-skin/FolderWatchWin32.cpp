// The folder watch on Windows: ReadDirectoryChangesW on each folder, always
// one read pending, its completion signalled through an event. Waiting also
// ends when the program's window has input (MsgWaitForMultipleObjects), so
// the window answers at once. A folder whose reads end (it was deleted or
// moved away) is opened again by its name every second until it is back.
#include <windows.h>

#include <string>
#include <vector>

#include "tools/tarnis-skin/FolderWatch.h"

namespace tarnis {

namespace {

constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

struct TFolder {
    std::string name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    // What the system writes the changes into; only that something changed is read.
    alignas(DWORD) char buffer[4096];
    bool pending = false;
    DWORD lastTry = 0;

    ~TFolder() { Close(); }

    bool Start()
    {
        ResetEvent(overlapped.hEvent);
        pending = ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE, kNotify, nullptr, &overlapped,
                                        nullptr) != 0;
        return pending;
    }

    // True when the folder is watched now.
    bool Open()
    {
        Close();
        lastTry = GetTickCount();
        handle = CreateFileA(name.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!overlapped.hEvent || !Start()) {
            Close();
            return false;
        }
        return true;
    }

    void Close()
    {
        if (pending) {
            CancelIo(handle);
            DWORD bytes = 0;
            GetOverlappedResult(handle, &overlapped, &bytes, TRUE);
            pending = false;
        }
        if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
        overlapped.hEvent = nullptr;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

}  // namespace

struct TFolderWatch::TState {
    // Pointers: a pending read holds the address of its OVERLAPPED and buffer.
    std::vector<std::unique_ptr<TFolder>> folders;
};

TFolderWatch::TFolderWatch(const std::vector<std::string>& folders) : state_(std::make_unique<TState>())
{
    Follow(folders);
}

TFolderWatch::~TFolderWatch() = default;

void TFolderWatch::Follow(const std::vector<std::string>& folders)
{
    bool same = folders.size() == state_->folders.size();
    for (size_t i = 0; same && i < folders.size(); ++i) same = state_->folders[i]->name == folders[i];
    if (!same) {
        state_->folders.clear();
        for (const std::string& name : folders) {
            auto folder = std::make_unique<TFolder>();
            folder->name = name;
            state_->folders.push_back(std::move(folder));
        }
    }
    for (auto& folder : state_->folders)
        if (!folder->pending) folder->Open();
}

bool TFolderWatch::Watching() const
{
    for (const auto& folder : state_->folders)
        if (folder->pending) return true;
    return false;
}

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
        // A folder that can no longer be read (deleted, moved) is let go at
        // once, so that it can be made again, and opened again below.
        if (!folder->Start()) folder->Close();
    }
    // A folder that went is watched again once it is back, by its name.
    for (auto& folder : state_->folders)
        if (!folder->pending && GetTickCount() - folder->lastTry >= 1000 && folder->Open()) any = true;
    return any;
}

}  // namespace tarnis
