/* The demo game's "game": a window that says the game is running and where it
   was started. Escape or the close box ends it. */
#include "common.h"

#include <stdio.h>

static HFONT g_title, g_text;
static char g_folder[MAX_PATH];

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
