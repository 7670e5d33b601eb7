/*
 * Makes the bytes of a BMP file in memory, in two layers. WriteBmp checks that the options fit
 * together, turns the pixels into stored rows or run-length codes and gathers the result in an
 * SBmpFields, which WriteBmpFields lays out as headers, masks, palette and pixel data. The lower
 * layer checks nothing, so it can also be called directly for malformed files. WriteBmp answers a
 * bad combination with an empty string, which callers have to test before handing the bytes to
 * SaveBmpFile.
 */
#include "writers/BmpWriter.h"

#include <bit>
#include <fstream>
#include <unordered_map>

namespace {

// BMP numbers are little-endian, and writing them byte by byte gives that order on any host:
// 0x1234 becomes 34 12. Bits above the low 16 are dropped.
void Put16(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The top bits of an 8-bit channel value, placed under `mask`.
uint32_t Quantize(uint32_t value8, uint32_t mask)
{
    // Besides meaning an absent channel, a zero mask would give a shift of 32 below, which is
    // undefined for a 32-bit value.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    // The mask's set bits give the channel width, so they should be adjacent. For 200 under 0xF800
    // the width is 5 and the shift 11: 200 >> 3 is 25, stored as 0xC800. Channels wider than 8
    // bits are filled up with zeros at the bottom.
    const uint32_t v = width <= 8 ? value8 >> (8 - width) : value8 << (width - 8);
    return (v << shift) & mask;
}

// Masks are in the order red, green, blue. With 5-6-5, 0xFF8000 gives 0xF800 for red, 0x0400 for
// green and 0 for blue, together 0xFC00.
uint32_t PackMasked(uint32_t rgb, const std::array<uint32_t, 3>& masks)
{
    return Quantize((rgb >> 16) & 0xFF, masks[0]) | Quantize((rgb >> 8) & 0xFF, masks[1]) |
           Quantize(rgb & 0xFF, masks[2]);
}

// Run-length codes of one row of indexes (4 or 8 bits each): runs of equal
// indexes, absolute runs of three or more differing ones, padded to 16 bits.
void EncodeRleRow(std::string& s, const uint8_t* idx, int32_t width, bool four)
{
    // At 8 bits the row 5 5 5 7 8 9 9 becomes 03 05, 01 07, 01 08, 02 09: a run, two singles
    // because two differing indexes are too few for an absolute run, and a run.
    int32_t x = 0;
    while (x < width) {
        int32_t run = 1;
        while (x + run < width && run < 255 && idx[x + run] == idx[x]) ++run;
        // The count is one byte, so a run stops at 255; 300 equal indexes become runs of 255 and
        // 45.
        if (run >= 2) {
            s.push_back(static_cast<char>(run));
            // A 4-bit run alternates between the two halves of its byte, so both hold the same
            // index.
            s.push_back(static_cast<char>(four ? (idx[x] << 4 | idx[x]) : idx[x]));
            x += run;
            continue;
        }
        // Counts indexes up to the next equal pair. The one at `x` is known to differ from its
        // neighbour or to be the last, so `n` is at least 1 and the outer loop moves on.
        int32_t n = 0;
        while (x + n < width && n < 255) {
            if (x + n + 1 < width && idx[x + n] == idx[x + n + 1]) break;
            ++n;
        }
        if (n < 3) {  // counts 1 and 2 are escape codes: write single runs
            for (int32_t k = 0; k < n; ++k) {
                s.push_back(1);
                s.push_back(static_cast<char>(four ? idx[x + k] << 4 : idx[x + k]));
            }
        } else {
            s.push_back(0);
            s.push_back(static_cast<char>(n));
            size_t bytes = 0;
            if (four) {
                // Two indexes to a byte, the left one in the high half; an odd last one gets a
                // zero beside it. Five indexes take three bytes and then one of padding.
                for (int32_t k = 0; k < n; k += 2) {
                    const int lo = k + 1 < n ? idx[x + k + 1] : 0;
                    s.push_back(static_cast<char>(idx[x + k] << 4 | lo));
                    ++bytes;
                }
            } else {
                for (int32_t k = 0; k < n; ++k) s.push_back(static_cast<char>(idx[x + k]));
                bytes = static_cast<size_t>(n);
            }
            if (bytes & 1) s.push_back(0);
        }
        x += n;
    }
}

}  // namespace

// Rounds the row up to whole 32-bit units: three pixels of 24 bits are 72 bits, so (72 + 31) / 32
// is 3 and the stride 12. The product is 64-bit because width times bits can exceed 32.
uint32_t BmpStride(int32_t width, int bits)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4);
}

std::string WriteBmpFields(const SBmpFields& f)
{
    const bool core = f.header == EBmpHeader::Core;
    const uint32_t headerSize = BmpHeaderSize(f.header);
    // V4 and V5 headers hold the masks within their own size, so only the 40-byte header needs
    // extra room for them.
    const uint32_t masksSize = (f.header == EBmpHeader::Info && f.writeMasks) ? 12 : 0;
    const uint32_t paletteSize = static_cast<uint32_t>(f.palette.size()) * (core ? 3 : 4);
    // With a 40-byte header and 256 colours this is 14 + 40 + 1024 = 1078.
    const uint32_t dataOffset = kBmpFileHeaderSize + headerSize + masksSize + paletteSize;
    const uint32_t offBits = f.pixelOffset < 0 ? dataOffset : static_cast<uint32_t>(f.pixelOffset);

    std::string s;
    s += "BM";
    Put32(s, dataOffset + static_cast<uint32_t>(f.pixels.size()));
    Put32(s, 0);
    Put32(s, offBits);
    Put32(s, headerSize);
    if (core) {
        // The core header has 16-bit sizes, so only the low half of each is stored.
        Put16(s, static_cast<uint32_t>(f.width));
        Put16(s, static_cast<uint32_t>(f.height));
        Put16(s, f.planes);
        Put16(s, f.bits);
    } else {
        Put32(s, static_cast<uint32_t>(f.width));
        // A negative height is stored as two's complement: -2 becomes 0xFFFFFFFE.
        Put32(s, static_cast<uint32_t>(f.height));
        Put16(s, f.planes);
        Put16(s, f.bits);
        Put32(s, f.compression);
        Put32(s, static_cast<uint32_t>(f.pixels.size()));
        Put32(s, 2835);  // 72 dpi
        Put32(s, 2835);
        Put32(s, f.colorsUsed);
        Put32(s, 0);
        // What follows has to fill the header to the size announced above: 40 + 12 + 4 + 4 + 48 is
        // 108 for V4, and 16 more make 124 for V5.
        if (f.header != EBmpHeader::Info) {
            for (uint32_t m : f.masks) Put32(s, m);
            Put32(s, 0);           // alpha mask
            Put32(s, 0x73524742);  // 'sRGB'
            s.append(36 + 12, '\0');  // end points, gamma
            if (f.header == EBmpHeader::V5) {
                Put32(s, 4);  // LCS_GM_IMAGES
                s.append(12, '\0');  // profile data, size, reserved
            }
        } else if (f.writeMasks) {
            for (uint32_t m : f.masks) Put32(s, m);
        }
    }
    // Entries are stored blue, green, red, with a fourth zero byte except under the core header.
    for (uint32_t c : f.palette) {
        s.push_back(static_cast<char>(c & 0xFF));
        s.push_back(static_cast<char>((c >> 8) & 0xFF));
        s.push_back(static_cast<char>((c >> 16) & 0xFF));
        if (!core) s.push_back(0);
    }
    s += f.pixels;
    return s;
}

std::string WriteBmp(const TBitmapImage& image, const SBmpOptions& o)
{
    const int32_t w = image.width;
    const int32_t h = image.height;
    // The loops below index the pixels without further checks, so their number must match the size
    // exactly.
    if (w <= 0 || h <= 0 || image.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return {};
    const bool indexed = o.bits == 1 || o.bits == 4 || o.bits == 8;
    if (!indexed && o.bits != 16 && o.bits != 24 && o.bits != 32) return {};
    switch (o.compression) {
    case EBmpCompression::Rgb: break;
    case EBmpCompression::Rle8:
        if (o.bits != 8 || o.topDown) return {};
        break;
    case EBmpCompression::Rle4:
        if (o.bits != 4 || o.topDown) return {};
        break;
    case EBmpCompression::Bitfields:
        if (o.bits != 16 && o.bits != 32) return {};
        break;
    }
    const bool core = o.header == EBmpHeader::Core;
    // The core header has no compression field and no negative height, which rules these options
    // out.
    if (core && (o.topDown || o.compression != EBmpCompression::Rgb || o.bits == 16 || o.bits == 32)) return {};

    SBmpFields f;
    f.header = o.header;
    f.width = w;
    f.height = o.topDown ? -h : h;
    f.bits = static_cast<uint16_t>(o.bits);
    f.compression = o.compression == EBmpCompression::Rle8   ? kBmpRle8
                    : o.compression == EBmpCompression::Rle4 ? kBmpRle4
                    : o.compression == EBmpCompression::Bitfields ? kBmpBitfields
                                                                  : kBmpRgb;

    std::array<uint32_t, 3> masks = o.masks;
    if (o.compression == EBmpCompression::Bitfields) {
        if (masks == std::array<uint32_t, 3>{0, 0, 0})
            masks = o.bits == 16 ? std::array<uint32_t, 3>{0xF800, 0x07E0, 0x001F}
                                 : std::array<uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
        f.masks = masks;
        f.writeMasks = true;
    } else if (o.bits == 16) {
        // For packing only; `f.masks` stays zero, as this layout is implied by the format.
        masks = {0x7C00, 0x03E0, 0x001F};
    }

    // Indexes of the pixels, rows top-down.
    std::vector<uint8_t> idx;
    if (indexed) {
        const size_t capacity = size_t{1} << o.bits;
        std::vector<uint32_t> palette = o.palette;
        std::unordered_map<uint32_t, uint8_t> lookup;
        // emplace keeps the first of two equal colours, so pixels get the lower index. Stopping at
        // the capacity keeps the index within a byte; a longer palette is refused next.
        for (size_t i = 0; i < palette.size() && i < capacity; ++i) lookup.emplace(palette[i], static_cast<uint8_t>(i));
        if (palette.size() > capacity) return {};
        const bool grow = palette.empty();
        idx.resize(image.pixels.size());
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const uint32_t c = image.pixels[i] & 0xFFFFFF;
            auto it = lookup.find(c);
            if (it == lookup.end()) {
                // A given palette is never extended, and one being built stops at the capacity: at
                // 1 bit a third colour fails.
                if (!grow || palette.size() == capacity) return {};
                // The palette's size is the new colour's index, so it is read before the colour is
                // added.
                it = lookup.emplace(c, static_cast<uint8_t>(palette.size())).first;
                palette.push_back(c);
            }
            idx[i] = it->second;
        }
        // The core header has no colour count: its table is always full.
        if (core) palette.resize(capacity, 0);
        // A stored 0 means a full table: at 4 bits, 3 colours are stored as 3 and 16 as 0.
        f.colorsUsed = palette.size() == capacity ? 0 : static_cast<uint32_t>(palette.size());
        f.palette = palette;
    }

    std::string& px = f.pixels;
    if (o.compression == EBmpCompression::Rle8 || o.compression == EBmpCompression::Rle4) {
        // Run-length rows are stored bottom row first, so row 0 comes last and gets the
        // end-of-bitmap code. These rows vary in length and skip the stride padding below.
        for (int32_t r = h - 1; r >= 0; --r) {
            EncodeRleRow(px, idx.data() + static_cast<size_t>(r) * static_cast<size_t>(w), w,
                         o.compression == EBmpCompression::Rle4);
            px.push_back(0);
            px.push_back(r == 0 ? 1 : 0);  // end of line, or end of bitmap after the top row
        }
        return WriteBmpFields(f);
    }

    const uint32_t stride = BmpStride(w, o.bits);
    px.reserve(static_cast<size_t>(stride) * static_cast<size_t>(h));
    for (int32_t i = 0; i < h; ++i) {
        // Source row for stored row `i`: with three rows, bottom-up order reads 2, 1, 0.
        const int32_t r = o.topDown ? i : h - 1 - i;
        const size_t start = px.size();
        const uint32_t* row = image.pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(w);
        const uint8_t* irow = indexed ? idx.data() + static_cast<size_t>(r) * static_cast<size_t>(w) : nullptr;
        switch (o.bits) {
        case 1:
        case 4:
        case 8: {
            const int perByte = 8 / o.bits;
            for (int32_t x = 0; x < w; x += perByte) {
                uint32_t b = 0;
                // The leftmost pixel goes into the highest bits. Shifting goes on past the row's
                // end, so a short last byte is filled with zeros: at 1 bit, 1 0 1 1 0 becomes
                // 0xB0.
                for (int k = 0; k < perByte; ++k) {
                    b <<= o.bits;
                    if (x + k < w) b |= irow[x + k];
                }
                px.push_back(static_cast<char>(b));
            }
            break;
        }
        case 16:
            for (int32_t x = 0; x < w; ++x) Put16(px, PackMasked(row[x], masks));
            break;
        case 24:
            for (int32_t x = 0; x < w; ++x) {
                px.push_back(static_cast<char>(row[x] & 0xFF));
                px.push_back(static_cast<char>((row[x] >> 8) & 0xFF));
                px.push_back(static_cast<char>((row[x] >> 16) & 0xFF));
            }
            break;
        case 32:
            for (int32_t x = 0; x < w; ++x)
                Put32(px, o.compression == EBmpCompression::Bitfields ? PackMasked(row[x], masks)
                                                                      : (row[x] & 0xFFFFFF));
            break;
        }
        // Pads the row to the stride with zeros; three 24-bit pixels take 9 bytes and get 3 more.
        px.resize(start + stride, '\0');
    }
    return WriteBmpFields(f);
}

std::string WriteBmp24(const TBitmapImage& image)
{
    return WriteBmp(image, SBmpOptions{});
}

bool SaveBmpFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test makes a late failure, such as a full disk, show in the result; the
    // destructor would swallow it.
    return static_cast<bool>(out.flush());
}
