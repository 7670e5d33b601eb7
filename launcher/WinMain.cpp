// The program entry. No command line is read.
#include "launcher/Main.h"

#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdlib>
#endif

namespace {

#if defined(__GLIBC__)
// The launcher's few threads share one malloc arena, and large blocks (the
// files read whole, the decoded pictures and sounds) are mapped on their own
// and handed back when freed, so that their pages are not kept in the heap
// after them. A fixed threshold also keeps the allocator from raising it (and
// the heap's trimming point with it) once the first such block is freed.
// What the player set in the environment is left as it is.
void SetUpAllocator()
{
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 1);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (!std::getenv("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}
#else
void SetUpAllocator() {}
#endif

}  // namespace

int main()
{
    SetUpAllocator();
    return tarnis::RunLauncher();
}
