#pragma once
// Kernel objects: the named mutex, processes and the waits on them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD QS_ALLEVENTS = 0x04BFu;

// Creates the named mutex or opens the existing one, without taking it.
// nullptr on failure. On Linux: a lock file in the user's runtime folder.
HANDLE CreateMutexA(const std::string& name);
// WAIT_OBJECT_0 (now owned), WAIT_TIMEOUT (owned elsewhere), WAIT_ABANDONED
// (its last owner ended without releasing it) or WAIT_FAILED. Only timeouts
// of 0 are supported on a mutex.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
bool ReleaseMutex(HANDLE handle);
// Closes a mutex or process handle; nullptr is ignored.
bool CloseHandle(HANDLE handle);

// Starts `program` (a full path) with `arguments` and `currentDirectory` as its
// folder, never through a shell. On Linux a Windows program (a file starting
// with "MZ") is started through the runner named by WINE (else "wine" on PATH).
// `detached`: the program is not waited for and outlives the launcher.
// Returns the process handle, or nullptr when the program could not be started.
HANDLE StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& currentDirectory, bool detached);

// Waits at most `milliseconds` for one of `handles` (processes) to end, or for
// messages of the application to arrive. WAIT_OBJECT_0 + i: handle i has
// ended; WAIT_OBJECT_0 + count: messages are pending; WAIT_TIMEOUT; WAIT_FAILED.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                                DWORD wakeMask);
