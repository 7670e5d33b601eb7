// Version resources on Windows: the system reads the program's version block;
// the root block's fixed record is then found by the framework's own reader.
// VERSION is not one of the system's protected DLLs: it is loaded from the
// system folder at the first question (SystemLibraries.h).
//
// Provides: GetFileVersionInfoSizeA, GetFileVersionInfoA.
#include <windows.h>

#include "platform/formats/Version.h"
#include "platform/win32/SystemLibraries.h"

namespace tarnis {

using namespace Win32Backend;

DWORD GetFileVersionInfoSizeA(const std::string& path, DWORD* handle)
{
    static const auto sizeOf =
        SystemFunction<decltype(&::GetFileVersionInfoSizeA)>(L"version.dll", "GetFileVersionInfoSizeA");
    if (handle) *handle = 0;
    ::DWORD zero = 0;
    return sizeOf ? sizeOf(path.c_str(), &zero) : 0;
}

bool GetFileVersionInfoA(const std::string& path, DWORD handle, DWORD length, void* data)
{
    static const auto read = SystemFunction<decltype(&::GetFileVersionInfoA)>(L"version.dll", "GetFileVersionInfoA");
    if (!data || length == 0 || !read) return false;
    return read(path.c_str(), handle, length, data) != FALSE;
}

}  // namespace tarnis
