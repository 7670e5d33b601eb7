/* Small helpers shared by the demo game's three Windows programs: a centred
   fixed-size window, the dialog font, child controls and a message loop that
   gives Tab, Enter and Escape their dialog meaning. */
#ifndef DEMO_COMMON_H
#define DEMO_COMMON_H

#include <windows.h>
#include <string.h>

static inline HFONT demo_font(int height, int weight)
{
    return CreateFontA(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "Tahoma");
}

/* A window of the given client size, centred on the primary screen. */
static inline HWND demo_window(HINSTANCE instance, const char *cls, WNDPROC proc, const char *title,
                        int width, int height)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hIcon = LoadIcon(NULL, IDI_APPLICATION);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = cls;
    RegisterClassA(&wc);

    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, style, FALSE);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    return CreateWindowExA(WS_EX_CONTROLPARENT, cls, title, style, x, y, w, h, NULL, NULL,
                           instance, NULL);
}

static inline HWND demo_child(HWND parent, const char *cls, const char *text, DWORD style, int x, int y,
                       int w, int h, int id, HFONT font)
{
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             (HMENU)(INT_PTR)id, (HINSTANCE)GetWindowLongPtrA(parent, GWLP_HINSTANCE),
                             NULL);
    SendMessageA(c, WM_SETFONT, (WPARAM)font, TRUE);
    return c;
}

static inline int demo_run(HWND window)
{
    MSG msg;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetForegroundWindow(window);
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (IsDialogMessageA(window, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}

/* Folder of this program, with its trailing backslash. */
static inline void demo_own_folder(char *out, DWORD size)
{
    DWORD n = GetModuleFileNameA(NULL, out, size);
    if (n == 0 || n >= size) {
        out[0] = '\0';
        return;
    }
    while (n > 0 && out[n - 1] != '\\' && out[n - 1] != '/')
        --n;
    out[n] = '\0';
}

#endif
