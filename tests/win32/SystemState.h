#pragma once
// The system's own view of what the launcher leaves behind, for the Windows
// launcher tests: the install key in the 32-bit registry view and the named
// mutex "tarnis" as another thread sees it.
#include <string>

// The value "Path" of HKLM\SOFTWARE\Brennick\TN\Tarnis in the 32-bit view,
// or "<none>".
std::string RegisteredPathIn32BitView();
// Removes the install key (the run's Wine prefix is shared: what a test wrote
// goes again); with `path` not "<none>" writes that value back instead.
void RestoreInstallKey(const std::string& path);

// What a thread of its own gets when it tries the mutex now: "owned" (it was
// free; given back at once), "timeout", "abandoned" or "failed".
std::string ProbeMutexFromAnotherThread();

// A thread that takes the mutex and keeps it while the object lives.
class MutexHoldingThread {
public:
    MutexHoldingThread();
    ~MutexHoldingThread();
    MutexHoldingThread(const MutexHoldingThread&) = delete;
    MutexHoldingThread& operator=(const MutexHoldingThread&) = delete;
    const std::string& Result() const { return result_; }

private:
    void* release_ = nullptr;  // an event
    void* thread_ = nullptr;
    std::string result_;
};

// A handle kept open to the mutex while the object lives (so it outlives an
// owner), after a thread took it and ended without giving it back.
class AbandonedMutex {
public:
    AbandonedMutex();
    ~AbandonedMutex();
    AbandonedMutex(const AbandonedMutex&) = delete;
    AbandonedMutex& operator=(const AbandonedMutex&) = delete;
    const std::string& Result() const { return result_; }  // what the owner got

private:
    void* handle_ = nullptr;
    std::string result_;
};
