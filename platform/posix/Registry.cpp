// Linux backend: the registry (Registry.h: TRegistry).
//
// One plain-text store per user,
// $XDG_CONFIG_HOME/tarnis/registry.ini (default ~/.config/tarnis/registry.ini).
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Brennick\TN\Tarnis]
//   Path=/home/me/Games/Game
//
// One section per key path, one "name=value" line per value. Bytes that would
// break a line (control bytes, DEL, "%"; "=" and "[" in names; "[" and "]" in key
// paths) are written as %XX, so any byte string comes back as it went in.
// Key paths and value names match without regard to case, as in the registry.
// A write reads the store again, changes its one value and replaces the file
// atomically (temporary file, fsync, rename) under an flock on the folder, so
// no other key or value is ever lost, even to a second writer. A temporary file
// that an interrupted write left behind is removed by the next write.
//
// The store may be a symbolic link the user made (a dotfiles folder): it is
// read through the link and replaced where the link points, so the link
// stays. What it names must be a regular file; anything else is unreadable.
#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/Files.h"
#include "platform/Limits.h"

namespace tarnis {

namespace {

constexpr uint32_t KEY_SET_VALUE = 0x0002u;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004u;

const char* RootName(HKEY root)
{
    switch (root) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
    }
}

bool NeedsEscape(unsigned char c, const char* extra)
{
    if (c < 0x20 || c == 0x7F || c == '%') return true;
    for (const char* p = extra; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

std::string Escape(const std::string& text, const char* extra)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c, extra)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// A "%" not followed by two hex digits stands for itself (a hand-edited store).
std::string Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "\A\\B\" → "A\B": the registry ignores empty components.
std::string NormalKey(const std::string& key)
{
    std::string out;
    size_t pos = 0;
    while (pos < key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string::npos) end = key.size();
        if (end > pos) {
            if (!out.empty()) out += '\\';
            out.append(key, pos, end - pos);
        }
        pos = end + 1;
    }
    return out;
}

std::string StoreFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/tarnis";
}

// Makes `folder` and its parents (private to the user when new).
bool MakeFolders(const std::string& folder)
{
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        const std::string part = folder.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The store's folder, made when missing; raises, naming the folder, when
// there is none or it cannot be made.
std::string ReadyStoreFolder()
{
    const std::string folder = StoreFolder();
    if (folder.empty()) throw ERegistryException("The registry store has no folder (HOME is not set)");
    if (!MakeFolders(folder)) throw ERegistryException("The registry folder " + folder + " cannot be created");
    return folder;
}

// Where the store's text lives: the store itself, or what its symbolic links
// name, followed to the end (the last may not exist yet). Empty for a loop.
std::string StoreTarget(const std::string& path)
{
    std::string at = path;
    for (int links = 0; links < 40; ++links) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::string();
        target.resize(static_cast<size_t>(n));
        if (target.empty()) return std::string();
        if (target[0] != '/') target = at.substr(0, at.rfind('/') + 1) + target;
        at = target;
    }
    return std::string();
}

// The store's text; false when it exists but cannot be read, is no regular
// file or is larger than any store the launcher writes (a write must then not
// replace what it could not see).
bool ReadStore(const std::string& path, std::string& data, bool& exists)
{
    data.clear();
    exists = false;
    uint64_t size = 0;
    const std::string target = StoreTarget(path);
    if (target.empty()) return false;
    const int fd = OpenRegularFile(target, kMaxTextFileSize, size, false);
    if (fd < 0) return errno == ENOENT;
    exists = true;
    const bool ok = ReadOpenFile(fd, size, data);
    CloseRegularFile(fd);
    return ok;
}

// One line of the store: [begin, end) without its line break; the next line starts at `next`.
struct TLine {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

enum class TVisit { Next, Found, Stop };

// Calls `visit(line, text)` for each line from `from` on, until it says Found
// (true, with the line in `found`) or Stop.
template <class Visit>
bool FindLine(const std::string& data, size_t from, TLine& found, Visit visit)
{
    size_t pos = from;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        const size_t next = end == std::string::npos ? data.size() : end + 1;
        if (end == std::string::npos) end = data.size();
        size_t textEnd = end;
        if (textEnd > pos && data[textEnd - 1] == '\r') --textEnd;
        const TLine line{pos, textEnd, next};
        const TVisit said = visit(line, std::string_view(data).substr(pos, textEnd - pos));
        if (said == TVisit::Stop) return false;
        if (said == TVisit::Found) {
            found = line;
            return true;
        }
        pos = next;
    }
    return false;
}

bool IsSection(std::string_view line, std::string& key)
{
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    key = Unescape(std::string(line.substr(1, line.size() - 2)));
    return true;
}

// The section header of `key`.
bool FindSection(const std::string& data, const std::string& key, TLine& header)
{
    std::string name;
    return FindLine(data, 0, header, [&](const TLine&, std::string_view text) {
        return IsSection(text, name) && SameText(name, key) ? TVisit::Found : TVisit::Next;
    });
}

// True when `key` or a key below it is in the store.
bool KeyExists(const std::string& data, const std::string& key)
{
    std::string name;
    TLine line;
    return FindLine(data, 0, line, [&](const TLine&, std::string_view text) {
        if (!IsSection(text, name)) return TVisit::Next;
        if (SameText(name, key)) return TVisit::Found;
        const bool below =
            name.size() > key.size() && name[key.size()] == '\\' && SameText(name.substr(0, key.size()), key);
        return below ? TVisit::Found : TVisit::Next;
    });
}

// Adds a line at `at`, the start of a line or the end of the store.
void InsertLine(std::string& data, size_t at, const std::string& line)
{
    std::string text = line + "\n";
    if (at > 0 && data[at - 1] != '\n') text.insert(text.begin(), '\n');
    data.insert(at, text);
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

class TStoreLock {
public:
    explicit TStoreLock(const std::string& folder)
    {
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~TStoreLock()
    {
        if (fd_ >= 0) close(fd_);
    }
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;
    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Removes what interrupted writes left in `folder`: "<name>.XXXXXX", regular
// files of ours. Only called under the store's lock, when no write is running.
void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = name + ".";
    while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() != prefix.size() + 6 || file.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st;
        const std::string leftover = folder + "/" + file;
        if (lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlink(leftover.c_str());
    }
    closedir(dir);
}

// Changes the store under the lock: `edit` changes its text in place, and the result is
// written atomically. Raises on every failure; the old store stays as it was.
template <class Edit>
void UpdateStore(Edit edit)
{
    const std::string folder = ReadyStoreFolder();
    TStoreLock lock(folder);
    if (!lock.Ok()) throw ERegistryException("The registry folder " + folder + " cannot be locked");

    const std::string path = folder + "/registry.ini";
    std::string data;
    bool exists = false;
    if (!ReadStore(path, data, exists)) throw ERegistryException("The registry store " + path + " cannot be read");
    const std::string target = StoreTarget(path);
    struct stat st;
    if (exists && (stat(target.c_str(), &st) != 0 || !(st.st_mode & S_IWUSR)))
        throw ERegistryException("The registry store " + path + " is read-only");

    if (!edit(data)) return;  // nothing to change

    // The new text goes beside the file it replaces, wherever a link points.
    const size_t slash = target.rfind('/');
    const std::string targetFolder = slash == 0 ? std::string("/") : target.substr(0, slash);
    const std::string targetName = target.substr(slash + 1);
    RemoveLeftovers(folder, "registry.ini");
    if (targetFolder != folder) RemoveLeftovers(targetFolder, targetName);
    std::string temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw ERegistryException("The registry folder " + targetFolder + " is not writable");
    const bool written = WriteAll(fd, data) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        throw ERegistryException("The registry store " + path + " cannot be written");
    }
    fsync(lock.Fd());  // the rename itself reaches the disk
}

}  // namespace

struct TRegistry::TKey {
    std::string path;  // root name and key, "\" separated
};

TRegistry::TRegistry(uint32_t access) : access_(access) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    CloseKey();
    const char* root = RootName(RootKey);
    if (!root) return false;
    const std::string normal = NormalKey(key);
    const std::string path = normal.empty() ? std::string(root) : std::string(root) + "\\" + normal;

    std::string data;
    bool exists = false;
    const std::string folder = StoreFolder();
    const bool readable = !folder.empty() && ReadStore(folder + "/registry.ini", data, exists);
    if (normal.empty() || (readable && KeyExists(data, path))) {
        key_ = std::make_unique<TKey>(TKey{path});
        return true;
    }
    if (!canCreate || !(access_ & KEY_CREATE_SUB_KEY)) return false;
    try {
        UpdateStore([&](std::string& store) {
            if (KeyExists(store, path)) return false;
            InsertLine(store, store.size(), "[" + Escape(path, "[]") + "]");
            return true;
        });
    } catch (const ERegistryException&) {
        return false;
    }
    key_ = std::make_unique<TKey>(TKey{path});
    return true;
}

void TRegistry::CloseKey()
{
    key_.reset();
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (!key_) {
        // A key that could not be made is most often the store's folder at fault: say that.
        const std::string folder = ReadyStoreFolder();
        if (access(folder.c_str(), W_OK) != 0)
            throw ERegistryException("The registry folder " + folder + " is not writable");
        throw ERegistryException("Failed to set data for '" + name + "': no key is open");
    }
    if (!(access_ & KEY_SET_VALUE)) throw ERegistryException("Failed to set data for '" + name + "': access denied");
    const std::string path = key_->path;
    const std::string line = Escape(name, "=[") + "=" + Escape(value, "");
    bool unchanged = false;
    UpdateStore([&](std::string& data) {
        TLine header;
        if (!FindSection(data, path, header)) {
            InsertLine(data, data.size(), "[" + Escape(path, "[]") + "]");
            InsertLine(data, data.size(), line);
            return true;
        }
        // The value's line within its section, or the place after the section's last value.
        size_t insertAt = header.next;
        std::string other;
        TLine found;
        const bool present = FindLine(data, header.next, found, [&](const TLine& at, std::string_view text) {
            if (IsSection(text, other)) return TVisit::Stop;
            const size_t eq = text.find('=');
            if (eq == std::string_view::npos) return TVisit::Next;
            if (SameText(Unescape(std::string(text.substr(0, eq))), name)) return TVisit::Found;
            insertAt = at.next;
            return TVisit::Next;
        });
        if (present) {
            // The same value again (every start records the game folder):
            // the store stays as it is, with no write and no wait for the disk.
            if (std::string_view(data).substr(found.begin, found.end - found.begin) == line) {
                unchanged = true;
                return false;
            }
            data.replace(found.begin, found.end - found.begin, line);
            return true;
        }
        InsertLine(data, insertAt, line);
        return true;
    });
    // A store that could not take the value fails as the write would have,
    // whether or not the value changed.
    if (unchanged && access(StoreFolder().c_str(), W_OK) != 0)
        throw ERegistryException("The registry folder " + StoreFolder() + " is not writable");
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!key_) return std::string();
    const std::string folder = StoreFolder();
    std::string data;
    bool exists = false;
    if (folder.empty() || !ReadStore(folder + "/registry.ini", data, exists)) return std::string();
    TLine header;
    if (!FindSection(data, key_->path, header)) return std::string();
    std::string other;
    std::string value;
    TLine found;
    FindLine(data, header.next, found, [&](const TLine&, std::string_view text) {
        if (IsSection(text, other)) return TVisit::Stop;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos || !SameText(Unescape(std::string(text.substr(0, eq))), name))
            return TVisit::Next;
        value = Unescape(std::string(text.substr(eq + 1)));
        return TVisit::Found;
    });
    return value;
}

}  // namespace tarnis
