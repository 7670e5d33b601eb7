#pragma once
// Framework-private: the accessible model, what a screen reader is told of
// the program's windows, the same on every system (platform/Accessibility.cpp).
// The system's bridges read it (Windows: win32/Accessibility.cpp, Active
// Accessibility; Linux: linux/AtSpi.cpp, AT-SPI over D-Bus) and turn its
// events into the system's.
//
// A window is a node of its own (its name the caption, as shown) with one
// child for each control its form describes (TForm::AccessibleItems): the
// skinned window's buttons, none on its loader screen; the message box's
// text and its OK button. Every window gets a serial number of its own that
// is never given again, so a client that holds a node of a window that is
// gone finds it gone, not another window's.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace tarnis {

// States of a node beyond the control's own (asFocused, asHot, asPressed).
constexpr uint32_t asFocusable = 0x10;
constexpr uint32_t asShowing = 0x20;  // on the screen: its window is shown
constexpr uint32_t asActive = 0x40;   // a window: the one the system made active

struct TAccessibleNode {
    int32_t id = -1;  // the control's number in its form; -1: the window itself
    std::string name;  // as the player sees it, UTF-8 ("&" marks dropped)
    TAccessibleRole role = arPushButton;
    uint32_t state = 0;  // as* flags
    TRect client{};      // device pixels, relative to the window's client area
    TRect screen{};      // device pixels on the screen
    std::string action;  // "press" (a click) or none
    std::string keyBinding;  // "Alt+P" for a label "&Play", or none
};

namespace Accessible {

// The windows a screen reader sees, in the order they were made.
std::vector<TForm*> Windows();
// The window's serial number (never 0), and the window of a serial number:
// null when it is gone.
uint32_t SerialOf(TForm& form);
TForm* FormOfSerial(uint32_t serial);

TAccessibleNode WindowNode(TForm& form);
std::vector<TAccessibleNode> Children(TForm& form);
// The child with the control number `id`, false when there is none now.
bool Child(TForm& form, int32_t id, TAccessibleNode& node);
// The control's action ("press": a click), refused (false) while the window
// is hidden, shows no buttons, a press of the mouse or a key is under way or
// a wait of the framework runs (as a click is then: it cannot start again
// what is being waited for).
bool Press(TForm& form, int32_t id);
// Whether Press(form, id) would do it now.
bool PressAllowed(TForm& form, int32_t id);

// "Alt+P" for a label with the mark "&P", "" for one without. `label` in
// the program's code page.
std::string KeyBindingOf(const std::string& label);

}  // namespace Accessible

// What a bridge hears of the model.
class TAccessibleListener {
public:
    virtual ~TAccessibleListener() = default;
    // The keyboard focus moved from the control `from` to `to` (-1: none).
    virtual void FocusMoved(TForm& form, int32_t from, int32_t to) = 0;
    // A control's state flag changed (asHot, asPressed).
    virtual void StateChanged(TForm& form, int32_t id, uint32_t flag, bool on) = 0;
    virtual void WindowShown(TForm& form, bool shown) = 0;
    virtual void WindowActivated(TForm& form, bool active) = 0;
    // Controls came or went (the loader screen replaces the menu).
    virtual void ChildrenChanged(TForm& form) = 0;
    // The window is gone; its serial number names nothing from now on.
    virtual void WindowGone(TForm& form, uint32_t serial) = 0;
};

// The bridge that listens (one at a time; null: none).
void SetAccessibleListener(TAccessibleListener* listener);

// ---- the core's calls ------------------------------------------------------
void AccessibleWindowMade(TForm& form);
void AccessibleWindowGone(TForm& form);
void AccessibleWindowShown(TForm& form, bool shown);
void AccessibleWindowActivated(TForm& form, bool active);
void AccessibleFocusChanged(TForm& form, int32_t id);
// Compares what the windows' controls show now with what was last told and
// tells the differences (hot, pressed, controls come or gone). A bridge
// calls it before the message loop waits; cheap when nothing listens.
void AccessibleSync();

}  // namespace tarnis
