// Linux backend: version resources of Windows programs.
// Provides (Version.h): GetFileVersionInfoSizeA, GetFileVersionInfoA.
//
// The PE file's resource tree is read by the core's reader (platform/
// Version.cpp), through positioned reads: only the headers and the resource
// section are read, never the whole program.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/Files.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/Version.h"
#include "platform/posix/FileRead.h"

namespace tarnis {

namespace {

bool ReadVersionBlock(const std::string& path, std::string& block)
{
    if (path.empty()) return false;
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(path), 0, size);
    if (fd < 0) return false;
    const auto fetch = [fd](uint64_t offset, uint64_t length, std::string& out) {
        out.resize(static_cast<size_t>(length));
        // Short only when the file shrank under us, or cannot be read.
        return ReadAt(fd, offset, out.data(), out.size()) == out.size();
    };
    const bool ok = ExtractVersionResourceFrom(fetch, size, block);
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
