// Linux backend: file tests and path resolution.
// Provides (Files.h): PathDelim, ResolvePath, FileExists, DirectoryExists,
// GetFileAttributesA, SetFileAttributesA, OpenFile, ReadWholeFile. The path
// helpers are the core's (platform/Files.cpp).
//
// Game folders copied from Windows keep their names but not always their case,
// and skin files name their paths with "\". Both are mended here, once, so the
// code above can keep the Windows spelling: "\" is read as a separator, and a
// name that does not exist as written is matched case-insensitively,
// component by component. FILE_ATTRIBUTE_NORMAL adds the owner's write
// permission.
#include "platform/Files.h"
#include "platform/SysUtils.h"
#include "platform/posix/FileRead.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string ResolvePath(const std::string& path, bool* caseBlindMatch)
{
    if (caseBlindMatch) *caseBlindMatch = false;
    std::string written = path;
    std::replace(written.begin(), written.end(), '\\', '/');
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

FILE* OpenFile(const std::string& path, const char* mode)
{
    if (path.empty() || !mode) return nullptr;
    // "e": the descriptor is closed on exec, so started programs never inherit it.
    const std::string closeOnExec = std::string(mode) + "e";
    return std::fopen(ResolvePath(path).c_str(), closeOnExec.c_str());
}

bool ReadWholeFile(const std::string& path, std::string& contents)
{
    if (path.empty()) return false;
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(path), 0, size);
    if (fd < 0) return false;
    std::string data;
    const bool ok = ReadToEnd(fd, size, data);
    close(fd);
    if (ok) contents = std::move(data);
    return ok;
}

}  // namespace tarnis
