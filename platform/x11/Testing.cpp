// Linux backend: the input hooks of Testing.h and WindowTitle on the X11
// layer (in X11Backend::PlatformTesting, handed on by linux/Dispatch.cpp).
// Input is sent to our own window as the events the server would send, so
// it comes back through the connection and takes the program's own path.
// (The tests run headless, on SDL's layer; these serve a program driving a
// real window of its own.)
#include <algorithm>

#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace X11Backend {

namespace PlatformTesting {

namespace {

// Buttons held by the injected input, for the state its moves carry.
unsigned heldButtons = 0;

Window WindowFor(TForm* form) { return form && form->Window() ? X(*form->Window()).window : 0; }

void Send(TForm* form, XEvent& event, long mask)
{
    Display* display = Live();
    const Window window = WindowFor(form);
    if (!display || !window) return;
    event.xany.display = display;
    event.xany.window = window;
    XSendEvent(display, window, False, mask, &event);
    XFlush(display);
}

unsigned XButton(TMouseButton button) { return button == mbLeft ? Button1 : button == mbRight ? Button3 : Button2; }

unsigned XMask(TMouseButton button)
{
    return button == mbLeft ? Button1Mask : button == mbRight ? Button3Mask : Button2Mask;
}

Time clock = 1;

void SendButton(TForm* form, TMouseButton button, int32_t x, int32_t y, bool press, bool doubleClick)
{
    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.button = XButton(button);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.state = heldButtons;
    event.xbutton.same_screen = True;
    // A double-click is a second press soon after the first.
    clock += doubleClick ? 1 : 10000;
    event.xbutton.time = clock;
    if (press) {
        if (TFormWindow* w = form ? form->Window() : nullptr; w && doubleClick) {
            X(*w).clicks = std::max(X(*w).clicks, 1);
            X(*w).lastButton = XButton(button);
            X(*w).lastPressTime = clock - 1;
            X(*w).lastPressX = x;
            X(*w).lastPressY = y;
        }
        heldButtons |= XMask(button);
    } else {
        heldButtons &= ~XMask(button);
    }
    Send(form, event, press ? ButtonPressMask : ButtonReleaseMask);
}

void SendKey(TForm* form, uint16_t key, TShiftState shift, bool press)
{
    Display* display = Live();
    const KeySym keysym = KeysymOf(key);
    if (!display || keysym == NoSymbol) return;
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    unsigned state = 0;
    if (shift & ssShift) state |= ShiftMask;
    if (shift & ssCtrl) state |= ControlMask;
    if (shift & ssAlt) state |= Mod1Mask;
    event.xkey.state = state;
    event.xkey.same_screen = True;
    if (event.xkey.keycode != 0) Send(form, event, press ? KeyPressMask : KeyReleaseMask);
}

}  // namespace

void MouseMove(TForm* form, int32_t x, int32_t y)
{
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.state = heldButtons;
    event.xmotion.same_screen = True;
    Send(form, event, PointerMotionMask);
}

void MouseDown(TForm* form, TMouseButton button, int32_t x, int32_t y, bool doubleClick)
{
    SendButton(form, button, x, y, true, doubleClick);
}

void MouseUp(TForm* form, TMouseButton button, int32_t x, int32_t y) { SendButton(form, button, x, y, false, false); }

void MouseLeave(TForm* form)
{
    XEvent event{};
    event.xcrossing.type = LeaveNotify;
    event.xcrossing.mode = NotifyNormal;
    event.xcrossing.detail = NotifyAncestor;
    Send(form, event, LeaveWindowMask);
}

void KeyDown(TForm* form, uint16_t key, TShiftState shift) { SendKey(form, key, shift, true); }

void KeyUp(TForm* form, uint16_t key, TShiftState shift) { SendKey(form, key, shift, false); }

void CloseRequest(TForm* form)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = S().atoms[aWmProtocols];
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(S().atoms[aWmDeleteWindow]);
    Send(form, event, 0);
}

std::string WindowTitle(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w && w->native ? X(*w).title : std::string();
}

}  // namespace PlatformTesting

}  // namespace X11Backend

}  // namespace tarnis
