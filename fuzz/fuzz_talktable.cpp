// The talk-table reader over arbitrary file bytes: open, then look up the
// references around the edges the header sets.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "talktable/TalkTable.h"

using namespace tarnis;

namespace {

// One in-memory file for the whole run, rewritten for each input.
int MemoryFile()
{
    static const int fd = memfd_create("fuzz.tlk", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CTalkTable table;
    if (!table.Open(path)) {
        if (!table.GetString(0).empty() || table.IsOpen()) __builtin_trap();
        return 0;
    }
    const int32_t count = table.Header().stringCount;
    size_t total = 0;
    const int32_t refs[] = {0, 1, 2, count - 1, count, count + 1, -1, INT32_MIN, INT32_MAX};
    for (int32_t r : refs) total += table.GetString(r).size();
    for (int32_t r = 3; r < count && r < 64; ++r) total += table.GetString(r).size();
    // No text can be longer than the file that holds it.
    if (total > size * 128) __builtin_trap();

    // Opening again closes the first table cleanly.
    const bool again = table.Open(path);
    if (again) table.GetString(0);
    table.Close();
    if (table.IsOpen() || table.Header().stringCount != 0) __builtin_trap();
    return 0;
}
