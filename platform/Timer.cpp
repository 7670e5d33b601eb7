// Timers without threads, the same on every system: each knows when it is
// next due, and the backend's message loop fires the due ones and sleeps
// until the next.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "platform/internal/Backend.h"

namespace tarnis {

namespace {

// Every live timer, in the order they were made.
std::vector<TTimer*>& Timers()
{
    static std::vector<TTimer*> timers;
    return timers;
}

bool Active(const TTimer* timer) { return timer->Enabled() && timer->Interval() > 0 && timer->OnTimer; }

// A test may hold the core's clock and move it on by hand; the clock never
// goes back, held or not.
struct TTestClock {
    bool held = false;
    uint64_t heldAt = 0;  // the time while held
    uint64_t ahead = 0;   // how far the clock was moved on before it was let go
};

TTestClock& TestClock()
{
    static TTestClock clock;
    return clock;
}

}  // namespace

uint64_t CoreTicks()
{
    const TTestClock& clock = TestClock();
    return clock.held ? clock.heldAt : PlatformTicks() + clock.ahead;
}

namespace PlatformTesting {

void FreezeClock()
{
    TTestClock& clock = TestClock();
    clock.heldAt = CoreTicks();
    clock.held = true;
}

void AdvanceClock(uint32_t milliseconds)
{
    TTestClock& clock = TestClock();
    if (clock.held) clock.heldAt += milliseconds;
}

void ThawClock()
{
    TTestClock& clock = TestClock();
    if (!clock.held) return;
    // The clock goes on from where it was held, or from the real time if that is later.
    const uint64_t real = PlatformTicks() + clock.ahead;
    if (clock.heldAt > real) clock.ahead += clock.heldAt - real;
    clock.held = false;
}

}  // namespace PlatformTesting

TTimer::TTimer(TComponent* owner) : TComponent(owner)
{
    Timers().push_back(this);
    Restart();
}

TTimer::~TTimer()
{
    auto& timers = Timers();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TTimer::SetInterval(uint32_t milliseconds)
{
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    Restart();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
}

void TTimer::Restart() { dueAt_ = CoreTicks() + interval_; }

void TTimer::Fire(uint64_t now)
{
    // A timer without an interval or a handler does not run, as the system's
    // timer is never created for it.
    if (!enabled_ || interval_ == 0 || !OnTimer || now < dueAt_) return;
    // Ticks missed while the loop was busy are not made up.
    dueAt_ = now + interval_;
    // The handler may free the timer; run a copy and touch nothing after it.
    TNotifyEvent handler = OnTimer;
    handler(this);
}

void RunDueTimers()
{
    const uint64_t now = CoreTicks();
    const std::vector<TTimer*> timers = Timers();
    for (TTimer* timer : timers) {
        const auto& live = Timers();
        if (std::find(live.begin(), live.end(), timer) == live.end()) continue;  // freed by a handler
        timer->Fire(now);
    }
}

int32_t NextTimerDelay()
{
    const uint64_t now = CoreTicks();
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (const TTimer* timer : Timers()) {
        if (!Active(timer)) continue;
        const uint64_t due = timer->DueAt();
        best = std::min(best, due <= now ? 0 : due - now);
    }
    if (best == std::numeric_limits<uint64_t>::max()) return -1;
    return static_cast<int32_t>(std::min<uint64_t>(best, std::numeric_limits<int32_t>::max()));
}

}  // namespace tarnis
