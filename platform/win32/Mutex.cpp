// Windows backend: the named mutex.
// Provides (Kernel.h): CreateMutexA, ReleaseMutex. It is waited for and closed
// by the calls of KernelObject.cpp.
//
// The system's own mutex; this file only adapts its shape.
#include <windows.h>

#include <string>

#include "platform/Kernel.h"

namespace tarnis {

HANDLE CreateMutexA(const std::string& name)
{
    // No security descriptor, a handle that is not inherited, no initial owner.
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = FALSE;
    return ::CreateMutexA(&attributes, FALSE, name.c_str());
}

bool ReleaseMutex(HANDLE handle)
{
    return handle && ::ReleaseMutex(handle) != FALSE;
}

}  // namespace tarnis
