// Timers without threads: each knows when it is next due, and the message
// loop fires the due ones and sleeps until the next.
#include <algorithm>
#include <limits>

#include "platform/sdl/SdlForms.h"

namespace tarnis {

using sdlfw::S;

TTimer::TTimer(TComponent* owner) : TComponent(owner)
{
    S().timers.push_back(this);
    Restart();
}

TTimer::~TTimer()
{
    auto& timers = S().timers;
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

void TTimer::Restart() { dueAt_ = SDL_GetTicks64() + interval_; }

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

namespace sdlfw {

static bool Active(const TTimer* timer) { return timer->Enabled() && timer->Interval() > 0 && timer->OnTimer; }

void RunDueTimers()
{
    uint64_t now = SDL_GetTicks64();
    std::vector<TTimer*> timers = S().timers;
    for (TTimer* timer : timers) {
        const auto& live = S().timers;
        if (std::find(live.begin(), live.end(), timer) == live.end()) continue;  // freed by a handler
        timer->Fire(now);
    }
}

int32_t NextTimerDelay()
{
    uint64_t now = SDL_GetTicks64();
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (const TTimer* timer : S().timers) {
        if (!Active(timer)) continue;
        uint64_t due = timer->DueAt();
        best = std::min(best, due <= now ? 0 : due - now);
    }
    if (best == std::numeric_limits<uint64_t>::max()) return -1;
    return static_cast<int32_t>(std::min<uint64_t>(best, std::numeric_limits<int32_t>::max()));
}

}  // namespace sdlfw

}  // namespace tarnis
