// Linux backend: the desktop's startup notification (linux/StartupNotification.h).
//
// The desktop names the start in DESKTOP_STARTUP_ID. The id goes on the
// launcher's window as _NET_STARTUP_ID (UTF-8) before it is mapped, and
// once the window is shown the message "remove: ID=..." is broadcast on the
// root window: client messages of 20 bytes each (the first of type
// _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO), the text ending with
// its nul byte, sent from a window of the sender's own. The id is only data:
// a value with spaces, quotes or backslashes is quoted and escaped, so it
// cannot add keys of its own to the message; one that is not text (control
// bytes) or is longer than any desktop writes is ignored.
#include "platform/linux/StartupNotification.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarnis {

namespace {

constexpr size_t kMaxIdBytes = 4096;

std::string& Id()
{
    static std::string id;
    return id;
}

bool Usable(const std::string& id)
{
    if (id.empty() || id.size() > kMaxIdBytes) return false;
    for (const char c : id)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

void LinuxLayers::TakeStartupId()
{
    static bool taken = false;
    if (taken) return;
    taken = true;
    const char* value = std::getenv("DESKTOP_STARTUP_ID");
    if (!value) return;
    std::string id = value;
    unsetenv("DESKTOP_STARTUP_ID");
    if (Usable(id)) Id() = std::move(id);
}

const std::string& LinuxLayers::StartupId() { return Id(); }

std::string LinuxLayers::StartupCompleteMessage(const std::string& id)
{
    const bool quote = id.find_first_of(" \"\\") != std::string::npos;
    std::string message = "remove: ID=";
    if (quote) message += '"';
    for (const char c : id) {
        if (quote && (c == '"' || c == '\\')) message += '\\';
        message += c;
    }
    if (quote) message += '"';
    return message;
}

void LinuxLayers::SetXStartupId(Display* display, Window window)
{
    const std::string& id = Id();
    if (!display || !window || id.empty()) return;
    XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(id.data()), static_cast<int>(id.size()));
}

void LinuxLayers::SendXStartupComplete(Display* display)
{
    std::string& id = Id();
    if (!display || id.empty()) return;
    const std::string message = StartupCompleteMessage(id);
    id.clear();
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window sender = XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly,
                                        CopyFromParent, CWOverrideRedirect, &attributes);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    const size_t total = message.size() + 1;  // with its nul byte
    for (size_t offset = 0; offset < total; offset += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = sender;
        event.xclient.message_type = offset == 0 ? begin : more;
        event.xclient.format = 8;
        const size_t n = std::min<size_t>(20, total - offset);
        std::memcpy(event.xclient.data.b, message.c_str() + offset, n);
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
    XFlush(display);
}

}  // namespace tarnis
