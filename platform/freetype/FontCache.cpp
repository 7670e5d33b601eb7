// The remembered font faces (FontCache.h).
#include "platform/freetype/FontCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnis {

namespace {

// Keeps font faces in a text file and decides whether a remembered one may still be used. Two
// fingerprints guard a face: a digest over environment variables and the stat results of
// configuration paths, and the stamp of the font file itself. Reading turns the file into
// contents, the lookup compares both fingerprints with the present state, and writing replaces the
// file as a whole. Reader and writer share the header, the field order and the limits, so a change
// to one needs the same change in the other.
constexpr const char* kHeader = "tarnis font cache 1";
// Far more than the few fonts a skin uses; a larger file is not ours.
constexpr size_t kMaxFileBytes = 64 * 1024;
// Bounds both directions: the writer stops after this many faces, the reader after this many that
// parse.
constexpr size_t kMaxFaces = 32;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Five numbers of at most 20 characters and four separators make at most 104 characters, so the
// buffer holds any stamp.
std::string StampText(const TFileStamp& s)
{
    char text[128];
    std::snprintf(text, sizeof text, "%llu:%llu:%llu:%lld.%lld", static_cast<unsigned long long>(s.device),
                  static_cast<unsigned long long>(s.inode), static_cast<unsigned long long>(s.size),
                  static_cast<long long>(s.mtimeSec), static_cast<long long>(s.mtimeNsec));
    return text;
}

TFileStamp StampOf(const struct stat& st)
{
    TFileStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return s;
}

// One path's part of the configuration stamp: what it is now, or that it is missing.
void AddPath(std::string& text, const std::string& path)
{
    if (path.empty()) return;
    struct stat st;
    text += path;
    // A missing path still adds a line, so creating the file later changes the digest just as an
    // edit would.
    text += stat(path.c_str(), &st) == 0 ? "=" + StampText(StampOf(st)) : std::string("=-");
    text += '\n';
}

// A folder and every entry in it, in name order (the configuration folders
// hold links whose targets may change in place).
void AddFolder(std::string& text, const std::string& folder)
{
    AddPath(text, folder);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (names.size() >= 1000) break;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order; unsorted, an unchanged folder could give a different digest on
    // the next start.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AddPath(text, folder + "/" + name);
}

// 64-bit FNV-1a; the product is meant to wrap. With other constants, stored digests would no
// longer equal fresh ones and the lookup would refuse the remembered faces.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The next blank-separated field of `line` from `at`; false at the end.
bool Field(const std::string& line, size_t& at, std::string& field)
{
    if (at >= line.size()) return false;
    const size_t blank = line.find(' ', at);
    field = line.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    // From "ab 12" the first call gives "ab" and moves `at` to 3, the second gives "12" and moves
    // it to 5, the end. Two blanks in a row make an empty field, which is refused, so the writer
    // must put exactly one between fields.
    at = blank == std::string::npos ? line.size() : blank + 1;
    return !field.empty();
}

// Twenty characters hold the longest 64-bit value, sign included. errno catches overflow, which
// strtoll otherwise shows only as a clamped result, and `end` catches trailing characters. `value`
// is set on success only.
bool Number(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty() || text.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool UnsignedNumber(const std::string& text, uint64_t& value)
{
    // strtoull takes a minus sign and wraps the result, "-1" becoming 18446744073709551615, so a
    // leading sign is refused beforehand.
    if (text.empty() || text.size() > 20 || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

// One face line: key, device, inode, size, seconds, nanoseconds, index,
// synthetic bold, synthetic slant, then the path (which may hold blanks).
bool ParseFace(const std::string& line, TCachedFace& face)
{
    size_t at = 0;
    std::string key, f;
    long long index = 0, bold = 0, slant = 0, sec = 0, nsec = 0;
    // The key is in hexadecimal because a blank or newline in it would otherwise break the line
    // into wrong fields.
    if (!Field(line, at, key) || !FromHex(key, face.key, 1024)) return false;
    if (!Field(line, at, f) || !UnsignedNumber(f, face.stamp.device)) return false;
    if (!Field(line, at, f) || !UnsignedNumber(f, face.stamp.inode)) return false;
    if (!Field(line, at, f) || !UnsignedNumber(f, face.stamp.size)) return false;
    if (!Field(line, at, f) || !Number(f, INT64_MIN + 1, INT64_MAX, sec)) return false;
    if (!Field(line, at, f) || !Number(f, 0, 999999999, nsec)) return false;
    if (!Field(line, at, f) || !Number(f, 0, 0xFFFF, index)) return false;
    if (!Field(line, at, f) || !Number(f, 0, 1, bold)) return false;
    if (!Field(line, at, f) || !Number(f, 0, 1, slant)) return false;
    face.stamp.mtimeSec = sec;
    face.stamp.mtimeNsec = nsec;
    face.index = static_cast<int>(index);
    face.emboldenSynthetic = bold != 0;
    face.slantSynthetic = slant != 0;
    // The rest of the line is taken whole, not through Field, so blanks in the path survive.
    face.file = at < line.size() ? line.substr(at) : std::string();
    return !face.file.empty() && face.file[0] == '/' && face.file.size() < 4096;
}

}  // namespace

bool RegularFileStamp(const std::string& path, TFileStamp& stamp)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = StampOf(st);
    return true;
}

std::string FontCachePath()
{
    // A relative XDG_CACHE_HOME is not to be used; HOME's .cache takes its place.
    std::string base = Env("XDG_CACHE_HOME");
    if (base.empty() || base[0] != '/') {
        const std::string home = Env("HOME");
        // With an empty path ReadFontCache and WriteFontCache both return at once, so nothing is
        // read or written.
        if (home.empty() || home[0] != '/') return "";
        base = home + "/.cache";
    }
    return base + "/tarnis/fonts";
}

std::string ComputeFontConfigStamp()
{
    std::string text;
    // The values themselves go into the text, so a changed variable changes the digest even if the
    // files it leads to are identical.
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "HOME",
                             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "LANG",
                             "LC_ALL", "LC_CTYPE", "LANGUAGE"})
        text += std::string(name) + "=" + Env(name) + "\n";
    const std::string home = Env("HOME");
    const std::string path = Env("FONTCONFIG_PATH");
    const std::string file = Env("FONTCONFIG_FILE");
    std::string config = Env("XDG_CONFIG_HOME");
    // Unset base folders get their defaults under HOME. If HOME is empty too, the paths built on
    // them are left out below.
    if (config.empty() && !home.empty()) config = home + "/.config";
    std::string cache = Env("XDG_CACHE_HOME");
    if (cache.empty() && !home.empty()) cache = home + "/.cache";
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() && !home.empty()) data = home + "/.local/share";
    if (!file.empty()) {
        // The name is tried as given and also under FONTCONFIG_PATH; a form that doesn't exist
        // only adds its "missing" line.
        AddPath(text, file);
        if (!path.empty()) AddPath(text, path + "/" + file);
    }
    AddPath(text, "/etc/fonts/fonts.conf");
    AddFolder(text, "/etc/fonts/conf.d");
    if (!path.empty()) {
        AddPath(text, path + "/fonts.conf");
        AddFolder(text, path + "/conf.d");
    }
    if (!config.empty()) {
        AddPath(text, config + "/fontconfig/fonts.conf");
        AddFolder(text, config + "/fontconfig/conf.d");
    }
    if (!home.empty()) {
        AddPath(text, home + "/.fonts.conf");
        AddFolder(text, home + "/.fonts.conf.d");
        AddPath(text, home + "/.fonts");
        AddPath(text, home + "/.fontconfig");
    }
    // fontconfig's caches change when fonts are added or removed.
    AddPath(text, "/var/cache/fontconfig");
    if (!cache.empty()) AddPath(text, cache + "/fontconfig");
    for (const char* folder : {"/usr/share/fonts", "/usr/local/share/fonts"}) AddPath(text, folder);
    if (!data.empty()) AddPath(text, data + "/fonts");
    char digest[32];
    // Zero padding keeps the digest at exactly 16 digits, the length ReadFontCache and
    // WriteFontCache insist on.
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
    return digest;
}

const std::string& FontConfigStamp()
{
    static const std::string stamp = ComputeFontConfigStamp();
    return stamp;
}

TFontCacheContents ReadFontCache(const std::string& path)
{
    TFontCacheContents contents;
    if (path.empty()) return contents;
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a symbolic link as
    // the last component. The fstat below then examines the very file that is read, whatever the
    // name points to by that time.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return contents;
    struct stat st;
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= kMaxFileBytes) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // The file may have shrunk since fstat; only the bytes really read are parsed.
        text.resize(got);
    }
    close(fd);
    // The header, the configuration stamp, then one face a line.
    size_t at = 0;
    auto nextLine = [&](std::string& line) {
        if (at >= text.size()) return false;
        const size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return false;  // a line cut short
        line = text.substr(at, eol - at);
        at = eol + 1;
        return true;
    };
    std::string line;
    if (!nextLine(line) || line != kHeader) return contents;
    // "config " is 7 characters and the digest 16; rfind at position 0 is a prefix test.
    if (!nextLine(line) || line.rfind("config ", 0) != 0 || line.size() != 7 + 16) return contents;
    contents.configStamp = line.substr(7);
    while (nextLine(line) && contents.faces.size() < kMaxFaces) {
        TCachedFace face;
        // A line that doesn't parse is skipped without ending the loop or counting toward the
        // limit.
        if (ParseFace(line, face)) contents.faces.push_back(std::move(face));
    }
    return contents;
}

bool WriteFontCache(const std::string& path, const TFontCacheContents& contents)
{
    if (path.empty() || contents.configStamp.size() != 16) return false;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string folder = path.substr(0, slash);
    // The cache folder and its parent, as the first program of the user to cache anything makes them.
    const size_t parentSlash = folder.rfind('/');
    // For /home/u/.cache/tarnis/fonts this makes .cache, and the next call tarnis. The results are
    // ignored because the folders usually exist; a real failure shows up in mkstemp.
    if (parentSlash != std::string::npos && parentSlash > 0) mkdir(folder.substr(0, parentSlash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::string text = std::string(kHeader) + "\nconfig " + contents.configStamp + "\n";
    size_t count = 0;
    for (const TCachedFace& face : contents.faces) {
        if (count == kMaxFaces) break;
        // A newline would split the face over two lines, and ParseFace refuses a path that isn't
        // absolute.
        if (face.file.empty() || face.file[0] != '/' || face.file.find('\n') != std::string::npos) continue;
        char numbers[200];
        // The leading blank ends the key and the trailing one precedes the path, as Field expects.
        std::snprintf(numbers, sizeof numbers, " %llu %llu %llu %lld %lld %d %d %d ",
                      static_cast<unsigned long long>(face.stamp.device),
                      static_cast<unsigned long long>(face.stamp.inode),
                      static_cast<unsigned long long>(face.stamp.size), static_cast<long long>(face.stamp.mtimeSec),
                      static_cast<long long>(face.stamp.mtimeNsec), face.index, face.emboldenSynthetic ? 1 : 0,
                      face.slantSynthetic ? 1 : 0);
        text += Hex(face.key) + numbers + face.file + "\n";
        ++count;
    }
    // The reader ignores a larger file. Returning before the temporary file is made leaves the
    // existing cache as it was.
    if (text.size() > kMaxFileBytes) return false;
    // The temporary file lies in the same folder, so rename stays on one file system and replaces
    // the old cache in one step. mkstemp writes the chosen name into `temporary`.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    size_t put = 0;
    bool ok = true;
    while (put < text.size()) {
        const ssize_t n = write(fd, text.data() + put, text.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        put += static_cast<size_t>(n);
    }
    // close stands first so that it also runs after a failed write; its own failure counts as a
    // failed write too.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

const TCachedFace* UsableFace(const TFontCacheContents& contents, const std::string& key,
                              const std::string& configStamp)
{
    // Contents that ReadFontCache left empty match nothing, not even an empty `configStamp`.
    if (contents.configStamp.empty() || contents.configStamp != configStamp) return nullptr;
    for (const TCachedFace& face : contents.faces) {
        if (face.key != key) continue;
        TFileStamp now;
        // The first entry with the key decides; when its file has changed, later duplicates aren't
        // tried.
        if (!RegularFileStamp(face.file, now) || !(now == face.stamp)) return nullptr;
        // The pointer leads into `contents` and is valid only while its vector of faces stays
        // unchanged.
        return &face;
    }
    return nullptr;
}

std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Read as unsigned, since a negative char would shift to a negative index.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

bool FromHex(std::string_view hex, std::string& bytes, size_t maxBytes)
{
    if (hex.size() % 2 != 0 || hex.size() / 2 > maxBytes) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]), lo = value(hex[i + 1]);
        // "4a" gives 4 * 16 + 10 = 74; uppercase digits are refused. After a bad digit `bytes`
        // holds what was decoded so far, so use it only when the result is true.
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace tarnis
