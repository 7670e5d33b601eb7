// The system's DLLs that are not protected, from the system folder only.
// See SystemLibraries.h for why.
//
// Windows backend. Provides: LoadSystemLibrary, SystemFunction,
// SystemPlaySoundA (SystemLibraries.h); and, before the program's own code
// runs, the process's DLL search restricted to the system folder.
#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "platform/win32/SystemLibraries.h"

namespace tarnis::Win32Backend {

namespace {

// Every later load by name (the system's own among them: the shell, the
// drivers and helpers the system DLLs load for themselves) searches the
// system folder only. Run as the first of the program's constructors, before
// main. Windows 7 without its update KB2533623 lacks the call; the loads of
// this file then name the system folder in full.
__attribute__((constructor(101))) void RestrictDllSearch()
{
    using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    const ::HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto restrict = kernel ? reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void (*)()>(
                                       ::GetProcAddress(kernel, "SetDefaultDllDirectories")))
                                 : nullptr;
    if (restrict) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

::HMODULE LoadSystemLibrary(const wchar_t* name)
{
    // By its full path: a DLL of that name loaded already, from wherever,
    // would be taken for a bare name.
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    // Its own imports from the system folder too; without the search flags
    // (Windows 7 before KB2533623) from the DLL's folder, the system folder.
    ::HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

BOOL SystemPlaySoundA(LPCSTR sound, ::HMODULE module, ::DWORD flags)
{
    // Asked once: the first sound loads WINMM (and with it the system's audio
    // stack), as the import did, only later.
    static const auto playSound = SystemFunction<decltype(&::PlaySoundA)>(L"winmm.dll", "PlaySoundA");
    return playSound ? playSound(sound, module, flags) : FALSE;
}

}  // namespace tarnis::Win32Backend
