// The floor under Wine: a bare Win32 program that shows the bitmap in a
// borderless popup window of its size, centred on the screen, painted with
// one SetDIBitsToDevice, as small a Windows program as can show it.
//
//   startup_bare_win32.exe <picture.bmp> [<sound.wav>]
//
// With a wave file it also plays that once the window is painted
// (PlaySoundA, asynchronously), as the launcher plays its background sound:
// what the system's audio stack costs a program. It ends when its window is
// closed (WM_CLOSE).
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

#include "bench/startup/Bmp24.h"

namespace {

Bmp24 picture;
BITMAPINFO info;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                          static_cast<UINT>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (__argc < 2 || __argc > 3 || !ReadBmp24(__argv[1], picture)) {
        MessageBoxA(nullptr, "usage: startup_bare_win32.exe <picture.bmp> (24 or 32 bits) [<sound.wav>]",
                    "startup_bare_win32", MB_OK);
        return 2;
    }
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = "StartupBareWin32";
    RegisterClassA(&windowClass);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - picture.width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - picture.height) / 2;
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Tarnis", WS_POPUP, x, y, picture.width,
                                  picture.height, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (__argc == 3) PlaySoundA(__argv[2], nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
