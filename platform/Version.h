#pragma once
// Version resources of Windows programs.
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

// The version block (the RT_VERSION resource) of a PE image in memory, as
// bytes; false for anything that is not a well-formed PE32 or PE32+ image
// with one. Offsets, sizes, counts and the tree's depth are all checked.
bool ExtractVersionResource(const uint8_t* image, size_t size, std::string& block);

}  // namespace tarnis
