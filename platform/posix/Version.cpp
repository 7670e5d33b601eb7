// Linux backend: version resources of Windows programs.
// Provides (formats/Version.h): GetFileVersionInfoSizeA, GetFileVersionInfoA,
// UserLanguageId.
//
// The PE file's resource tree is read by the core's reader
// (platform/formats/Version.cpp): only the headers, the resource directories
// on the way and the version block are read, never the whole program, and
// once for the size and the block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/Files.h"
#include "platform/formats/Version.h"
#include "platform/formats/internal/VersionReader.h"

namespace tarnis {

namespace {

// The block GetFileVersionInfoSizeA read, kept for the GetFileVersionInfoA
// that follows it, so a version costs one read of the file. It is handed over
// only while the file is the same one, unchanged.
struct TKeptBlock {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    std::string block;

    bool Matches(const struct stat& st) const
    {
        return valid && device == st.st_dev && inode == st.st_ino && size == st.st_size &&
               modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec &&
               changed.tv_sec == st.st_ctim.tv_sec && changed.tv_nsec == st.st_ctim.tv_nsec;
    }
};

std::mutex keptLock;
TKeptBlock kept;

enum class EKeep { Keep, Take };

bool ReadVersionBlock(const std::string& path, std::string& block, EKeep keep)
{
    if (path.empty()) return false;
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(path), UINT64_MAX, size);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseRegularFile(fd);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(keptLock);
        const bool same = kept.Matches(st);
        if (keep == EKeep::Take) {
            if (same) block = std::move(kept.block);
            kept = TKeptBlock{};
            if (same) {
                CloseRegularFile(fd);
                return true;
            }
        }
    }
    // Nothing past the size at open is read, whatever the file does meanwhile.
    const auto fetch = [fd, size](uint64_t offset, uint64_t length, std::string& out) {
        if (offset > size || length > size - offset) return false;
        out.resize(static_cast<size_t>(length));
        // A file that shrank under us, or can't be read, fails the fetch.
        return ReadOpenFileAt(fd, offset, out.data(), out.size()) == out.size();
    };
    bool ok = false;
    try {
        ok = ExtractVersionResourceFrom(fetch, size, block, UserLanguageId());
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    CloseRegularFile(fd);
    if (ok && keep == EKeep::Keep) {
        std::lock_guard<std::mutex> lock(keptLock);
        kept = TKeptBlock{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, block};
    }
    return ok;
}

}  // namespace

uint16_t UserLanguageId()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return LanguageIdOfLocale(value);
    }
    return 0;
}

DWORD GetFileVersionInfoSizeA(const std::string& path, DWORD* handle)
{
    if (handle) *handle = 0;
    std::string block;
    return ReadVersionBlock(path, block, EKeep::Keep) ? static_cast<DWORD>(block.size()) : 0;
}

bool GetFileVersionInfoA(const std::string& path, DWORD /*handle*/, DWORD length, void* data)
{
    std::string block;
    if (!data || length < 2 || !ReadVersionBlock(path, block, EKeep::Take)) return false;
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
