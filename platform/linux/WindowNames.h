#pragma once
// Framework-private, Linux: the window manager's names of an X window, for
// both window layers (linux/WindowNames.cpp): its names and its class.
#include <string>

struct _XDisplay;

namespace tarnis {

namespace LinuxLayers {

// Sets _NET_WM_NAME (UTF-8) and WM_NAME (Latin-1, else compound text) of
// the window from the UTF-8 caption, whatever the process's locale.
void SetXWindowNames(_XDisplay* display, unsigned long window, const std::string& utf8);

// Sets WM_CLASS: the program file's name, and the application's title.
void SetXWindowClass(_XDisplay* display, unsigned long window);

}  // namespace LinuxLayers

}  // namespace tarnis
