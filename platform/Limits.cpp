/*
 * Counts reserved bytes in one atomic total, shared by all threads.
 */
#include "platform/Limits.h"

#include <atomic>

namespace tarnis {

namespace {
std::atomic<uint64_t> inUse{0};
}

bool ReserveLoadBytes(uint64_t bytes)
{
    uint64_t now = inUse.load();
    do {
        // Comparing with the remainder avoids overflow in now + bytes; a failed exchange reloads
        // now.
        if (bytes > kLoadBudget || now > kLoadBudget - bytes) return false;
    } while (!inUse.compare_exchange_weak(now, now + bytes));
    return true;
}

void ReleaseLoadBytes(uint64_t bytes)
{
    inUse.fetch_sub(bytes);
}

uint64_t LoadBytesInUse()
{
    return inUse.load();
}

}  // namespace tarnis
