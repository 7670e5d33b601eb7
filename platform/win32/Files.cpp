// Windows backend: file tests and reading files.
// Provides (Files.h): PathDelim, SetApplicationFolder, ResolvePath,
// FileExists, TFileFinder, DirectoryExists, GetFileAttributesA, SetFileAttributesA,
// OpenRegularFile, CloseRegularFile, GetFileIdentity, ReadOpenFileAt,
// OpenFile.
//
// The system's own calls. Names are case-blind and "\" is the separator
// already, so a path needs no mending here. Only files on a disk are read:
// a pipe or a device could block or never end.
//
// What is asked of an open file is only what is needed, class by class
// (GetFileInformationByHandleEx): the all-in-one GetFileInformationByHandle
// also asks for the volume's serial number, which under Wine is a round trip
// to its mount manager, several milliseconds for every picture loaded.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Files.h"

namespace tarnis {

namespace {

bool BasicInfo(::HANDLE file, FILE_BASIC_INFO& info)
{
    return ::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != FALSE;
}

}  // namespace

const char PathDelim = '\\';

void SetApplicationFolder(const std::string&) {}

std::string ResolvePath(const std::string& path, bool* caseBlindMatch)
{
    if (caseBlindMatch) *caseBlindMatch = false;
    return path;
}

bool FileExists(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Names are case-blind here already: nothing is listed, and a file is
// looked for and opened as FileExists and the readers do it.
struct TFileFinder::TListings {};

TFileFinder::TFileFinder() = default;
TFileFinder::~TFileFinder() = default;

bool TFileFinder::Find(const std::string& path, TFoundFile* file)
{
    if (file) *file = TFoundFile();
    if (!FileExists(path)) return false;
    if (file) {
        file->fd = OpenRegularFile(path, UINT64_MAX, file->size);
        file->identified = file->fd >= 0 && GetFileIdentity(file->fd, file->identity);
    }
    return true;
}

bool DirectoryExists(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint32_t GetFileAttributesA(const std::string& path)
{
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesA(path.c_str());
}

bool SetFileAttributesA(const std::string& path, uint32_t attributes)
{
    return !path.empty() && ::SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

FILE* OpenFile(const std::string& path, const char* mode)
{
    if (path.empty() || !mode) return nullptr;
    // "N": the handle is not inherited by started programs.
    const std::string notInherited = std::string(mode) + "N";
    return std::fopen(path.c_str(), notInherited.c_str());
}

int OpenRegularFile(const std::string& path, uint64_t maxSize, uint64_t& size, bool followLinks)
{
    size = 0;
    if (path.empty()) return -1;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const ::HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // Followed, a reparse point is read as the system's own reading reads it
    // (a link's target; a deduplicated or cloud file's contents, which keep
    // the attribute); not followed, it is the link itself, never read.
    const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | (followLinks ? 0 : FILE_ATTRIBUTE_REPARSE_POINT);
    FILE_BASIC_INFO info{};
    LARGE_INTEGER length{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !BasicInfo(file, info) || (info.FileAttributes & refused) ||
        !::GetFileSizeEx(file, &length) || length.QuadPart < 0 || static_cast<uint64_t>(length.QuadPart) > maxSize) {
        ::CloseHandle(file);
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        ::CloseHandle(file);
        return -1;
    }
    size = static_cast<uint64_t>(length.QuadPart);
    return fd;
}

void CloseRegularFile(int fd)
{
    if (fd >= 0) ::_close(fd);
}

bool GetFileIdentity(int fd, TFileIdentity& identity)
{
    const auto file = reinterpret_cast<::HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_ID_INFO id{};
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER length{};
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) && BasicInfo(file, basic) &&
        ::GetFileSizeEx(file, &length)) {
        // The 128-bit file id folded into 64 bits: on NTFS its upper half is
        // zero; elsewhere two files would also need the same size and time.
        uint64_t low = 0, high = 0;
        std::memcpy(&low, id.FileId.Identifier, 8);
        std::memcpy(&high, id.FileId.Identifier + 8, 8);
        identity.device = id.VolumeSerialNumber;
        identity.inode = low ^ high;
        identity.size = static_cast<uint64_t>(length.QuadPart);
        identity.modifiedNs = basic.LastWriteTime.QuadPart * 100;
        return true;
    }
    // Before Windows 8 (no FileIdInfo): the all-in-one call.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modifiedNs = static_cast<int64_t>(
        ((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
    return true;
}

size_t ReadOpenFileAt(int fd, uint64_t offset, void* buffer, size_t length)
{
    const auto file = reinterpret_cast<::HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) return 0;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 24));
        if (!::ReadFile(file, out + done, want, &read, &position) || read == 0) break;
        done += read;
    }
    return done;
}

}  // namespace tarnis
