// Game controllers, the same on every system: when they are read, and what
// they do. The D-pad and the left stick move as the arrow keys do (the stick
// once pushed past its dead zone; a held direction repeats after 400 ms, then
// every 150 ms), A presses as Enter does and B is Escape. They reach the
// active window as the key messages the keyboard brings (WM_KEYDOWN, with the
// repeat bit for a repeat, and WM_KEYUP), so a form needs no path of its own
// for them. A controller unplugged while it holds A lets the press go without
// a click (WM_CANCELMODE), as does a window that stops being the active one.
//
// They are read on the core's timer: first once a window is active and a
// first frame has reached the screen (the window never waits for them), then
// at most 60 times a second while one is connected, every 2 s while none is,
// and not at all while no window of the program is active. The backend only
// reads (internal/Backend.h: NativePadsOpen, NativePadsRead, NativePadsClose).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/Testing.h"
#include "platform/internal/Backend.h"
#include "platform/internal/Window.h"

namespace tarnis {

namespace {

constexpr uint32_t kReadIntervalMs = 17;    // at most 60 reads a second
constexpr uint32_t kLookIntervalMs = 2000;  // no controller: a look for one every 2 s
constexpr uint32_t kRepeatDelayMs = 400;
constexpr uint32_t kRepeatIntervalMs = 150;
// The stick gives a direction past half its travel along its longer axis,
// and lets it go back inside the dead zone (a quarter), so a stick held near
// the threshold does not flicker.
constexpr int32_t kStickPress = 16384;
constexpr int32_t kStickDeadZone = 8192;

constexpr uint32_t kDirections = kPadUp | kPadDown | kPadLeft | kPadRight;
constexpr uint32_t kKnownButtons = kDirections | kPadSouth | kPadEast;

struct TPadKey {
    uint32_t button;
    uint16_t key;
};
constexpr TPadKey kKeys[] = {{kPadUp, VK_UP},        {kPadDown, VK_DOWN},  {kPadLeft, VK_LEFT},
                             {kPadRight, VK_RIGHT},  {kPadSouth, VK_RETURN}, {kPadEast, VK_ESCAPE}};

// A controller as the core last saw it.
struct TPadRecord {
    uint32_t id;
    uint32_t held;   // its buttons and its stick's direction
    uint32_t stick;  // the stick's direction (one kPad* direction, or 0)
};

struct TPads {
    TTimer* timer = nullptr;
    bool opened = false;
    bool unavailable = false;  // the system has no controller support
    uint64_t reads = 0;
    std::vector<TPadRecord> pads;
    uint32_t held = 0;     // every controller together
    uint32_t ignored = 0;  // held when the target window changed: they act again once let go
    TFormWindow* target = nullptr;
    bool resync = false;  // the target changed: the next read only notes what is held
    uint32_t repeating = 0;  // the direction that repeats while held
    uint64_t repeatAt = 0;
};

TPads& Pads()
{
    static TPads pads;
    return pads;
}

// A message for a window, sent once the state is up to date: a form's
// handler may run a nested loop that reads the controllers again.
struct TPadMessage {
    UINT msg;
    uint16_t key;
    intptr_t lParam;
};

constexpr intptr_t kKeyDownLParam = 1;
constexpr intptr_t kKeyRepeatLParam = 1 | KF_REPEAT_LPARAM;
constexpr intptr_t kKeyUpLParam = 1 | (intptr_t(3) << 30);  // down before, up now

uint16_t KeyOf(uint32_t button)
{
    for (const TPadKey& k : kKeys)
        if (k.button == button) return k.key;
    return 0;
}

// The window the controllers act on: the active one, while it shows.
TFormWindow* Target()
{
    TFormWindow* active = WindowLayer().active;
    return WindowAlive(active) && active->form->Visible() ? active : nullptr;
}

uint32_t StickDirection(int16_t stickX, int16_t stickY, uint32_t current)
{
    const int32_t x = stickX;
    const int32_t y = stickY;
    const int32_t ax = std::abs(x);
    const int32_t ay = std::abs(y);
    if (current != 0) {
        // Held until the stick is back in the dead zone, or clearly pushed another way.
        const int32_t along = current == kPadRight ? x : current == kPadLeft ? -x : current == kPadDown ? y : -y;
        const int32_t across = (current & (kPadLeft | kPadRight)) ? ay : ax;
        if (along >= kStickDeadZone && !(across >= kStickPress && across > along)) return current;
    }
    if (std::max(ax, ay) < kStickPress) return 0;
    if (ax >= ay) return x > 0 ? kPadRight : kPadLeft;
    return y > 0 ? kPadDown : kPadUp;
}

void Deliver(TFormWindow* w, const std::vector<TPadMessage>& messages)
{
    for (const TPadMessage& m : messages) {
        // A message may close the window, or run a loop the window goes in.
        if (!WindowAlive(w)) return;
        if (m.msg == WM_CANCELMODE)
            w->form->Perform(WM_CANCELMODE, 0, 0);
        else
            WindowKey(*w, m.msg, m.key, m.lParam, 0);
    }
}

// The controllers act on another window from now on (or on none): a press
// of A the old one holds ends without a click, and what is held at the next
// read acts on the new one only once let go.
void SwitchTarget(TFormWindow* target)
{
    TPads& p = Pads();
    if (target == p.target) return;
    TFormWindow* old = p.target;
    const bool pressing = (p.held & ~p.ignored & kPadSouth) != 0;
    p.target = target;
    p.resync = true;
    p.repeating = 0;
    if (pressing && WindowAlive(old)) Deliver(old, {{WM_CANCELMODE, 0, 0}});
}

void Schedule();

void Read()
{
    TPads& p = Pads();
    if (!p.opened) {
        p.opened = NativePadsOpen();
        p.unavailable = !p.opened;
        if (!p.opened) {
            Schedule();
            return;
        }
    }
    std::vector<TPadState> states;
    NativePadsRead(states);
    ++p.reads;
    const uint64_t now = CoreTicks();

    std::vector<TPadRecord> pads;
    uint32_t held = 0;
    for (const TPadState& state : states) {
        uint32_t stick = 0;
        for (const TPadRecord& old : p.pads)
            if (old.id == state.id) stick = old.stick;
        stick = StickDirection(state.stickX, state.stickY, stick);
        const TPadRecord record{state.id, (state.buttons & kKnownButtons) | stick, stick};
        held |= record.held;
        pads.push_back(record);
    }
    // What a controller held as it was unplugged is let go without a release.
    uint32_t unplugged = 0;
    for (const TPadRecord& old : p.pads) {
        const bool still = std::any_of(pads.begin(), pads.end(), [&](const TPadRecord& r) { return r.id == old.id; });
        if (!still) unplugged |= old.held;
    }
    unplugged &= ~held;
    p.pads = std::move(pads);

    SwitchTarget(Target());
    TFormWindow* target = p.target;
    if (p.resync || !target) {
        // A window that just became the target (or none) gets nothing of
        // what is held already.
        p.held = held;
        p.ignored = held;
        p.repeating = 0;
        p.resync = false;
        Schedule();
        return;
    }

    std::vector<TPadMessage> messages;
    const uint32_t pressed = held & ~p.held;
    const uint32_t released = p.held & ~held;
    if (unplugged & kPadSouth & ~p.ignored) messages.push_back({WM_CANCELMODE, 0, 0});
    for (const TPadKey& k : kKeys)
        if (released & ~unplugged & ~p.ignored & k.button) messages.push_back({WM_KEYUP, k.key, kKeyUpLParam});
    p.ignored &= held;
    for (const TPadKey& k : kKeys) {
        if (!(pressed & k.button)) continue;
        messages.push_back({WM_KEYDOWN, k.key, kKeyDownLParam});
        if (k.button & kDirections) {
            // The last direction pressed is the one that repeats, as the keyboard's last key.
            p.repeating = k.button;
            p.repeatAt = now + kRepeatDelayMs;
        }
    }
    if (!(held & p.repeating)) {
        p.repeating = 0;
    } else if (!(pressed & p.repeating) && now >= p.repeatAt) {
        messages.push_back({WM_KEYDOWN, KeyOf(p.repeating), kKeyRepeatLParam});
        // One repeat a read, however late the read comes.
        p.repeatAt = std::max(p.repeatAt + kRepeatIntervalMs, now + 1);
    }
    p.held = held;
    Schedule();
    Deliver(target, messages);
}

void Schedule()
{
    TPads& p = Pads();
    const bool wanted = !p.unavailable && WindowLayer().framePresented && Target() != nullptr;
    if (!wanted) {
        if (p.timer) p.timer->SetEnabled(false);
        return;
    }
    if (!p.timer) {
        p.timer = new TTimer(nullptr);
        p.timer->SetEnabled(false);
        p.timer->OnTimer = [](TObject*) { Read(); };
    }
    p.timer->SetInterval(!p.opened ? 1 : p.pads.empty() ? kLookIntervalMs : kReadIntervalMs);
    p.timer->SetEnabled(true);
}

}  // namespace

void PadsScheduleChanged()
{
    // A window that is no longer the active one lets a press go at once.
    SwitchTarget(Target());
    Schedule();
}

void PadsEnded()
{
    TPads& p = Pads();
    if (p.opened) NativePadsClose();
    // The timer stays for the next application: one that ends as the
    // process does may outlive the list of timers.
    TTimer* timer = p.timer;
    if (timer) timer->SetEnabled(false);
    p = TPads{};
    p.timer = timer;
    WindowLayer().framePresented = false;
}

namespace PlatformTesting {

bool PadsOpen() { return Pads().opened; }

uint64_t PadReads() { return Pads().reads; }

}  // namespace PlatformTesting

}  // namespace tarnis
