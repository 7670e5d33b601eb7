// The accessible model (platform/Accessibility.h): the windows and their
// controls as a screen reader reads them, and the events the bridges tell.
#include "platform/Accessibility.h"

#include <algorithm>

#include "platform/internal/CanvasTarget.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"

namespace tarnis {

namespace {

// What was last told of a window: its serial and its controls' states.
struct TKnownWindow {
    // Identifies the entry: AccessibleWindowMade adds a form only when Known finds none, so a form
    // has at most one.
    TForm* form = nullptr;
    uint32_t serial = 0;
    // The control id last recorded as focused, -1 for none; AccessibleFocusChanged compares
    // against it to drop repeats.
    int32_t focus = -1;
    std::vector<std::pair<int32_t, uint32_t>> controls;  // id, state
    // While false, the next AccessibleSync only records the controls as a baseline and reports
    // nothing.
    bool synced = false;
};

// Entries stand in the order the windows were registered; serials start at 1, so 0 never names a
// window.
struct TModel {
    std::vector<TKnownWindow> windows;
    uint32_t nextSerial = 1;
    TAccessibleListener* listener = nullptr;
};

TModel& M()
{
    static TModel model;
    return model;
}

// The pointer leads into the vector, so adding or erasing an entry invalidates it; look it up
// again after either.
TKnownWindow* Known(const TForm& form)
{
    for (TKnownWindow& known : M().windows)
        if (known.form == &form) return &known;
    return nullptr;
}

// Keeps the order of AccessibleItems, which AccessibleSync relies on when it compares two
// snapshots position by position.
std::vector<std::pair<int32_t, uint32_t>> StatesOf(TForm& form)
{
    std::vector<std::pair<int32_t, uint32_t>> states;
    for (const TAccessibleItem& item : form.AccessibleItems()) states.emplace_back(item.id, item.state);
    return states;
}

// Turns a form's item into what a bridge reads: text in UTF-8, bounds in device pixels, and states
// the item itself doesn't carry.
TAccessibleNode NodeOf(TForm& form, const TAccessibleItem& item)
{
    TFormWindow* w = form.Window();
    // A form without a native window is described unscaled.
    const double scale = w ? w->scale : 1.0;
    TAccessibleNode node;
    node.id = item.id;
    node.name = ProgramTextToUtf8(item.plain ? item.name : TextAsShown(item.name));
    node.role = item.role;
    node.state = item.state;
    if (item.role == arPushButton) node.state |= asFocusable;
    if (form.Visible()) node.state |= asShowing;
    node.client = DeviceRect(item.bounds, scale);
    // The client rectangle moved by the form's position: a left edge of 10 in a form at 200 gives
    // 210.
    node.screen = TRect{node.client.Left + form.Left(), node.client.Top + form.Top(), node.client.Right + form.Left(),
                        node.client.Bottom + form.Top()};
    if (!item.defaultAction.empty()) node.action = "press";
    if (!item.plain) node.keyBinding = Accessible::KeyBindingOf(item.name);
    return node;
}

}  // namespace

namespace Accessible {

std::vector<TForm*> Windows()
{
    std::vector<TForm*> forms;
    for (const TKnownWindow& known : M().windows) forms.push_back(known.form);
    return forms;
}

uint32_t SerialOf(TForm& form)
{
    // Registers a form not yet known, so asking for a serial always gives one; the second lookup
    // finds the entry just added.
    if (const TKnownWindow* known = Known(form)) return known->serial;
    AccessibleWindowMade(form);
    return Known(form)->serial;
}

// Gives null once the window is gone, which makes a serial a safer thing to hold across callbacks
// than a form pointer.
TForm* FormOfSerial(uint32_t serial)
{
    for (const TKnownWindow& known : M().windows)
        if (known.serial == serial) return known.form;
    return nullptr;
}

TAccessibleNode WindowNode(TForm& form)
{
    TAccessibleNode node;
    // Stands for the window itself, in the place where controls have their item id.
    node.id = -1;
    node.name = ProgramTextToUtf8(form.Caption());
    node.role = form.AccessibleWindowRole();
    if (form.Visible()) node.state |= asShowing;
    const TFormWindow* w = form.Window();
    if (w && WindowLayer().active == w) node.state |= asActive;
    // The frame buffer's real size wins; until it has one, the form's size is scaled instead.
    const int32_t width = w && w->fbWidth > 0 ? w->fbWidth : DeviceSize(form.Width(), w ? w->scale : 1.0);
    const int32_t height = w && w->fbHeight > 0 ? w->fbHeight : DeviceSize(form.Height(), w ? w->scale : 1.0);
    node.client = TRect{0, 0, width, height};
    node.screen = TRect{form.Left(), form.Top(), form.Left() + width, form.Top() + height};
    return node;
}

std::vector<TAccessibleNode> Children(TForm& form)
{
    std::vector<TAccessibleNode> nodes;
    for (const TAccessibleItem& item : form.AccessibleItems()) nodes.push_back(NodeOf(form, item));
    return nodes;
}

// Leaves `node` untouched when no item has the id.
bool Child(TForm& form, int32_t id, TAccessibleNode& node)
{
    for (const TAccessibleItem& item : form.AccessibleItems()) {
        if (item.id != id) continue;
        node = NodeOf(form, item);
        return true;
    }
    return false;
}

bool PressAllowed(TForm& form, int32_t id)
{
    return form.Visible() && WindowLayer().inputHeld == 0 && form.AccessibleActionAllowed(id);
}

// The conditions are tested again at the moment of the press, since the form may have been hidden
// or input held since a caller last asked.
bool Press(TForm& form, int32_t id) { return PressAllowed(form, id) && form.AccessibleDefaultAction(id); }

std::string KeyBindingOf(const std::string& label)
{
    std::vector<size_t> underlined;
    const std::string shown = StripPrefixes(label, underlined);
    // An underline position at or past the end of the shown text has no character to bind.
    if (underlined.empty() || underlined.front() >= shown.size()) return {};
    // The marked character, in upper case where it is a Latin letter.
    const size_t at = underlined.front();
    std::string key;
    const auto first = static_cast<unsigned char>(shown[at]);
    if (first < 0x80) {
        key = std::string(1, static_cast<char>(first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first));
    } else {
        // One character of the code page (a lead byte takes its trail byte along).
        const std::string utf8 = ProgramTextToUtf8(shown.substr(at, 2));
        // Two bytes may have been two characters; only the first is kept. If the conversion gives
        // C3 89 74, the count passes the continuation byte 89, stops at 74, and the key is C3 89.
        size_t length = 1;
        while (length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) ++length;
        key = utf8.substr(0, length);
    }
    if (key == " ") return {};
    return "Alt+" + key;
}

}  // namespace Accessible

void SetAccessibleListener(TAccessibleListener* listener)
{
    M().listener = listener;
    // What the new listener hears of starts from what the windows show now.
    for (TKnownWindow& known : M().windows) known.synced = false;
}

void AccessibleWindowMade(TForm& form)
{
    if (Known(form)) return;
    TModel& m = M();
    TKnownWindow known{};
    known.form = &form;
    known.serial = m.nextSerial++;
    m.windows.push_back(std::move(known));
    // After serial 0xFFFFFFFF the unsigned counter wraps to 0, which is skipped.
    if (m.nextSerial == 0) m.nextSerial = 1;
}

void AccessibleWindowGone(TForm& form)
{
    TModel& m = M();
    const auto found = std::find_if(m.windows.begin(), m.windows.end(), [&](const TKnownWindow& k) { return k.form == &form; });
    if (found == m.windows.end()) return;
    // Copied first because erasing invalidates `found`. The entry goes before the listener is
    // told, so a lookup from inside the callback no longer finds the window.
    const uint32_t serial = found->serial;
    m.windows.erase(found);
    if (m.listener) m.listener->WindowGone(form, serial);
}

void AccessibleWindowShown(TForm& form, bool shown)
{
    AccessibleWindowMade(form);
    if (M().listener) M().listener->WindowShown(form, shown);
}

void AccessibleWindowActivated(TForm& form, bool active)
{
    if (M().listener && Known(form)) M().listener->WindowActivated(form, active);
}

void AccessibleFocusChanged(TForm& form, int32_t id)
{
    TKnownWindow* known = Known(form);
    if (!known) return;
    // A control the reader cannot see (laid out off the window) holds no focus it could be told.
    if (id >= 0) {
        bool described = false;
        for (const TAccessibleItem& item : form.AccessibleItems()) described = described || item.id == id;
        if (!described) id = -1;
    }
    const int32_t from = known->focus;
    if (from == id) return;
    // Stored before the listener is called, so a nested call with the same id returns at once.
    known->focus = id;
    // The focus is told as it moves, each move on its own; the states the
    // next comparison finds have it already.
    for (auto& control : known->controls) {
        if (control.first == from) control.second &= ~asFocused;
        if (control.first == id) control.second |= asFocused;
    }
    if (M().listener) M().listener->FocusMoved(form, from, id);
}

void AccessibleSync()
{
    TModel& m = M();
    // Without a listener no snapshot is taken; SetAccessibleListener clears `synced`, so a later
    // one starts from a fresh baseline.
    if (!m.listener) return;
    // A listener may end a window: the list is walked by serial number.
    std::vector<uint32_t> serials;
    for (const TKnownWindow& known : m.windows) serials.push_back(known.serial);
    for (const uint32_t serial : serials) {
        TForm* form = Accessible::FormOfSerial(serial);
        if (!form) continue;
        std::vector<std::pair<int32_t, uint32_t>> now = StatesOf(*form);
        TKnownWindow* known = Known(*form);
        if (!known->synced) {
            known->controls = std::move(now);
            known->synced = true;
            continue;
        }
        std::vector<std::pair<int32_t, uint32_t>> before = std::move(known->controls);
        // Saved before any callback runs: a listener that ends the window erases this entry, and
        // the code after the calls uses only the local copies and the serial.
        known->controls = now;
        // Ids must match in number and order: 1, 2 becoming 2, 1 counts as changed children, and
        // no single states are compared.
        bool sameControls = before.size() == now.size();
        for (size_t i = 0; sameControls && i < now.size(); ++i) sameControls = before[i].first == now[i].first;
        if (!sameControls) {
            // The focus went with the controls that went.
            known->focus = -1;
            for (const auto& control : now)
                if (control.second & asFocused) known->focus = control.first;
            m.listener->ChildrenChanged(*form);
            continue;
        }
        for (size_t i = 0; i < now.size() && m.listener; ++i) {
            // The exclusive or leaves the bits that differ. Of these only asHot and asPressed are
            // reported here; focus moves go through AccessibleFocusChanged.
            const uint32_t changed = before[i].second ^ now[i].second;
            for (const uint32_t flag : {asHot, asPressed})
                if ((changed & flag) && Accessible::FormOfSerial(serial))
                    m.listener->StateChanged(*form, now[i].first, flag, (now[i].second & flag) != 0);
        }
    }
}

}  // namespace tarnis
