/*
 * Reads a whole BMP file into memory, checks its header against the number of bytes read, and
 * unpacks the rows into 32-bit pixels. The picture passed in is written only after every check has
 * passed, so a failed read leaves it as it was.
 */
#pragma once
// The smallest reader of an uncompressed 24- or 32-bit BMP file, as a bare
// program would carry it: enough for the demo's background, which the bare
// programs draw and against which the watcher compares the screen.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct Bmp24 {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};

inline bool ReadBmp24(const char* path, Bmp24& out)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    // Puts little-endian bytes together whatever the machine's own order: 36 00 00 00 gives 54. A
    // field past the end of the file reads as 0.
    auto u32 = [&](size_t at) -> uint32_t {
        return at + 4 <= bytes.size() ? uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                                            uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24
                                      : 0;
    };
    auto u16 = [&](size_t at) -> uint32_t {
        return at + 2 <= bytes.size() ? uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 : 0;
    };
    // 54 is the 14-byte file header plus the smallest info header accepted, 40 bytes.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t offset = u32(10);
    const uint32_t header = u32(14);
    const int32_t width = static_cast<int32_t>(u32(18));
    const int32_t rawHeight = static_cast<int32_t>(u32(22));
    const uint32_t bits = u16(28);
    const uint32_t compression = u32(30);
    // The limits keep the products below small, at most 16384 * 4 * 16384 bytes, and let a
    // negative height, which marks rows stored top first, be negated without overflow.
    if (header < 40 || width <= 0 || width > 16384 || rawHeight == 0 || rawHeight < -16384 || rawHeight > 16384)
        return false;
    if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32))) return false;
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15, so the stride is
    // 16.
    const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t(3);
    // Testing the offset first keeps the subtraction from wrapping around.
    if (offset > bytes.size() || stride * static_cast<size_t>(height) > bytes.size() - offset) return false;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file the top row is stored last, so y = 0 reads row height - 1.
        const uint8_t* row = &bytes[offset + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y)];
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
            // The file stores blue, green, red; the fourth byte of a 32-bit pixel is dropped.
            out.pixels[static_cast<size_t>(y) * width + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return true;
}
