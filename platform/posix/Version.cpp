// Version resources of Windows programs, read from the file on Linux. Only the
// headers and the resource section are read, never the whole program.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/Files.h"
#include "platform/PlatformInternal.h"
#include "platform/Version.h"

namespace tarnis {

namespace {

bool ReadVersionBlock(const std::string& path, std::string& block)
{
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(path), UINT64_MAX, size);
    if (fd < 0) return false;
    // Nothing past the size at open is read, whatever the file does meanwhile.
    const auto fetch = [fd, size](uint64_t offset, uint64_t length, std::string& out) {
        if (offset > size || length > size - offset) return false;
        out.resize(static_cast<size_t>(length));
        // A file that shrank under us, or can't be read, fails the fetch.
        return ReadOpenFileAt(fd, offset, out.data(), out.size()) == out.size();
    };
    bool ok = false;
    try {
        ok = ExtractVersionResourceFrom(fetch, size, block);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    CloseRegularFile(fd);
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
