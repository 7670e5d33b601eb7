#pragma once
// Kernel objects: the named mutex, processes and the waits on them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace tarnis {

#ifndef WAIT_OBJECT_0  // <windows.h> defines these as macros, with the same values
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
#endif
#ifndef INFINITE  // <windows.h> defines these as macros, with the same values
constexpr DWORD INFINITE = 0xFFFFFFFFu;
#endif
#ifndef QS_ALLEVENTS  // <windows.h> defines these as macros, with the same values
constexpr DWORD QS_ALLEVENTS = 0x04BFu;
#endif

// Creates the named mutex or opens the existing one, without taking it.
// nullptr on failure.
HANDLE CreateMutexA(const std::string& name);
// WAIT_OBJECT_0 (now owned), WAIT_TIMEOUT (owned elsewhere), WAIT_ABANDONED
// (its last owner ended without releasing it; the caller owns it now, and the
// abandonment is reported once only) or WAIT_FAILED. On a process handle:
// WAIT_OBJECT_0 once the process has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// False when the handle does not own the mutex.
bool ReleaseMutex(HANDLE handle);
// Closes a mutex or process handle; nullptr and handles closed already are
// ignored (false). A mutex closed while owned counts as abandoned for the next
// owner, as it would when its process ended. A process handle closed while the
// process runs leaves the process running.
bool CloseHandle(HANDLE handle);

// Starts the program that `commandLine` names (its first word, quoted when it
// holds blanks, as on Windows) with the rest of the line as its arguments and
// `currentDirectory` as its folder, never through a shell, once the
// environment that PrepareProgramEnvironment set up is ready.
// `detached`: the program is not waited for and outlives the launcher.
// Returns the process handle, or nullptr when the program could not be started
// (missing, not executable, no such folder; for a Windows program on Linux
// also no runner, or a runner or Wine prefix that cannot run the program's
// machine, which stderr then names in one line).
HANDLE StartProcess(const std::string& commandLine, const std::string& currentDirectory, bool detached);

// Makes sure, in the background, that the Windows program `program` finds
// `value` under HKEY_LOCAL_MACHINE `key` (a "\" separated path), value `name`,
// when it is started; `value` is a folder, and the program reads it as its
// system names that folder (nothing to do where the registry is the one the
// launcher writes). StartProcess waits for that work (bounded) before it
// starts a Windows program. Failures are silent.
void PrepareProgramEnvironment(const std::string& program, const std::string& key, const std::string& name,
                               const std::string& value);

// Waits at most `milliseconds` for one of `handles` (processes) to end, or for
// messages of the application to arrive. WAIT_OBJECT_0 + i: handle i has
// ended; WAIT_OBJECT_0 + count: messages are pending; WAIT_TIMEOUT; WAIT_FAILED.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                                DWORD wakeMask);

// The system's number of a started process; 0 for anything else.
DWORD GetProcessId(HANDLE process);

}  // namespace tarnis
