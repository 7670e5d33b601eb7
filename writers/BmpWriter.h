#pragma once
// A small writer of Windows bitmap (BMP) files for test fixtures, demo skins
// and benchmarks.
//
//   WriteBmp24(image)                 the everyday form: 24-bit, bottom-up, uncompressed
//   WriteBmp(image, options)          any depth, header, orientation and compression
//   WriteBmpFields(fields)            every header field as given, for hand-made and
//                                     malformed files (raw pixel bytes, odd offsets)
//   SaveBmpFile(path, bytes)          writes the bytes to a file
//
// Pixels are 0x00RRGGBB, rows top-down, as in TBitmapImage.
#include "platform/formats/BmpDecoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace tarnis;

enum class EBmpHeader {
    Core,  // 12-byte BITMAPCOREHEADER, RGBTRIPLE palette
    Info,  // 40-byte BITMAPINFOHEADER (bit masks follow it)
    V4,    // 108-byte BITMAPV4HEADER (bit masks inside it)
    V5,    // 124-byte BITMAPV5HEADER
};

// Header sizes and the stored compression codes.
constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t BmpHeaderSize(EBmpHeader h)
{
    return h == EBmpHeader::Core ? 12 : h == EBmpHeader::Info ? 40 : h == EBmpHeader::V4 ? 108 : 124;
}
constexpr uint32_t kBmpRgb = 0;
constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;
constexpr uint32_t kBmpBitfields = 3;

enum class EBmpCompression { Rgb, Rle8, Rle4, Bitfields };

struct SBmpOptions {
    int bits = 24;  // 1, 4, 8 (with a palette), 16, 24 or 32
    EBmpHeader header = EBmpHeader::Info;
    EBmpCompression compression = EBmpCompression::Rgb;  // Rle8 needs 8 bits, Rle4 4 bits, Bitfields 16 or 32
    bool topDown = false;                                // stored with a negative height
    // Colour table for 1/4/8 bits, 0x00RRGGBB. Empty: the image's own colours in
    // order of first appearance (the writer fails if there are too many).
    std::vector<uint32_t> palette;
    // Bit masks (red, green, blue). Zero: 5-6-5 for 16 bits, 8-8-8 for 32 bits.
    // Without Bitfields compression 16 bits are 5-5-5 and 32 bits 8-8-8.
    std::array<uint32_t, 3> masks = {0, 0, 0};
};

// A whole file; empty when the options don't fit together or a pixel's colour
// is not in the palette.
std::string WriteBmp(const TBitmapImage& image, const SBmpOptions& options);

// 24-bit, bottom-up, uncompressed, 40-byte header.
std::string WriteBmp24(const TBitmapImage& image);

// Every field exactly as it is stored. The palette is written as RGBQUADs
// (RGBTRIPLEs for the core header); `writeMasks` puts the three masks right
// after a 40-byte header (bigger headers always carry them at offset 54).
// The file size field is the real size.
struct SBmpFields {
    EBmpHeader header = EBmpHeader::Info;
    int32_t width = 0;
    int32_t height = 0;  // negative: top-down
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = kBmpRgb;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::array<uint32_t, 3> masks = {0, 0, 0};
    bool writeMasks = false;
    std::string pixels;  // the pixel data as stored (rows with their padding, or RLE codes)
    // Where the pixel data is said to start; -1 right after the palette.
    // The data is always placed right after the palette.
    int64_t pixelOffset = -1;
};
std::string WriteBmpFields(const SBmpFields& fields);

// Byte stride of a stored uncompressed row.
uint32_t BmpStride(int32_t width, int bits);

// Writes `bytes` to `path`, replacing the file; false when it can't.
bool SaveBmpFile(const std::string& path, const std::string& bytes);
