#pragma once
// File tests and path resolution.
//
// The code above the framework builds paths with "\" as separator, as skin
// files and game folders written on Windows do; every function here takes
// such paths as they are (how a backend finds them: the banner of its Files.cpp).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Limits.h"

namespace tarnis {

// The separator of this system (defined by the backend).
extern const char PathDelim;

// True for "\" and for this system's own separator.
bool IsPathDelimiter(char c);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// The name of a picture's twice-as-large version: "@2x" before the
// extension of the file's own name, in the same folder
// ("skin\\button.bmp" -> "skin\\button@2x.bmp").
std::string DoubleSizeName(const std::string& path);

// The folder of the program itself, as this system names it. A path that
// starts with it keeps that part as written, so a "\" in the real name of a
// folder of the game's own path stays part of the name; only what follows
// reads "\" as a separator. Set by the application as it learns its name.
void SetApplicationFolder(const std::string& folder);

// The path as this system names it: separators converted, and each component
// that does not exist as written replaced by its case-blind match in its
// folder (ASCII letters fold; the first in byte order when several match).
// From the first component with no match on, the path is kept as written.
// "." and ".." pass through; a path that exists as written costs one stat.
// `caseBlindMatch`, when given, tells whether some component was taken from a
// case-blind match (always false where names match without regard to case anyway).
std::string ResolvePath(const std::string& path, bool* caseBlindMatch = nullptr);

// True for an existing file; false for a folder or nothing.
bool FileExists(const std::string& path);
// True for an existing folder.
bool DirectoryExists(const std::string& path);

#ifndef INVALID_FILE_ATTRIBUTES  // <windows.h> defines these as macros, with the same values
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
#endif

// INVALID_FILE_ATTRIBUTES when nothing of that name exists.
uint32_t GetFileAttributesA(const std::string& path);
// FILE_ATTRIBUTE_NORMAL makes the file writable for its owner. False when the
// file is missing or refused.
bool SetFileAttributesA(const std::string& path, uint32_t attributes);

// Opens `path` (taken as given, not resolved) for reading, when it is a
// regular file of at most `maxSize` bytes: a FIFO, a device or a folder is
// refused without waiting on it. `size` is its size at open; nothing reads
// past it. -1 otherwise. The descriptor is not inherited by started programs.
int OpenRegularFile(const std::string& path, uint64_t maxSize, uint64_t& size, bool followLinks = true);

// Closes what OpenRegularFile opened.
void CloseRegularFile(int fd);

// What tells one file from another and from an earlier state of itself.
struct TFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};
bool GetFileIdentity(int fd, TFileIdentity& identity);

// A regular file found by TFileFinder, open for reading; closed with the object.
struct TFoundFile {
    int fd = -1;  // -1 when the file found could not be opened (no right to read it)
    uint64_t size = 0;  // at open; nothing reads past it
    TFileIdentity identity;
    bool identified = false;  // identity was read

    TFoundFile() = default;
    ~TFoundFile() { Close(); }
    TFoundFile(TFoundFile&& other) noexcept { *this = std::move(other); }
    TFoundFile& operator=(TFoundFile&& other) noexcept;
    TFoundFile(const TFoundFile&) = delete;
    TFoundFile& operator=(const TFoundFile&) = delete;
    void Close();
};

// Finds files by paths written as ResolvePath reads them, for a search that
// tries several places for many names (a skin's pictures): a file that
// exists as written costs one look-up, and is opened as it is found, so
// whoever reads it does not look it up again; a folder listed for a
// case-blind match is listed once for the finder's life, for every name
// looked for in it. What is found is what FileExists and ResolvePath find
// (a file that changes while the finder lives may be seen as it was).
class TFileFinder {
public:
    TFileFinder();
    ~TFileFinder();
    TFileFinder(const TFileFinder&) = delete;
    TFileFinder& operator=(const TFileFinder&) = delete;

    // True for an existing regular file, as FileExists says; `file`, when
    // given, gets it open for reading (fd -1 when it can't be opened).
    bool Find(const std::string& path, TFoundFile* file = nullptr);

private:
    struct TListings;  // the folders listed (the backend's)
    std::unique_ptr<TListings> listings_;
};

// Up to `length` bytes at `offset` of an open file; fewer at its end or on an error.
size_t ReadOpenFileAt(int fd, uint64_t offset, void* buffer, size_t length);

// The first `size` bytes of a file opened by OpenRegularFile (fewer when it
// shrank since). False when it can't be read or there is no memory for it.
bool ReadOpenFile(int fd, uint64_t size, std::string& contents);

// fopen after ResolvePath; nullptr when it fails. The file is not inherited
// by started programs. Read-only modes open regular files only.
FILE* OpenFile(const std::string& path, const char* mode);

// The whole file (after ResolvePath), as large as it was at open. False when
// it is not a regular file, is larger than `maxSize` (see platform/Limits.h),
// cannot be read, or there is no memory for it.
bool ReadWholeFile(const std::string& path, std::string& contents, uint64_t maxSize = kMaxTextFileSize);

}  // namespace tarnis
