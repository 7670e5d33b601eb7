/* The demo game's "game": a window that says the game is running, where it
   was started and where its installation is recorded, as a real game finds
   its folder (HKEY_LOCAL_MACHINE\SOFTWARE\Brennick\TN\Tarnis, value "Path").
   It notes the same in "tarnis.log" in its folder, with the command line and
   the arguments it got. Escape or the close box ends it. */
#include "common.h"

#include <stdio.h>
#include <stdlib.h>

static HFONT g_title, g_text;
static char g_folder[MAX_PATH];
static char g_installed[MAX_PATH];

/* The folder the installation recorded, "" when there is none. */
static void read_installed_folder(void)
{
    HKEY key;
    g_installed[0] = '\0';
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brennick\\TN\\Tarnis", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0, size = sizeof g_installed - 1;
    if (RegQueryValueExA(key, "Path", NULL, &type, (BYTE *)g_installed, &size) != ERROR_SUCCESS || type != REG_SZ)
        size = 0;
    g_installed[size] = '\0';
    RegCloseKey(key);
}

/* True when the recorded folder is the one this program lies in. */
static int found_own_folder(void)
{
    char own[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, own, sizeof own);
    if (n == 0 || n >= sizeof own)
        return 0;
    char *slash = strrchr(own, '\\');
    if (!slash)
        return 0;
    *slash = '\0';
    return g_installed[0] != '\0' && lstrcmpiA(own, g_installed) == 0;
}

static void write_log(void)
{
    FILE *log = fopen("tarnis.log", "w");
    if (!log)
        return;
    fprintf(log, "command line: %s\n", GetCommandLineA());
    for (int i = 1; i < __argc; ++i)
        fprintf(log, "argument: %s\n", __argv[i]);
    fprintf(log, "installed in: %s\n", g_installed);
    fprintf(log, "found its folder: %s\n", found_own_folder() ? "yes" : "no");
    fclose(log);
}

static void paint(HWND w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT rc;
    GetClientRect(w, &rc);
    /* Night-sky gradient, drawn as horizontal bands. */
    for (int y = 0; y < rc.bottom; y += 4) {
        int t = y * 255 / (rc.bottom ? rc.bottom : 1);
        HBRUSH b = CreateSolidBrush(RGB(10 + t / 10, 14 + t / 8, 40 + t / 3));
        RECT band = {0, y, rc.right, y + 4};
        FillRect(dc, &band, b);
        DeleteObject(b);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(240, 200, 90));
    SelectObject(dc, g_title);
    RECT t = {0, 40, rc.right, 100};
    DrawTextA(dc, "Tarnis", -1, &t, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    SetTextColor(dc, RGB(220, 225, 235));
    SelectObject(dc, g_text);
    RECT m = {0, 110, rc.right, 140};
    DrawTextA(dc, "The game is running.", -1, &m, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    char line[MAX_PATH + 32];
    snprintf(line, sizeof line, "Started in %s", g_folder);
    RECT f = {10, 150, rc.right - 10, 175};
    DrawTextA(dc, line, -1, &f, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS);
    snprintf(line, sizeof line, "Installed in %s", g_installed[0] ? g_installed : "(not recorded)");
    RECT r = {10, 175, rc.right - 10, 200};
    DrawTextA(dc, line, -1, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS);
    SetTextColor(dc, RGB(150, 160, 185));
    RECT h = {0, rc.bottom - 40, rc.right, rc.bottom - 15};
    DrawTextA(dc, "Press Escape to quit.", -1, &h, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    EndPaint(w, &ps);
}

static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT:
        paint(w);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE)
            DestroyWindow(w);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd, int show)
{
    (void)prev;
    (void)cmd;
    (void)show;
    if (!GetCurrentDirectoryA(sizeof g_folder, g_folder))
        g_folder[0] = '\0';
    read_installed_folder();
    write_log();
    g_title = demo_font(36, FW_BOLD);
    g_text = demo_font(14, FW_NORMAL);
    HWND w = demo_window(instance, "TarnisGame", proc, "Tarnis - The Game", 480, 260);
    if (!w)
        return 1;
    /* The game has no controls; keys go to the window itself. */
    MSG msg;
    ShowWindow(w, SW_SHOWNORMAL);
    UpdateWindow(w);
    SetForegroundWindow(w);
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
