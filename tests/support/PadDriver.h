#pragma once
// Drives game controllers in the tests of both systems: the core's clock is
// held still once the controllers' support is open, and moved on read by
// read (one every 17 ms while a controller is connected, a look every 2 s
// while none is), so what a held button or stick does over time is exact.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Testing.h"
#include "platform/internal/Backend.h"
#include "platform/internal/Window.h"

namespace PadDriver {

constexpr uint32_t kReadMs = 17;    // a read's interval while a controller is connected
constexpr uint32_t kLookMs = 2000;  // and while none is

// The clock moved on by `ms`; true when the core read the controllers then.
inline bool ReadAfter(uint32_t ms)
{
    using namespace tarnis;
    const uint64_t reads = PlatformTesting::PadReads();
    PlatformTesting::AdvanceClock(ms);
    // With the clock held nothing else comes due: no timer due now, no read comes.
    if (NextTimerDelay() != 0) return false;
    PlatformTesting::RunUntil([reads] { return PlatformTesting::PadReads() > reads; }, 5000);
    return PlatformTesting::PadReads() > reads;
}

// After the window's first frame: waits for the controllers' support to
// open, then holds the clock, the reads in step with it from the next look on.
inline void HoldTheClock()
{
    using namespace tarnis;
    ASSERT_TRUE(PlatformTesting::RunUntil([] { return PlatformTesting::PadsOpen(); }, 5000))
        << "the controllers are opened after the first frame";
    PlatformTesting::FreezeClock();
    ASSERT_TRUE(ReadAfter(kLookMs));
}

// A controller plugged in, found at the next look.
inline void Plug(int32_t& pad)
{
    pad = tarnis::PlatformTesting::AttachPad();
    ASSERT_GE(pad, 0);
    ASSERT_TRUE(ReadAfter(kLookMs));
}

// The controller holds these (the kPad* buttons, the stick) from the next read on.
inline void Hold(int32_t pad, uint32_t buttons, int16_t x = 0, int16_t y = 0)
{
    tarnis::PlatformTesting::SetPad(pad, buttons, x, y);
    ASSERT_TRUE(ReadAfter(kReadMs));
}

// Pressed, then let go.
inline void Tap(int32_t pad, uint32_t buttons)
{
    Hold(pad, buttons);
    Hold(pad, 0);
}

}  // namespace PadDriver
