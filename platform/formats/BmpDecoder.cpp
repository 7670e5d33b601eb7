// Our own reader of Windows bitmap files. The headers are read and every size
// is checked first, through the bounded reader; once the pixel data is known to
// lie inside the file, the rows are converted by tight loops over raw pointers.
// Fuzzed by fuzz/fuzz_bmp.cpp (seeds in fuzz/corpus/bmp/).
#include "platform/formats/BmpDecoder.h"

#include "platform/formats/ByteReader.h"

#include <bit>
#include <cstring>
#include <utility>

namespace tarnis {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

// Palette slots past the file's colour table hold this value; it can never be
// a decoded colour, so an index that reaches one shows up in the OR of all
// colours written.
constexpr uint32_t kNoColour = 0xFF000000u;

struct SLayout {
    int32_t width = 0;
    int32_t height = 0;  // always positive here
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kBiRgb;
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    uint64_t pixelOffset = 0;
    uint32_t palette[256];
    bool fullPalette = true;  // every index the depth can hold has a colour
    const char* refusal = nullptr;  // why the file was refused
};

bool Refuse(SLayout& l, const char* why)
{
    l.refusal = why;
    return false;
}

// One colour channel of a bit-field pixel: the bits are shifted down, cut to
// at most 8 and looked up ready-placed in the output pixel. A narrower
// channel is widened to 8 bits by repeating its bits from the top, as the
// system does (a 5-bit v becomes v << 3 | v >> 2, a 6-bit one v << 2 | v >> 4).
struct SChannel {
    uint32_t shift = 0;
    uint32_t mask = 0;
    uint32_t lut[256];
};

bool IsContiguous(uint32_t mask)
{
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

void BuildChannel(uint32_t mask, unsigned place, SChannel& c)
{
    unsigned shift = static_cast<unsigned>(std::countr_zero(mask));
    unsigned width = static_cast<unsigned>(std::popcount(mask));
    if (width > 8) {  // keep the top 8 bits of a wide channel
        shift += width - 8;
        width = 8;
    }
    const uint32_t max = (1u << width) - 1;
    c.shift = shift;
    c.mask = max;
    for (uint32_t v = 0; v <= max; ++v) {
        uint32_t wide = 0;
        for (int at = 8 - static_cast<int>(width); at > -static_cast<int>(width); at -= static_cast<int>(width))
            wide |= at >= 0 ? v << at : v >> -at;
        c.lut[v] = wide << place;
    }
}

bool ReadHeaders(TByteReader& r, SLayout& l)
{
    if (!r.BytesEqual("BM")) return Refuse(l, "not a bitmap file (it does not begin with \"BM\")");
    r.Skip(8);  // file size and reserved words: writers get them wrong, nothing needs them
    const uint32_t offBits = r.U32();
    const uint32_t headerSize = r.U32();
    if (!r.Ok()) return Refuse(l, "the file ends inside its header");
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && headerSize != kInfoHeaderSize && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return Refuse(l, "unknown bitmap header size");
    if (!r.Contains(kFileHeaderSize, headerSize)) return Refuse(l, "the file ends inside its header");

    int64_t width = 0;
    int64_t height = 0;
    uint32_t colorsUsed = 0;
    if (core) {
        width = r.U16();
        height = r.U16();
        r.U16();  // planes
        l.bits = r.U16();
    } else {
        width = r.I32();
        height = r.I32();
        r.U16();  // planes
        l.bits = r.U16();
        l.compression = r.U32();
        r.Skip(12);  // image size, resolution
        colorsUsed = r.U32();
    }
    if (!r.Ok()) return Refuse(l, "the file ends inside its header");

    if (width <= 0 || width > kMaxBitmapSide || height == 0) return Refuse(l, "width or height is 0 or too large");
    l.topDown = height < 0;
    if (l.topDown) height = -height;  // 64-bit, so INT32_MIN is simply too tall
    if (height > kMaxBitmapSide) return Refuse(l, "width or height is 0 or too large");
    // A small compressed file may declare a huge picture; none that large is a skin's.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxBitmapPixels)
        return Refuse(l, "more pixels than any skin's picture has");
    l.width = static_cast<int32_t>(width);
    l.height = static_cast<int32_t>(height);

    switch (l.compression) {
    case kBiRgb:
        if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
            return Refuse(l, "unsupported colour depth");
        if (core && (l.bits == 16 || l.bits == 32)) return Refuse(l, "unsupported colour depth");
        break;
    case kBiRle8:
        if (l.bits != 8 || l.topDown) return Refuse(l, "run-length compression with another depth or top-down rows");  // bottom-up only
        break;
    case kBiRle4:
        if (l.bits != 4 || l.topDown) return Refuse(l, "run-length compression with another depth or top-down rows");
        break;
    case kBiBitfields:
        if (l.bits != 16 && l.bits != 32) return Refuse(l, "bit fields with another depth than 16 or 32 bits");
        break;
    default:
        return Refuse(l, "unsupported compression (such as JPEG or PNG inside the bitmap)");
    }

    // The image as stored uncompressed must stay addressable with 32 bits.
    const uint64_t stride = (static_cast<uint64_t>(width) * l.bits + 31) / 32 * 4;
    if (stride * static_cast<uint64_t>(height) > UINT32_MAX) return Refuse(l, "width or height is 0 or too large");

    uint64_t headerEnd = kFileHeaderSize + headerSize;
    if (l.compression == kBiBitfields) {
        // Masks live inside the larger headers, after the 40-byte one.
        const uint64_t at = kFileHeaderSize + kInfoHeaderSize;
        for (int i = 0; i < 3; ++i) l.masks[i] = r.U32At(at + 4 * i);
        if (headerSize == kInfoHeaderSize) headerEnd += 12;
        if (!r.Ok()) return Refuse(l, "the file ends inside its colour masks");
        const uint32_t all = l.masks[0] | l.masks[1] | l.masks[2];
        for (uint32_t m : l.masks)
            if (m == 0 || !IsContiguous(m)) return Refuse(l, "unusable colour masks");
        if ((l.masks[0] & l.masks[1]) || (l.masks[0] & l.masks[2]) || (l.masks[1] & l.masks[2]))
            return Refuse(l, "unusable colour masks");
        if (l.bits == 16 && (all >> 16)) return Refuse(l, "unusable colour masks");
    } else if (l.bits == 16) {
        l.masks[0] = 0x7C00;
        l.masks[1] = 0x03E0;
        l.masks[2] = 0x001F;
    } else if (l.bits == 32) {
        l.masks[0] = 0x00FF0000;
        l.masks[1] = 0x0000FF00;
        l.masks[2] = 0x000000FF;
    }

    if (l.bits <= 8) {
        const uint32_t capacity = 1u << l.bits;
        const uint32_t count = colorsUsed ? colorsUsed : capacity;
        if (count > capacity) return Refuse(l, "more colours in the colour table than the depth allows");
        const uint32_t entry = core ? 3 : 4;
        r.Seek(headerEnd);
        const uint8_t* p = r.Take(static_cast<uint64_t>(count) * entry);
        if (!p) return Refuse(l, "the file ends inside its colour table");
        for (uint32_t i = 0; i < count; ++i, p += entry)
            l.palette[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16;
        for (uint32_t i = count; i < 256; ++i) l.palette[i] = kNoColour;
        l.fullPalette = count == capacity;
    }

    // Pixels never overlap the headers and start inside the file.
    if (offBits < headerEnd || offBits >= r.Size()) return Refuse(l, "the pixel data offset points outside the file");
    l.pixelOffset = offBits;
    return true;
}

// Converts one row of stored pixels to 0x00RRGGBB. `Check` collects the
// palette colours so that an index past the colour table can be caught.
template <bool Check>
uint32_t IndexedRow(const uint8_t* src, uint32_t* dst, int32_t width, uint32_t bits, const uint32_t* pal)
{
    uint32_t seen = 0;
    int32_t x = 0;
    switch (bits) {
    case 8:
        for (; x < width; ++x) {
            const uint32_t c = pal[src[x]];
            dst[x] = c;
            if constexpr (Check) seen |= c;
        }
        break;
    case 4:
        for (; x + 1 < width; x += 2) {
            const uint8_t b = *src++;
            const uint32_t c0 = pal[b >> 4];
            const uint32_t c1 = pal[b & 15];
            dst[x] = c0;
            dst[x + 1] = c1;
            if constexpr (Check) seen |= c0 | c1;
        }
        if (x < width) {
            const uint32_t c = pal[*src >> 4];
            dst[x] = c;
            if constexpr (Check) seen |= c;
        }
        break;
    case 1:
        for (; x + 7 < width; x += 8) {
            const uint8_t b = *src++;
            for (int k = 0; k < 8; ++k) dst[x + k] = pal[(b >> (7 - k)) & 1];
            if constexpr (Check) seen |= pal[b ? 1 : 0];
        }
        for (int k = 0; x < width; ++k, ++x) {
            dst[x] = pal[(*src >> (7 - k)) & 1];
            if constexpr (Check) seen |= dst[x];
        }
        break;
    }
    return seen;
}

bool DecodeIndexed(const SLayout& l, const uint8_t* base, uint64_t stride, uint32_t* out)
{
    const int32_t w = l.width;
    uint32_t seen = 0;
    for (int32_t i = 0; i < l.height; ++i) {
        const uint8_t* src = base + stride * static_cast<uint64_t>(i);
        uint32_t* dst = out + static_cast<size_t>(l.topDown ? i : l.height - 1 - i) * static_cast<size_t>(w);
        if (l.fullPalette)
            IndexedRow<false>(src, dst, w, l.bits, l.palette);
        else
            seen |= IndexedRow<true>(src, dst, w, l.bits, l.palette);
    }
    return (seen & kNoColour) == 0;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

void Decode24(const SLayout& l, const uint8_t* base, uint64_t stride, uint32_t* out)
{
    const int32_t w = l.width;
    for (int32_t i = 0; i < l.height; ++i) {
        const uint8_t* src = base + stride * static_cast<uint64_t>(i);
        uint32_t* dst = out + static_cast<size_t>(l.topDown ? i : l.height - 1 - i) * static_cast<size_t>(w);
        int32_t x = 0;
        // Four pixels from three whole words, all inside the row's 3 * w bytes.
        for (; x + 4 <= w; x += 4, src += 12) {
            const uint32_t a = Load32(src);
            const uint32_t b = Load32(src + 4);
            const uint32_t c = Load32(src + 8);
            dst[x] = a & 0xFFFFFF;
            dst[x + 1] = (a >> 24 | b << 8) & 0xFFFFFF;
            dst[x + 2] = (b >> 16 | c << 16) & 0xFFFFFF;
            dst[x + 3] = c >> 8;
        }
        for (; x < w; ++x, src += 3)
            dst[x] = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 |
                     static_cast<uint32_t>(src[2]) << 16;
    }
}

void Decode32Plain(const SLayout& l, const uint8_t* base, uint64_t stride, uint32_t* out)
{
    const int32_t w = l.width;
    for (int32_t i = 0; i < l.height; ++i) {
        const uint8_t* src = base + stride * static_cast<uint64_t>(i);
        uint32_t* dst = out + static_cast<size_t>(l.topDown ? i : l.height - 1 - i) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) dst[x] = Load32(src + 4 * static_cast<size_t>(x)) & 0xFFFFFF;
    }
}

void DecodeBitfields(const SLayout& l, const uint8_t* base, uint64_t stride, uint32_t* out)
{
    SChannel ch[3];
    BuildChannel(l.masks[0], 16, ch[0]);
    BuildChannel(l.masks[1], 8, ch[1]);
    BuildChannel(l.masks[2], 0, ch[2]);
    const int32_t w = l.width;
    for (int32_t i = 0; i < l.height; ++i) {
        const uint8_t* src = base + stride * static_cast<uint64_t>(i);
        uint32_t* dst = out + static_cast<size_t>(l.topDown ? i : l.height - 1 - i) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v;
            if (l.bits == 16) {
                v = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8;
                src += 2;
            } else {
                v = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 |
                    static_cast<uint32_t>(src[2]) << 16 | static_cast<uint32_t>(src[3]) << 24;
                src += 4;
            }
            dst[x] = ch[0].lut[(v >> ch[0].shift) & ch[0].mask] | ch[1].lut[(v >> ch[1].shift) & ch[1].mask] |
                     ch[2].lut[(v >> ch[2].shift) & ch[2].mask];
        }
    }
}

// Run-length data: runs, absolute runs, end of line, delta and the end of
// the bitmap. Runs may cover the row's padding, as writers that encode whole
// stored rows produce (ImageMagick does); those pixels are dropped. Anything
// further past the row, any move past the image, and data that doesn't reach
// its end marker refuse the file. Pixels no run reaches stay black.
bool DecodeRle(const SLayout& l, const uint8_t* p, const uint8_t* end, uint32_t* out)
{
    const bool four = l.compression == kBiRle4;
    const int64_t w = l.width;
    const int64_t h = l.height;
    const int64_t limit = static_cast<int64_t>((static_cast<uint64_t>(w) * l.bits + 31) / 32 * 4) * (four ? 2 : 1);
    const uint32_t* pal = l.palette;
    int64_t x = 0;
    int64_t y = 0;  // stored row, counted from the bottom
    uint32_t seen = 0;
    for (;;) {
        if (end - p < 2) return false;
        const uint32_t a = p[0];
        const uint32_t b = p[1];
        p += 2;
        if (a != 0) {
            if (y >= h || x + a > limit) return false;
            const uint32_t n = static_cast<uint32_t>(x >= w ? 0 : (x + a > w ? w - x : a));  // pixels inside the row
            uint32_t* dst = n ? out + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + x : nullptr;
            if (four) {
                const uint32_t c0 = pal[b >> 4];
                const uint32_t c1 = pal[b & 15];
                if (n) seen |= c0 | (n > 1 ? c1 : 0);
                for (uint32_t k = 0; k < n; ++k) dst[k] = (k & 1) ? c1 : c0;
            } else {
                const uint32_t c = pal[b];
                if (n) seen |= c;
                for (uint32_t k = 0; k < n; ++k) dst[k] = c;
            }
            x += a;
        } else if (b == 0) {  // end of line
            x = 0;
            if (++y > h) return false;
        } else if (b == 1) {  // end of bitmap
            break;
        } else if (b == 2) {  // delta
            if (end - p < 2) return false;
            x += p[0];
            y += p[1];
            p += 2;
            if (x > w || y >= h) return false;
        } else {  // absolute run of b pixels, padded to a 16-bit boundary
            const uint32_t bytes = four ? (b + 1) / 2 : b;
            const uint32_t padded = (bytes + 1) & ~1u;
            if (static_cast<uint64_t>(end - p) < padded) return false;
            if (y >= h || x + b > limit) return false;
            const uint32_t n = static_cast<uint32_t>(x >= w ? 0 : (x + b > w ? w - x : b));
            uint32_t* dst = n ? out + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + x : nullptr;
            if (four) {
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t c = pal[(k & 1) ? (p[k / 2] & 15) : (p[k / 2] >> 4)];
                    seen |= c;
                    dst[k] = c;
                }
            } else {
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t c = pal[p[k]];
                    seen |= c;
                    dst[k] = c;
                }
            }
            p += padded;
            x += b;
        }
    }
    return (seen & kNoColour) == 0;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, TBitmapImage& out, const char** reason)
{
    if (reason) *reason = nullptr;
    if (!data) return false;
    TByteReader r(data, size);
    SLayout l;
    auto refused = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    if (!ReadHeaders(r, l)) return refused(l.refusal ? l.refusal : "not a bitmap file");

    // Uncompressed rows are checked against the file before anything is
    // allocated. Every row but the last must be whole with its padding; the
    // last one only needs its pixels, as some writers drop the final padding.
    const bool rle = l.compression == kBiRle8 || l.compression == kBiRle4;
    const uint64_t stride = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;
    const uint8_t* base = nullptr;
    if (!rle) {
        const uint64_t lastRow = (static_cast<uint64_t>(l.width) * l.bits + 7) / 8;
        const uint64_t need = stride * static_cast<uint64_t>(l.height - 1) + lastRow;
        if (!r.Seek(l.pixelOffset)) return refused("the pixel data is cut short");
        base = r.Take(need);
        if (!base) return refused("the pixel data is cut short");
    }

    TBitmapImage image;
    image.width = l.width;
    image.height = l.height;
    image.pixels.resize(static_cast<size_t>(l.width) * static_cast<size_t>(l.height));
    uint32_t* px = image.pixels.data();

    if (rle) {
        if (!DecodeRle(l, data + l.pixelOffset, data + size, px))
            return refused("the run-length data is broken or leaves colours undefined");
    } else if (l.bits <= 8) {
        if (!DecodeIndexed(l, base, stride, px)) return refused("a pixel names a colour past the colour table");
    } else if (l.bits == 24) {
        Decode24(l, base, stride, px);
    } else if (l.bits == 32 && l.masks[0] == 0x00FF0000 && l.masks[1] == 0x0000FF00 && l.masks[2] == 0x000000FF) {
        Decode32Plain(l, base, stride, px);
    } else {
        DecodeBitfields(l, base, stride, px);
    }
    out = std::move(image);
    return true;
}

}  // namespace tarnis
