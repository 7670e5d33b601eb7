// Version resources of Windows programs, read from the file on Linux. Only the
// headers and the resource section are read, never the whole program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "platform/PlatformInternal.h"
#include "platform/Version.h"

namespace tarnis {

namespace {

bool ReadVersionBlock(const std::string& path, std::string& block)
{
    if (path.empty()) return false;
    const int fd = open(ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    const auto fetch = [fd](uint64_t offset, uint64_t length, std::string& out) {
        out.resize(static_cast<size_t>(length));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // the file shrank under us, or cannot be read
            done += static_cast<size_t>(n);
        }
        return true;
    };
    const bool ok = ExtractVersionResourceFrom(fetch, static_cast<uint64_t>(st.st_size), block);
    close(fd);
    return ok;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(const std::string& path, DWORD* handle)
{
    if (handle) *handle = 0;
    std::string block;
    return ReadVersionBlock(path, block) ? static_cast<DWORD>(block.size()) : 0;
}

bool GetFileVersionInfoA(const std::string& path, DWORD /*handle*/, DWORD length, void* data)
{
    std::string block;
    if (!data || length < 2 || !ReadVersionBlock(path, block)) return false;
    const size_t copied = std::min<size_t>(length, block.size());
    std::memcpy(data, block.data(), copied);
    // A cut block says how much of it is there, so nothing reads past the buffer.
    if (copied < block.size()) {
        auto* bytes = static_cast<uint8_t*>(data);
        bytes[0] = static_cast<uint8_t>(copied & 0xFF);
        bytes[1] = static_cast<uint8_t>(copied >> 8);
    }
    return true;
}

}  // namespace tarnis
