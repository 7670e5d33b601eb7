// Linux backend: the table of live kernel handles (KernelObject.h), behind
// every HANDLE of Kernel.h.
#include "platform/posix/KernelObject.h"

#include <mutex>
#include <unordered_map>

namespace tarnis {

namespace {

std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

// Keyed by the handle's value, so a stale handle is looked up, never followed.
std::unordered_map<HANDLE, TKernelObject*>& Table()
{
    static std::unordered_map<HANDLE, TKernelObject*> table;
    return table;
}

}  // namespace

HANDLE RegisterKernelObject(TKernelObject* object)
{
    if (!object) return nullptr;
    std::lock_guard<std::mutex> guard(TableLock());
    Table()[object] = object;
    return object;
}

TKernelObject* FindKernelObject(HANDLE handle)
{
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> guard(TableLock());
    const auto it = Table().find(handle);
    return it == Table().end() ? nullptr : it->second;
}

bool CloseHandle(HANDLE handle)
{
    TKernelObject* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        const auto it = Table().find(handle);
        if (it == Table().end()) return false;
        object = it->second;
        Table().erase(it);
    }
    const bool closed = object->Close();
    delete object;
    return closed;
}

}  // namespace tarnis
