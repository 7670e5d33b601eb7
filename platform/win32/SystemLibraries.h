#pragma once
// Framework-private: the system's DLLs that are not among Windows' protected
// ("known") DLLs, loaded from the system folder only, at their first use.
//
// Windows looks for a DLL the program imports, or loads by name, in the
// program's own folder before the system folder, except for its known DLLs.
// A "version.dll" or "winmm.dll" dropped beside the launcher (a download
// folder, an unpacked archive, a game folder a standard user may write)
// would be loaded and run with the player's rights. So the programs import
// only known DLLs, take VERSION and WINMM from here, and restrict every
// other load by name to the system folder from their start.
//
// Included after <windows.h>.
#include <windows.h>

namespace tarnis::Win32Backend {

// The DLL `name` ("version.dll") of the system folder, by its full path, or
// null.
::HMODULE LoadSystemLibrary(const wchar_t* name);

// The address of `function` in the system DLL `library`, or null.
// Through void (*)(): the one function type any other may be cast from.
template <typename TFunction>
TFunction SystemFunction(const wchar_t* library, const char* function)
{
    const ::HMODULE module = LoadSystemLibrary(library);
    if (!module) return nullptr;
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(::GetProcAddress(module, function)));
}

// The system's PlaySoundA (WINMM), loaded at its first call; FALSE when the
// system has none.
BOOL SystemPlaySoundA(LPCSTR sound, ::HMODULE module, ::DWORD flags);

}  // namespace tarnis::Win32Backend
