/* The demo game's update program: it "checks" for a newer version for a
   moment, then tells that the installed one is current. */
#include "common.h"

#include <stdio.h>

/* IDCANCEL is also what Escape sends through demo_run's dialog handling, so it shares the button's
   path; TIMER_STEP is the timer's id, not its interval. */
enum { ID_CLOSE = IDCANCEL, TIMER_STEP = 1 };

static int g_progress; /* 0..100 */
static HWND g_status, g_close;

static void paint(HWND w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT bar = {20, 70, 340, 88};
    FrameRect(dc, &bar, (HBRUSH)GetStockObject(GRAY_BRUSH));
    /* The fill stays one pixel inside the frame, leaving 318 pixels to scale: progress 50 ends it
       at 21 + 159 = 180, and 100 at 339, just short of the frame's edge at 340. */
    RECT fill = {21, 71, 21 + (318 * g_progress) / 100, 87};
    HBRUSH b = CreateSolidBrush(RGB(60, 120, 200));
    FillRect(dc, &fill, b);
    DeleteObject(b);
    EndPaint(w, &ps);
}

static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT:
        paint(w);
        return 0;
    case WM_TIMER:
        /* Progress comes from the timer alone: 20 ticks of 5 reach 100, about 0.8 seconds at 40 ms
           each. */
        g_progress += 5;
        if (g_progress >= 100) {
            g_progress = 100;
            KillTimer(w, TIMER_STEP);
            SetWindowTextA(g_status, "Tarnis v2.15 is up to date.");
            EnableWindow(g_close, TRUE);
            SetFocus(g_close);
        }
        /* The bar only grows, so each new fill covers the last one and the background need not be
           erased, which avoids flicker. */
        InvalidateRect(w, NULL, FALSE);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == ID_CLOSE)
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
    (void)show;
    HFONT font = demo_font(13, FW_NORMAL);
    HFONT bold = demo_font(13, FW_BOLD);
    HWND w = demo_window(instance, "TarnisUpdate", proc, "Tarnis Update", 360, 150);
    if (!w)
        return 1;
    demo_child(w, "STATIC", "Tarnis Update", SS_LEFT, 20, 14, 320, 18, -1, bold);
    g_status = demo_child(w, "STATIC", "Looking for a newer version of Tarnis...", SS_LEFT, 20, 40,
                          320, 18, -1, font);
    demo_child(w, "STATIC",
               cmd && strstr(cmd, "-launch") ? "Started by the launcher." : "Started by hand.",
               SS_LEFT, 20, 112, 200, 18, -1, font);
    g_close = demo_child(w, "BUTTON", "Close", BS_DEFPUSHBUTTON | WS_TABSTOP, 260, 108, 80, 26,
                         ID_CLOSE, font);
    /* Started once g_status and g_close are set, since the last tick uses both; the ticks are
       delivered by the message loop in demo_run. */
    SetTimer(w, TIMER_STEP, 40, NULL);
    return demo_run(w);
}
