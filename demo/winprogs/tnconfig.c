/* The demo game's configuration program. OK stores the choices in section
   "config" of "tarnis.ini" beside the program, with firstrun=0 so that the
   launcher starts the game from then on; Cancel stores nothing. */
#include "common.h"

#include <stdio.h>

/* OK and Cancel reuse the system's dialog ids because IsDialogMessageA in demo_run turns Enter and
   Escape into WM_COMMAND with IDOK or IDCANCEL, so keys and buttons reach the same branches in
   proc. */
enum { ID_OK = IDOK, ID_CANCEL = IDCANCEL, ID_RES = 100, ID_FULL, ID_MUSIC, ID_SFX };

/* The position here is also the combo box index: WinMain adds the strings in this order, unsorted,
   and save() maps the selection back. The loops in WinMain count three entries, and index 1 is the
   fallback in both places. */
static const char *const kResolutions[] = {"800x600", "1024x768", "1280x1024"};
static char g_ini[MAX_PATH + 16];
static HWND g_res, g_full, g_music, g_sfx;

static void write_int(const char *key, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA("config", key, text, g_ini);
}

static int checked(HWND box)
{
    return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

static void save(void)
{
    /* CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; the fallback to 1024x768
       keeps that from being used as an array index. */
    int res = (int)SendMessageA(g_res, CB_GETCURSEL, 0, 0);
    if (res < 0)
        res = 1;
    WritePrivateProfileStringA("config", "resolution", kResolutions[res], g_ini);
    write_int("fullscreen", checked(g_full));
    write_int("music", checked(g_music));
    write_int("effects", checked(g_sfx));
    write_int("firstrun", 0);
}

static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        /* Saving has to come before DestroyWindow, as save() reads the settings out of the child
           controls, which are destroyed along with their parent. */
        if (LOWORD(wp) == ID_OK) {
            save();
            DestroyWindow(w);
        } else if (LOWORD(wp) == ID_CANCEL) {
            DestroyWindow(w);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

static void check(HWND box, int on)
{
    SendMessageA(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd, int show)
{
    (void)prev;
    (void)show;
    char folder[MAX_PATH];
    demo_own_folder(folder, sizeof folder);
    /* No separator is needed, as the folder keeps its trailing backslash: "C:\Game\" gives
       "C:\Game\tarnis.ini". The 16 extra bytes of g_ini hold the file name after the longest
       folder. */
    snprintf(g_ini, sizeof g_ini, "%starnis.ini", folder);
    /* Only the greeting depends on this; the controls and what OK stores are the same either way. */
    int firstRun = cmd && strstr(cmd, "-firstrun") != NULL;

    HFONT font = demo_font(13, FW_NORMAL);
    HFONT bold = demo_font(13, FW_BOLD);
    HWND w = demo_window(instance, "TarnisConfig", proc, "Tarnis Configuration", 360, 250);
    if (!w)
        return 1;

    demo_child(w, "STATIC",
               firstRun ? "Welcome! Choose your settings for the first game."
                        : "Choose how Tarnis looks and sounds.",
               SS_LEFT, 16, 12, 328, 18, -1, bold);

    demo_child(w, "BUTTON", "Display", BS_GROUPBOX, 12, 38, 336, 76, -1, font);
    demo_child(w, "STATIC", "Resolution:", SS_LEFT, 26, 62, 80, 18, -1, font);
    /* For a drop-down list the height of 120 includes the opened list, not just the closed field. */
    g_res = demo_child(w, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 110, 58, 130,
                       120, ID_RES, font);
    for (int i = 0; i < 3; ++i)
        SendMessageA(g_res, CB_ADDSTRING, 0, (LPARAM)kResolutions[i]);
    g_full = demo_child(w, "BUTTON", "Full screen", BS_AUTOCHECKBOX | WS_TABSTOP, 26, 86, 150, 20,
                        ID_FULL, font);

    demo_child(w, "BUTTON", "Sound", BS_GROUPBOX, 12, 122, 336, 76, -1, font);
    g_music = demo_child(w, "BUTTON", "Music", BS_AUTOCHECKBOX | WS_TABSTOP, 26, 144, 150, 20,
                         ID_MUSIC, font);
    g_sfx = demo_child(w, "BUTTON", "Sound effects", BS_AUTOCHECKBOX | WS_TABSTOP, 26, 168, 150,
                       20, ID_SFX, font);

    demo_child(w, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 180, 212, 80, 26, ID_OK, font);
    demo_child(w, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 268, 212, 80, 26, ID_CANCEL, font);

    /* Start from what was chosen before, if anything. */
    char res[32];
    GetPrivateProfileStringA("config", "resolution", "1024x768", res, sizeof res, g_ini);
    /* A stored text that matches no entry leaves index 1 selected: "1280x1024" gives 2, while
       "640x480" stays at 1024x768. */
    int sel = 1;
    for (int i = 0; i < 3; ++i)
        if (strcmp(res, kResolutions[i]) == 0)
            sel = i;
    SendMessageA(g_res, CB_SETCURSEL, sel, 0);
    /* A missing file or key reads as 1, so the three boxes start ticked until something else has
       been saved. */
    check(g_full, GetPrivateProfileIntA("config", "fullscreen", 1, g_ini));
    check(g_music, GetPrivateProfileIntA("config", "music", 1, g_ini));
    check(g_sfx, GetPrivateProfileIntA("config", "effects", 1, g_ini));

    return demo_run(w);
}
