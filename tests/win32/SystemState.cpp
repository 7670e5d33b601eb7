/*
 * Lets tests save and put back the program's install path in the registry, and observe or stage
 * the states of the mutex "tarnis". A path read first can be handed back later to restore the key.
 * The mutex helpers do their waiting on separate threads, because ownership belongs to a thread,
 * and they report each wait as a word.
 */
#include <windows.h>

#include "tests/win32/SystemState.h"

#include <cstring>
#include <thread>

namespace {

const char kKey[] = "SOFTWARE\\Brennick\\TN\\Tarnis";

std::string ResultName(::DWORD result)
{
    switch (result) {
    case WAIT_OBJECT_0: return "owned";
    case WAIT_TIMEOUT: return "timeout";
    case WAIT_ABANDONED: return "abandoned";
    default: return "failed";
    }
}

}  // namespace

std::string RegisteredPathIn32BitView()
{
    ::HKEY key = nullptr;
    // The 32-bit view is named explicitly, so 32-bit and 64-bit builds reach the same key.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return "<none>";
    // One byte is held back so the zeroed buffer stays terminated. "C:\TN" stored with its
    // terminator gives size 6, and strnlen cuts the result to 5 characters.
    char value[2048] = {};
    ::DWORD size = sizeof value - 1;
    ::DWORD type = 0;
    const LONG result = ::RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return "<none>";
    return std::string(value, strnlen(value, size));
}

void RestoreInstallKey(const std::string& path)
{
    if (path == "<none>") {
        ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
        return;
    }
    ::HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<::DWORD>(path.size() + 1));
    ::RegCloseKey(key);
}

std::string ProbeMutexFromAnotherThread()
{
    std::string result;
    // A thread that already owns a mutex gets it again at once, so probing from the caller's
    // thread would hide its own ownership. The join makes the captured reference safe.
    std::thread([&result] {
        ::HANDLE mutex = ::CreateMutexA(nullptr, FALSE, "tarnis");
        if (!mutex) {
            result = "failed";
            return;
        }
        const ::DWORD wait = ::WaitForSingleObject(mutex, 0);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
        result = ResultName(wait);
    }).join();
    return result;
}

namespace {

// Lives on the constructor's stack, so the thread copies the release handle and writes the result
// before it signals that the mutex is taken.
struct SHolder {
    ::HANDLE taken;
    ::HANDLE release;
    std::string* result;
};

::DWORD WINAPI HoldMutex(void* parameter)
{
    auto* holder = static_cast<SHolder*>(parameter);
    ::HANDLE mutex = ::CreateMutexA(nullptr, FALSE, "tarnis");
    const ::DWORD wait = mutex ? ::WaitForSingleObject(mutex, 0) : WAIT_FAILED;
    *holder->result = ResultName(wait);
    ::HANDLE release = holder->release;
    ::SetEvent(holder->taken);
    ::WaitForSingleObject(release, 30000);
    if (wait == WAIT_OBJECT_0) ::ReleaseMutex(mutex);
    if (mutex) ::CloseHandle(mutex);
    return 0;
}

}  // namespace

MutexHoldingThread::MutexHoldingThread()
{
    ::HANDLE taken = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SHolder holder{taken, static_cast<::HANDLE>(release_), &result_};
    thread_ = ::CreateThread(nullptr, 0, HoldMutex, &holder, 0, nullptr);
    // Once signalled, the result is filled in. Without a thread nothing would signal, so the wait
    // is skipped.
    if (thread_) ::WaitForSingleObject(taken, 10000);
    ::CloseHandle(taken);
}

MutexHoldingThread::~MutexHoldingThread()
{
    ::SetEvent(static_cast<::HANDLE>(release_));
    if (thread_) {
        ::WaitForSingleObject(static_cast<::HANDLE>(thread_), 10000);
        ::CloseHandle(static_cast<::HANDLE>(thread_));
    }
    ::CloseHandle(static_cast<::HANDLE>(release_));
}

AbandonedMutex::AbandonedMutex()
{
    // This handle keeps the mutex object alive after the thread closes its own; otherwise the
    // abandoned state could vanish with the object.
    handle_ = ::CreateMutexA(nullptr, FALSE, "tarnis");
    std::thread([this] {
        ::HANDLE mutex = ::CreateMutexA(nullptr, FALSE, "tarnis");
        result_ = mutex ? ResultName(::WaitForSingleObject(mutex, 0)) : "failed";
        // Ends owning it: the thread's end abandons it.
        if (mutex) ::CloseHandle(mutex);
    }).join();
}

AbandonedMutex::~AbandonedMutex()
{
    if (handle_) ::CloseHandle(static_cast<::HANDLE>(handle_));
}
