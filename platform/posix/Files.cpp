// Linux backend: file tests and path resolution.
// Provides (Files.h): PathDelim, SetApplicationFolder, ResolvePath,
// FileExists, DirectoryExists, GetFileAttributesA, SetFileAttributesA,
// OpenFile, and the reading of regular files (OpenRegularFile,
// ReadOpenFileAt, GetFileIdentity, CloseRegularFile). The path helpers and
// whole-file reading are the core's (platform/Files.cpp).
//
// Game folders copied from Windows keep their names but not always their case,
// and skin files name their paths with "\". Both are mended here, once, so the
// code above can keep the Windows spelling: "\" is read as a separator, and a
// name that does not exist as written is matched case-insensitively,
// component by component. FILE_ATTRIBUTE_NORMAL adds the owner's write
// permission.
#include "platform/Files.h"
#include "platform/SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace tarnis {

const char PathDelim = '/';

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` that matches `name` case-blind; the first in byte
// order when several do, so the choice never depends on the directory's order.
bool FindCaseBlind(const std::string& folder, const std::string& name, std::string& match)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (!SameText(name, entry->d_name)) continue;
        if (!found || std::string(entry->d_name) < match) match = entry->d_name;
        found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

namespace {

struct TApplicationFolder {
    std::mutex lock;
    std::string folder;  // without its trailing "/"
};

TApplicationFolder& TheApplicationFolder()
{
    static TApplicationFolder* folder = new TApplicationFolder;  // used until the very end
    return *folder;
}

// How much of `path` is the application folder, kept as written: none when
// the path does not start with it followed by a separator or its end.
size_t LiteralPrefix(const std::string& path)
{
    TApplicationFolder& app = TheApplicationFolder();
    std::lock_guard<std::mutex> guard(app.lock);
    const std::string& folder = app.folder;
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return 0;
    if (path.size() > folder.size() && !IsPathDelimiter(path[folder.size()])) return 0;
    return folder.size();
}

}  // namespace

void SetApplicationFolder(const std::string& folder)
{
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    TApplicationFolder& app = TheApplicationFolder();
    std::lock_guard<std::mutex> guard(app.lock);
    app.folder = name == "/" ? std::string() : name;
}

std::string ResolvePath(const std::string& path, bool* caseBlindMatch)
{
    if (caseBlindMatch) *caseBlindMatch = false;
    std::string written = path;
    std::replace(written.begin() + static_cast<std::ptrdiff_t>(LiteralPrefix(path)), written.end(), '\\', '/');
    if (written.empty() || Exists(written)) return written;

    // Walk the components; once one cannot be found, the rest is kept as written.
    std::string result;
    size_t pos = 0;
    if (written[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= written.size()) {
        size_t end = written.find('/', pos);
        if (end == std::string::npos) end = written.size();
        std::string component = written.substr(pos, end - pos);
        const bool last = end == written.size();

        if (resolving && !component.empty() && component != "." && component != "..") {
            std::string candidate = result + component;
            if (!Exists(candidate)) {
                std::string match;
                if (FindCaseBlind(result, component, match)) {
                    component = match;
                    if (caseBlindMatch) *caseBlindMatch = true;
                } else
                    resolving = false;
            }
        }
        result += component;
        if (!last) result += '/';
        pos = end + 1;
    }
    return result;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t GetFileAttributesA(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(ResolvePath(path).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool SetFileAttributesA(const std::string& path, uint32_t attributes)
{
    if (path.empty()) return false;
    const std::string resolved = ResolvePath(path);
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    // Read-only takes every write permission away; anything else gives the owner's back.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
        mode |= S_IWUSR;
    if (mode == (st.st_mode & 07777)) return true;
    return chmod(resolved.c_str(), mode) == 0;
}

int OpenRegularFile(const std::string& path, uint64_t maxSize, uint64_t& size, bool followLinks)
{
    size = 0;
    if (path.empty()) return -1;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
    if (!regular || static_cast<uint64_t>(st.st_size) > maxSize) {
        close(fd);
        errno = regular ? EFBIG : EINVAL;
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

FILE* OpenFile(const std::string& path, const char* mode)
{
    if (path.empty() || !mode) return nullptr;
    if (mode[0] == 'r' && !std::strchr(mode, '+')) {
        uint64_t size = 0;
        const int fd = OpenRegularFile(ResolvePath(path), UINT64_MAX, size);
        if (fd < 0) return nullptr;
        FILE* file = fdopen(fd, mode);
        if (!file) close(fd);
        return file;
    }
    // "e": the descriptor is closed on exec, so started programs never inherit it.
    const std::string closeOnExec = std::string(mode) + "e";
    return std::fopen(ResolvePath(path).c_str(), closeOnExec.c_str());
}

void CloseRegularFile(int fd)
{
    if (fd >= 0) close(fd);
}

bool GetFileIdentity(int fd, TFileIdentity& identity)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

size_t ReadOpenFileAt(int fd, uint64_t offset, void* buffer, size_t length)
{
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
