// Linux backend: the window manager's names of an X window, for either
// window layer (linux/WindowNames.h); and its class, WM_CLASS: the program
// file's name, and the application's title.
//
// A window's title is its UTF-8 name, _NET_WM_NAME, set as it is; and
// WM_NAME, whose type is Latin-1 (STRING), in Latin-1 when the title has no
// other letters, else as compound text (which names the character set of
// each run), else with "?" for the letters Latin-1 lacks. Xlib's own
// conversions go through the process's locale, which is "C" here (the
// program never sets one), and would mangle any letter outside ASCII.
#include "platform/linux/WindowNames.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "platform/Forms.h"
#include "platform/internal/TextRaster.h"

namespace tarnis {

namespace {

// The title in Latin-1; false when a letter of it has no place there ("?" then).
bool Latin1(const std::string& utf8, std::string& out)
{
    bool all = true;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k) code = (code << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        const bool fits = code <= 0xFF && (n > 1 || c < 0x80);
        out += fits ? static_cast<char>(code) : '?';
        all = all && fits;
        i += n;
    }
    return all;
}

}  // namespace

void LinuxLayers::SetXWindowNames(Display* display, Window window, const std::string& utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, bytes, static_cast<int>(utf8.size()));
    std::string latin1;
    if (!Latin1(utf8, latin1)) {
        char* list[] = {const_cast<char*>(utf8.c_str())};
        XTextProperty compound{};
        if (Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &compound) == Success) {
            XSetWMName(display, window, &compound);
            XFree(compound.value);
            return;
        }
    }
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
}

void LinuxLayers::SetXWindowClass(Display* display, Window window)
{
    std::string name = Application ? Application->ExeName() : std::string();
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty()) name = "tarnis";
    std::string klass = Application && !Application->Title().empty() ? ProgramTextToUtf8(Application->Title()) : name;
    XClassHint hint{};
    hint.res_name = name.data();
    hint.res_class = klass.data();
    XSetClassHint(display, window, &hint);
}

}  // namespace tarnis
