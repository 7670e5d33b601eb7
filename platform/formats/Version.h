#pragma once
// Version resources of Windows programs: the reader of their PE files (a
// reader of outside bytes, fuzzed by fuzz/fuzz_pe.cpp), and the calls the
// backends answer from the file.
#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace tarnis {

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Size of the version block of the file, 0 when it has none or is not readable.
DWORD GetFileVersionInfoSizeA(const std::string& path, DWORD* handle);
// Copies the version block (at most `length` bytes) into `data`.
bool GetFileVersionInfoA(const std::string& path, DWORD handle, DWORD length, void* data);
// Only the root block "\" is supported: points `*buffer` at the block's
// VS_FIXEDFILEINFO (inside `block`). False when the block holds none.
bool VerQueryValueA(const void* block, const std::string& subBlock, void** buffer, UINT* length);

// The version block of a PE image in memory, as bytes: the RT_VERSION
// resource with the identifier 1, in the language the system takes
// (language-neutral, else `userLanguage` or another of its sublanguages, else
// English (United States), else the first). False for anything that is not a
// well-formed PE32 or PE32+ image with one. Offsets, sizes, counts and the
// tree's depth are all checked.
bool ExtractVersionResource(const uint8_t* image, size_t size, std::string& block, uint16_t userLanguage = 0);

// The Windows language identifier of a POSIX locale name ("pl_PL.UTF-8" gives
// 0x0415, "pl" 0x0415 too); 0 for "C", "POSIX" and languages not known here.
uint16_t LanguageIdOfLocale(const std::string& locale);
// The user's language on this system: the locale that LC_ALL, LC_MESSAGES or
// LANG names, the first of them that is set (0 when none is known).
uint16_t UserLanguageId();

}  // namespace tarnis
