// Linux backend: the clock of the timers and waits (internal/Backend.h:
// PlatformTicks), milliseconds of the monotonic clock. Our own rather than
// SDL's, so that timers run before SDL is loaded, or without it.
#include <time.h>

#include "platform/internal/Backend.h"

namespace tarnis {

uint64_t PlatformTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace tarnis
