// Windows backend: waiting for and closing a kernel object's handle (a mutex or
// a process).
// Provides (Kernel.h): WaitForSingleObject, CloseHandle.
//
// The system's own calls on its handles; on Linux these go through the table
// of live handles of posix/KernelObject.cpp.
#include <windows.h>

#include "platform/Kernel.h"

namespace tarnis {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (!handle) return WAIT_FAILED;
    return ::WaitForSingleObject(handle, milliseconds);
}

bool CloseHandle(HANDLE handle)
{
    return handle && ::CloseHandle(handle) != FALSE;
}

}  // namespace tarnis
