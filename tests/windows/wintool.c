/* A small Windows program that the end-to-end tests run beside the launcher
   under Wine, as another program of the player's desktop would:

     tarnis-wintool hold-mutex NAME
         owns the named mutex, writes "mutex-held" in the current folder,
         then waits for "mutex-release" there (at most two minutes) and
         releases the mutex properly (an owner that ends without releasing
         leaves it abandoned, which is another case).

     tarnis-wintool mousemove CLASS X Y
         hands the first visible window of the class a mouse move to X,Y of
         its client area, as the system does for a pointer that was there,
         and returns once the window has handled it, wherever the real
         pointer is by then.

   Exit code 0 when it did what was asked. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int file_exists(const char *name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

static int hold_mutex(const char *name)
{
    SECURITY_ATTRIBUTES security = {sizeof security, NULL, FALSE};
    HANDLE mutex = CreateMutexA(&security, TRUE, name);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        fprintf(stderr, "wintool: the mutex %s is not ours\n", name);
        return 1;
    }
    HANDLE held = CreateFileA("mutex-held", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(held);
    for (int waited = 0; waited < 120000 && !file_exists("mutex-release"); waited += 20) Sleep(20);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

typedef struct {
    const char *cls;
    HWND found;
} Search;

static BOOL CALLBACK find_visible(HWND hwnd, LPARAM param)
{
    Search *search = (Search *)param;
    char cls[256];
    if (IsWindowVisible(hwnd) && GetClassNameA(hwnd, cls, sizeof cls) && strcmp(cls, search->cls) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

static int mouse_move(const char *cls, int x, int y)
{
    Search search = {cls, NULL};
    EnumWindows(find_visible, (LPARAM)&search);
    if (!search.found) {
        fprintf(stderr, "wintool: no visible window of class %s\n", cls);
        return 1;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(search.found, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 20000, &result)) {
        fprintf(stderr, "wintool: the window did not take the move\n");
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "hold-mutex") == 0) return hold_mutex(argv[2]);
    if (argc == 5 && strcmp(argv[1], "mousemove") == 0) return mouse_move(argv[2], atoi(argv[3]), atoi(argv[4]));
    fprintf(stderr, "usage: tarnis-wintool hold-mutex NAME | mousemove CLASS X Y\n");
    return 2;
}
