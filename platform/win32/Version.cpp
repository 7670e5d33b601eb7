// Version resources on Windows: the system reads the program's version block;
// the root block's fixed record is then found by the framework's own reader.
//
// Provides: GetFileVersionInfoSizeA, GetFileVersionInfoA.
#include <windows.h>

#include "platform/Version.h"

namespace tarnis {

DWORD GetFileVersionInfoSizeA(const std::string& path, DWORD* handle)
{
    ::DWORD zero = 0;
    const ::DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &zero);
    if (handle) *handle = 0;
    return size;
}

bool GetFileVersionInfoA(const std::string& path, DWORD handle, DWORD length, void* data)
{
    if (!data || length == 0) return false;
    return ::GetFileVersionInfoA(path.c_str(), handle, length, data) != FALSE;
}

}  // namespace tarnis
