#include "platform/StreamIO.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnis {

int64_t StreamSize(FILE* stream)
{
    struct stat st {};
    if (!stream || fstat(fileno(stream), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

size_t ReadStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t length)
{
    if (!stream || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    const int fd = fileno(stream);
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    // pread may return less than asked for; only the end of the file stops it.
    while (done < length) {
        const uint64_t at = offset + done;
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
        const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace tarnis
