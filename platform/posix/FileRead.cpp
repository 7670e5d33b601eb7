// Linux backend: reading files (internal to the backend, see FileRead.h).
#include "platform/posix/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace tarnis {

int OpenRegularFile(const std::string& path, int extraFlags, uint64_t& size)
{
    size = 0;
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
    return fd;
}

bool ReadToEnd(int fd, uint64_t sizeHint, std::string& data)
{
    data.clear();
    // The size is a hint only: a file that grows or shrinks meanwhile is read to its end.
    data.reserve(static_cast<size_t>(std::min<uint64_t>(sizeHint, uint64_t{1} << 26)));
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
}

size_t ReadAt(int fd, uint64_t offset, void* buffer, size_t length)
{
    constexpr auto kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    // pread may return less than asked for; only the end of the file stops it.
    while (done < length) {
        const uint64_t at = offset + done;
        if (at < offset || at > kMaxOffset) break;
        const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace tarnis
