// Linux backend: file tests and path resolution.
// Provides (Files.h): PathDelim, SetApplicationFolder, ResolvePath,
// TFileFinder, FileExists, DirectoryExists, GetFileAttributesA,
// SetFileAttributesA, OpenFile, and the reading of regular files (OpenRegularFile,
// ReadOpenFileAt, GetFileIdentity, CloseRegularFile). The path helpers and
// whole-file reading are the core's (platform/Files.cpp).
//
// Game folders copied from Windows keep their names but not always their case,
// and skin files name their paths with "\". Both are mended here, once, so the
// code above can keep the Windows spelling: "\" is read as a separator, and a
// name that does not exist as written is matched case-insensitively,
// component by component. FILE_ATTRIBUTE_NORMAL adds the owner's write
// permission.
//
// A name that exists as written costs one look-up (TFileFinder opens it
// there and then); one that does not is mended from the longest part of it
// that exists as written, found from the end, so a file's own name in other
// letters costs a look-up of its folder and one listing of it (once for all
// the names a finder looks for there), not a look-up of every folder above it.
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnis {

const char PathDelim = '/';

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A folder's entries, as one listing saw them.
struct TFolderNames {
    bool listed = false;  // false: the folder could not be listed
    std::unordered_set<std::string> names;
    // By the name in lower case: the first entry in byte order that matches
    // it case-blind, so the choice never depends on the directory's order.
    std::unordered_map<std::string, std::string> firstMatch;
};

std::string LowerName(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

TFolderNames ListFolder(const std::string& folder)
{
    TFolderNames folderNames;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return folderNames;
    folderNames.listed = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        folderNames.names.insert(name);
        auto [it, added] = folderNames.firstMatch.emplace(LowerName(name), name);
        if (!added && name < it->second) it->second = name;
    }
    closedir(dir);
    return folderNames;
}

// The folders a TFileFinder has listed, by the folder's path as listed
// (with its trailing "/"; empty for the current folder).
using TListingCache = std::unordered_map<std::string, TFolderNames>;

// Looks names up in folders: in the listings kept, where there is one, else
// by asking the system (and, for a case-blind match, listing the folder,
// kept when there is a cache).
class TNameLookup {
public:
    explicit TNameLookup(TListingCache* cache) : cache_(cache) {}

    // True when `folder` + `name` exists as written (lstat: a link that leads
    // nowhere exists). `name` is one component, not "." or ".." or empty.
    bool Exists(const std::string& folder, const std::string& name)
    {
        if (const TFolderNames* known = Known(folder)) return known->names.count(name) != 0;
        return tarnis::Exists(folder + name);
    }
    // True when the folder `folder` (with its trailing "/") is known to
    // exist without asking: it was listed.
    bool Listed(const std::string& folder) { return Known(folder) != nullptr; }

    // The entry of `folder` that matches `name` case-blind.
    bool FindCaseBlind(const std::string& folder, const std::string& name, std::string& match)
    {
        const TFolderNames* names = Known(folder);
        TFolderNames scratch;
        if (!names) {
            if (cache_) {
                names = &cache_->insert_or_assign(folder, ListFolder(folder)).first->second;
            } else {
                scratch = ListFolder(folder);
                names = &scratch;
            }
        }
        const auto found = names->firstMatch.find(LowerName(name));
        if (found == names->firstMatch.end()) return false;
        match = found->second;
        return true;
    }

private:
    const TFolderNames* Known(const std::string& folder) const
    {
        if (!cache_) return nullptr;
        const auto it = cache_->find(folder);
        return it != cache_->end() && it->second.listed ? &it->second : nullptr;
    }
    TListingCache* cache_;
};

bool Component(const std::string& name)
{
    return !name.empty() && name != "." && name != "..";
}

// `written` (separators converted, not empty) does not exist as written: each
// component that does not exist as written is replaced by its case-blind
// match in its folder; from the first with no match on, the rest is kept as
// written. Every prefix of an existing path exists, so the longest prefix
// that exists as written is looked for from the end (only the file's own
// name differs, most often): it is kept, and the walk starts after it.
std::string ResolveMissing(const std::string& written, TNameLookup& lookup, bool* caseBlindMatch)
{
    struct TPart {
        size_t begin, end;
    };
    std::vector<TPart> parts;
    for (size_t pos = written[0] == '/' ? 1 : 0; pos <= written.size();) {
        size_t end = written.find('/', pos);
        if (end == std::string::npos) end = written.size();
        parts.push_back({pos, end});
        pos = end + 1;
    }
    const auto name = [&](size_t i) { return written.substr(parts[i].begin, parts[i].end - parts[i].begin); };
    const auto folderOf = [&](size_t i) { return written.substr(0, parts[i].begin); };

    // The parts before `kept` exist as written; part `kept` does not (the
    // whole path, the last part, is known not to).
    size_t kept = parts.size() - 1;
    while (kept > 0) {
        const size_t last = kept - 1;
        const bool exists = lookup.Listed(folderOf(kept)) ||
                            (Component(name(last)) ? lookup.Exists(folderOf(last), name(last))
                                                   : tarnis::Exists(written.substr(0, parts[last].end)));
        if (exists) break;
        kept = last;
    }

    std::string result = folderOf(kept);
    bool resolving = true;
    for (size_t i = kept; i < parts.size(); ++i) {
        std::string component = name(i);
        const bool last = i + 1 == parts.size();
        if (resolving && Component(component)) {
            // The first part kept out is known not to exist as written.
            if (i == kept || !lookup.Exists(result, component)) {
                std::string match;
                if (lookup.FindCaseBlind(result, component, match)) {
                    component = match;
                    if (caseBlindMatch) *caseBlindMatch = true;
                } else
                    resolving = false;
            }
        }
        result += component;
        if (!last) result += '/';
    }
    return result;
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

namespace {

// Separators converted; the application folder kept as written.
std::string Written(const std::string& path)
{
    std::string written = path;
    std::replace(written.begin() + static_cast<std::ptrdiff_t>(LiteralPrefix(path)), written.end(), '\\', '/');
    return written;
}

}  // namespace

std::string ResolvePath(const std::string& path, bool* caseBlindMatch)
{
    if (caseBlindMatch) *caseBlindMatch = false;
    const std::string written = Written(path);
    if (written.empty() || Exists(written)) return written;
    TNameLookup lookup(nullptr);
    return ResolveMissing(written, lookup, caseBlindMatch);
}

// ---- the finder ---------------------------------------------------------------

struct TFileFinder::TListings {
    TListingCache folders;
};

TFileFinder::TFileFinder() = default;
TFileFinder::~TFileFinder() = default;

namespace {

// Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Keeps `fd` in `file` when it is a regular file; closes it otherwise.
bool KeepRegular(int fd, TFoundFile* file)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return false;
    }
    if (!file) {
        close(fd);
        return true;
    }
    file->fd = fd;
    file->size = static_cast<uint64_t>(st.st_size);
    file->identity.device = static_cast<uint64_t>(st.st_dev);
    file->identity.inode = static_cast<uint64_t>(st.st_ino);
    file->identity.size = file->size;
    file->identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    file->identified = true;
    return true;
}

bool RegularByName(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file at `path` (resolved already): opened when `file` is given. A
// regular file that can't be opened (no right to read it) is found all the same.
bool FindAt(const std::string& path, TFoundFile* file)
{
    if (!file) return RegularByName(path);
    const int fd = open(path.c_str(), kReadFlags);
    if (fd >= 0) return KeepRegular(fd, file);
    return errno != ENOENT && RegularByName(path);
}

}  // namespace

bool TFileFinder::Find(const std::string& path, TFoundFile* file)
{
    if (file) *file = TFoundFile();
    if (path.empty()) return false;
    const std::string written = Written(path);
    // As written: the one look-up of a file that is there.
    if (file) {
        const int fd = open(written.c_str(), kReadFlags);
        if (fd >= 0) return KeepRegular(fd, file);
    } else {
        struct stat st;
        if (stat(written.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    }
    // Anything but a missing name (no right to look, a link that loops, a
    // file where a folder should be) is found as FileExists finds it.
    if (errno != ENOENT) return FindAt(ResolvePath(path), file);

    if (!listings_) listings_ = std::make_unique<TListings>();
    TNameLookup lookup(&listings_->folders);
    // A name there that leads nowhere (a link to nothing) is what the path
    // names: no other spelling is looked for.
    const size_t slash = written.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : written.substr(0, slash + 1);
    const std::string name = written.substr(folder.size());
    if (Component(name) ? lookup.Exists(folder, name) : Exists(written)) return false;
    const std::string resolved = ResolveMissing(written, lookup, nullptr);
    // Nothing matched: still missing.
    if (resolved == written) return false;
    return FindAt(resolved, file);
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
