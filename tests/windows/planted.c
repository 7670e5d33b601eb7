/* A DLL with the name of a system DLL (version.dll, winmm.dll), as someone
 * would drop it beside a program to have their code run inside it. Loading it
 * leaves a marker file beside it ("version.dll.loaded"), a call of one of its
 * exports one named after it ("version.dll.GetFileVersionInfoA"). The exports are the functions a
 * program may take from the real DLL of that name, so a loader that takes it
 * does not stop before its entry has run. They fail. */
#include <windows.h>

static HINSTANCE planted;

static void LeaveMarker(const WCHAR* suffix)
{
    WCHAR path[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameW(planted, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatW(path, suffix);
    const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        planted = self;
        LeaveMarker(L".loaded");
    }
    return TRUE;
}

/* Each export fails, and leaves a marker of its own ("version.dll.GetFileVersionInfoA"). */
#define PLANTED(name) \
    int Planted##name(void) \
    { \
        LeaveMarker(L"." L## #name); \
        return 0; \
    }
PLANTED(GetFileVersionInfoA)
PLANTED(GetFileVersionInfoSizeA)
PLANTED(GetFileVersionInfoW)
PLANTED(GetFileVersionInfoSizeW)
PLANTED(VerQueryValueA)
PLANTED(VerQueryValueW)
PLANTED(PlaySoundA)
PLANTED(PlaySoundW)
PLANTED(sndPlaySoundA)
PLANTED(sndPlaySoundW)
