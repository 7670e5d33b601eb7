#pragma once
// Framework-private, Linux: the window manager's names of an X window, for
// both window layers (linux/WindowNames.cpp).
#include <string>

struct _XDisplay;

namespace tarnis {

namespace LinuxLayers {

// Sets _NET_WM_NAME (UTF-8) and WM_NAME (Latin-1, else compound text) of
// the window from the UTF-8 caption, whatever the process's locale.
void SetXWindowNames(_XDisplay* display, unsigned long window, const std::string& utf8);

}  // namespace LinuxLayers

}  // namespace tarnis
