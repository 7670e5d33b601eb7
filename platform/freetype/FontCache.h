#pragma once
// The faces fontconfig chose, remembered between starts, so that the next
// start draws its first frame without reading the font configuration (which
// costs several milliseconds): the face's file and index for each font
// description, with what makes the choice stale. The file's identity
// (device, inode, size, modification time) tells a replaced or removed font;
// the configuration stamp (the configuration files, fontconfig's cache
// folders and the variables fontconfig reads) tells a changed configuration.
// The choice is still confirmed with fontconfig after the first frame.
//
// The cache lives in $XDG_CACHE_HOME/tarnis/fonts (~/.cache/tarnis/fonts):
// a small text file, written whole under a temporary name and renamed, read
// with a size bound; anything in it that does not parse is ignored, and a
// remembered file is used only when it is still the same regular file.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

// What tells one version of a file from another.
struct TFileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const TFileStamp&) const = default;
};

// The regular file's stamp (symbolic links followed); false for anything else.
bool RegularFileStamp(const std::string& path, TFileStamp& stamp);

struct TCachedFace {
    std::string key;   // the font's description (TextFontKey), any bytes
    std::string file;  // absolute path
    int index = 0;
    bool emboldenSynthetic = false, slantSynthetic = false;
    TFileStamp stamp;  // of `file` when fontconfig chose it
};

struct TFontCacheContents {
    std::string configStamp;
    std::vector<TCachedFace> faces;
};

// Bytes written as lowercase hexadecimal, and back (false for another
// text, or one of more than `maxBytes` bytes): how the cache and the font
// check's request and answer carry names and paths on a line.
std::string Hex(std::string_view bytes);
bool FromHex(std::string_view hex, std::string& bytes, size_t maxBytes);

// The cache file's path; "" when there is no cache folder (no HOME, or a
// relative XDG_CACHE_HOME).
std::string FontCachePath();

// A digest of what fontconfig's answer depends on besides the fonts
// themselves: its configuration files and folders, its cache folders and
// the variables it reads. Computed once per process (a few dozen stats).
const std::string& FontConfigStamp();
// The same, computed afresh (tests change the configuration under it).
std::string ComputeFontConfigStamp();

// The cache's contents; empty when the file is missing, too large, not a
// regular file or not in the expected form. Entries that do not parse are
// left out.
TFontCacheContents ReadFontCache(const std::string& path);
// Writes the whole cache (creating its folder), atomically; false when it
// cannot be written.
bool WriteFontCache(const std::string& path, const TFontCacheContents& contents);

// The remembered face for the key, when the configuration stamp is
// `configStamp` and its file is still the same regular file; null otherwise.
const TCachedFace* UsableFace(const TFontCacheContents& contents, const std::string& key,
                              const std::string& configStamp);

}  // namespace tarnis
