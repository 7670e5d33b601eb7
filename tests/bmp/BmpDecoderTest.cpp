// The BMP decoder against files of our own writer (every depth, header,
// orientation and compression), hand-made run-length data, and a table of
// malformed files that must all be refused without touching the output.
#include "platform/formats/BmpDecoder.h"
#include "writers/BmpWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <functional>
#include <optional>

using namespace tarnis;

namespace {

// Gives an empty optional for a refused file. Whatever a refusal did to the image is lost here, so
// the test that inspects the output after a refusal calls DecodeBmp itself.
std::optional<TBitmapImage> Decode(const std::string& bytes)
{
    TBitmapImage image;
    if (!DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image)) return std::nullopt;
    return image;
}

// `count` distinct colours (distinct red values).
uint32_t PaletteColour(uint32_t i)
{
    // The red byte is `i` itself, so the colours stay distinct for i up to 255; beyond that the
    // shift would spill out of the red byte. i = 1 gives 0x01FE30: green 254, blue 37 + 11 = 48.
    return (i << 16) | ((255 - i) << 8) | ((i * 37 + 11) & 0xFF);
}

// A picture with long runs (left half, a different length per row, some past
// 255 pixels on wide pictures) and busy detail (right half), in at most
// `colours` colours; 0 means any colours.
TBitmapImage MakePicture(int32_t w, int32_t h, uint32_t colours)
{
    TBitmapImage img;
    img.width = w;
    img.height = h;
    // The pixels are 0x00RRGGBB with the top row first, the same order the decoder returns, so
    // pictures can be compared element by element.
    img.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t ux = static_cast<uint32_t>(x);
            const uint32_t uy = static_cast<uint32_t>(y);
            uint32_t c;
            // The border between the halves moves right by one pixel per row: at 19x5 the run is 9
            // pixels long in row 0 and 13 in row 4. With any colours allowed, the run of row 0 is
            // 0x102030 and that of row 1 is 0x204060; the mask keeps the top byte 0, which the
            // decoded pixels also have. With a limited count both halves take their index modulo
            // `colours`, so no palette entry past the count is used.
            if (colours == 0)
                c = (x < w / 2 + y) ? (0x102030u * (uy + 1)) & 0xFFFFFF
                                    : ((ux * 37 + uy * 91) & 0xFF) << 16 | ((ux * 13) & 0xFF) << 8 | ((uy * 59 + ux) & 0xFF);
            else
                c = PaletteColour((x < w / 2 + y) ? uy % colours : (ux * 7 + uy * 3 + ux / 3) % colours);
            img.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
        }
    return img;
}

// What an 8-bit channel becomes after being stored under `mask` and read
// back: its top bits, repeated to fill 8 bits again.
uint32_t ThroughMask(uint32_t v8, uint32_t mask)
{
    // Only the number of bits matters here, not where they stand in the pixel. The mask must not
    // be 0, since a width of 0 would never advance the loop below; the round trip calls this for
    // 16 and 32 bits only, and each of those cases names three nonzero masks.
    const int width = std::popcount(mask);
    // A channel of eight or more bits loses nothing, which also covers the ten-bit masks.
    if (width >= 8) return v8;
    const uint32_t q = v8 >> (8 - width);
    uint32_t wide = 0;
    // Copies of the kept bits are appended until at least eight are filled. Example with five
    // bits: 0xB0 keeps 22 (binary 10110), and two copies make 726 (binary 1011010110).
    for (int filled = 0; filled < 8; filled += width) wide = wide << width | q;
    // Drops the bits past eight. The division rounds the copies up: five bits give 10 filled bits
    // and a shift of 2, six bits give 12 and a shift of 4, four bits give 8 and no shift. The
    // example above ends as 726 >> 2 = 181, or 0xB5.
    return wide >> ((8 + width - 1) / width * width - 8);
}

// The masks come in the order red, green, blue, and the result is 0x00RRGGBB wherever the masks
// place the channels. So k888 and kBgr888 expect the same picture although their stored bytes
// differ.
uint32_t ThroughMasks(uint32_t c, const std::array<uint32_t, 3>& m)
{
    return ThroughMask((c >> 16) & 0xFF, m[0]) << 16 | ThroughMask((c >> 8) & 0xFF, m[1]) << 8 |
           ThroughMask(c & 0xFF, m[2]);
}

// One kind of file for the round trip and the truncation test. The name becomes part of a test
// name, so it must be unique and hold only letters, digits and underscores.
struct SRoundTrip {
    const char* name;
    int bits;
    EBmpHeader header;
    EBmpCompression compression;
    bool topDown;
    // These only compute the expected pixels; they are not handed to the writer. For depths other
    // than 16 and 32 they are not read.
    std::array<uint32_t, 3> masks;  // the masks the pixels are stored under (16 and 32 bits)
    // What is asked of the writer. Left at zero, a bit-field file is expected to come out as 5-6-5
    // at 16 bits and as 8-8-8 at 32, as the `masks` of those rows state.
    std::array<uint32_t, 3> writerMasks = {0, 0, 0};
};

// Each set lists red, green, blue, as bits of the pixel value after its bytes are put together low
// byte first. Here the top bit of the 16 belongs to no channel.
constexpr std::array<uint32_t, 3> k555 = {0x7C00, 0x03E0, 0x001F};
constexpr std::array<uint32_t, 3> k565 = {0xF800, 0x07E0, 0x001F};
constexpr std::array<uint32_t, 3> k444 = {0x0F00, 0x00F0, 0x000F};
constexpr std::array<uint32_t, 3> k888 = {0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr std::array<uint32_t, 3> kBgr888 = {0x000000FF, 0x0000FF00, 0x00FF0000};
// Channels wider than the eight bits of a picture: a decoder has to narrow them, and every 8-bit
// value must still come back unchanged.
constexpr std::array<uint32_t, 3> k101010 = {0x3FF00000, 0x000FFC00, 0x000003FF};
constexpr std::array<uint32_t, 3> kNone = {0, 0, 0};

using C = EBmpCompression;
using H = EBmpHeader;

// The core header appears only with 1, 4, 8 and 24 bits and without compression, because 16 and 32
// bits under it are refused (see the malformed table). The run-length rows are all bottom-up,
// since a compressed top-down picture is refused too. Adding a row here also adds it to the
// truncation test, which needs a file that ends with its pixel data.
const SRoundTrip kRoundTrips[] = {
    {"1bit_info", 1, H::Info, C::Rgb, false, kNone},
    {"1bit_core", 1, H::Core, C::Rgb, false, kNone},
    {"1bit_v5_topdown", 1, H::V5, C::Rgb, true, kNone},
    {"4bit_info", 4, H::Info, C::Rgb, false, kNone},
    {"4bit_core", 4, H::Core, C::Rgb, false, kNone},
    {"4bit_rle4", 4, H::Info, C::Rle4, false, kNone},
    {"4bit_rle4_v4", 4, H::V4, C::Rle4, false, kNone},
    {"8bit_info", 8, H::Info, C::Rgb, false, kNone},
    {"8bit_core", 8, H::Core, C::Rgb, false, kNone},
    {"8bit_v4_topdown", 8, H::V4, C::Rgb, true, kNone},
    {"8bit_rle8", 8, H::Info, C::Rle8, false, kNone},
    {"8bit_rle8_v5", 8, H::V5, C::Rle8, false, kNone},
    {"16bit_default_555", 16, H::Info, C::Rgb, false, k555},
    {"16bit_v5_default_555", 16, H::V5, C::Rgb, true, k555},
    {"16bit_fields_565", 16, H::Info, C::Bitfields, false, k565},
    {"16bit_fields_444_v4", 16, H::V4, C::Bitfields, false, k444, k444},
    {"16bit_fields_565_v5_topdown", 16, H::V5, C::Bitfields, true, k565},
    {"24bit_info", 24, H::Info, C::Rgb, false, kNone},
    {"24bit_core", 24, H::Core, C::Rgb, false, kNone},
    {"24bit_v4_topdown", 24, H::V4, C::Rgb, true, kNone},
    {"24bit_v5", 24, H::V5, C::Rgb, false, kNone},
    {"32bit_info", 32, H::Info, C::Rgb, false, k888},
    {"32bit_info_topdown", 32, H::Info, C::Rgb, true, k888},
    {"32bit_fields_888", 32, H::Info, C::Bitfields, false, k888},
    {"32bit_fields_bgr_v5", 32, H::V5, C::Bitfields, false, kBgr888, kBgr888},
    {"32bit_fields_101010_v4", 32, H::V4, C::Bitfields, false, k101010, k101010},
};

class BmpRoundTrip : public ::testing::TestWithParam<SRoundTrip> {};

TEST_P(BmpRoundTrip, DecodesEveryPixelOfTheWritersFile)
{
    const SRoundTrip& c = GetParam();
    // Odd widths leave row padding and partial bytes; 300 makes runs past 255.
    const int32_t sizes[][2] = {{1, 1}, {19, 5}, {300, 3}};
    for (const auto& size : sizes) {
        // Names the size in a failure message, as one test instance walks through all three.
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        // Indexed depths: a few colours fewer than the depth holds for RLE and
        // info headers (a short colour table), a full one for the core header.
        uint32_t colours = 0;
        // 24-bit and deeper cases keep 0, which means any colours. The counts must stay within
        // what the depth can index: 2, 16 and 256.
        if (c.bits <= 8) colours = c.bits == 1 ? 2 : c.bits == 4 ? 11 : 200;
        const TBitmapImage picture = MakePicture(size[0], size[1], colours);
        SBmpOptions o;
        o.bits = c.bits;
        o.header = c.header;
        o.compression = c.compression;
        o.topDown = c.topDown;
        o.masks = c.writerMasks;
        const std::string file = WriteBmp(picture, o);
        ASSERT_FALSE(file.empty());
        const auto image = Decode(file);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width, picture.width);
        ASSERT_EQ(image->height, picture.height);
        // The loop below indexes the decoded pixels by the picture's count, so equal sizes have to
        // be established first; an ASSERT leaves the test at once when they differ.
        ASSERT_EQ(image->pixels.size(), picture.pixels.size());
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            // Indexed and 24-bit pixels must return exactly. 16-bit channels lose their low bits
            // on the way, so the wanted value goes through the same loss. For 32 bits the masks
            // are at least eight bits wide and the value stays as it was.
            const uint32_t want = c.bits == 16 || c.bits == 32 ? ThroughMasks(picture.pixels[i], c.masks)
                                                                : picture.pixels[i];
            // The index is split back into x and row, counted from the top. Stopping at the first
            // wrong pixel keeps a failure from printing one message per pixel.
            ASSERT_EQ(image->pixels[i], want) << "pixel " << i % picture.width << "," << i / picture.width;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, BmpRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest file of every kind keeps working when its tail is cut off: any
// cut is refused, except one that only drops the last row's padding.
TEST(BmpDecoder, RefusesEveryTruncation)
{
    // Every length from 0 to one byte short of the whole file is tried, so cuts fall in the
    // headers, the masks, the palette and the pixels alike.
    for (const SRoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        SBmpOptions o;
        o.bits = c.bits;
        o.header = c.header;
        o.compression = c.compression;
        o.topDown = c.topDown;
        o.masks = c.writerMasks;
        // Five pixels per row leave padding at each depth but 32 bits. The indexed depths are
        // given 2 or 4 colours, the others any.
        const TBitmapImage picture = MakePicture(5, 3, c.bits == 1 ? 2 : c.bits <= 8 ? 4 : 0);
        const std::string file = WriteBmp(picture, o);
        ASSERT_FALSE(file.empty());
        const bool rle = c.compression == C::Rle8 || c.compression == C::Rle4;
        // Stride minus the bytes that hold pixels. At 8 bits a row uses 5 of 8 bytes, giving 3; at
        // 24 bits 15 of 16, giving 1; at 4 bits the 20 bits round up to 3 of 4 bytes, giving 1.
        // Run-length data has no such tail, so there each cut must be refused.
        const size_t padding = rle ? 0 : BmpStride(5, c.bits) - (5 * static_cast<size_t>(c.bits) + 7) / 8;
        // With 3 bytes of padding, the three longest cuts must decode and the next shorter one
        // must not. EXPECT lets the loop go on and report each wrong length.
        for (size_t len = 0; len < file.size(); ++len)
            EXPECT_EQ(Decode(file.substr(0, len)).has_value(), len >= file.size() - padding) << "length " << len;
    }
}

// Hand-made run-length data for a 4x3 picture, palette red, green, blue, white.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The codes are byte pairs: a count and the index it repeats, or a 0 followed by 0 for end of
// line, 1 for end of bitmap, 2 for a move right and up given by two more bytes, or a larger number
// for that many literal indexes, padded to an even byte count. Rows are filled from the bottom.
// Only indexes 0 to 3 exist in the palette.
std::string Rle8File(const std::string& codes, int32_t width = 4)
{
    SBmpFields f;
    f.width = width;
    f.height = 3;
    f.bits = 8;
    f.compression = kBmpRle8;
    f.colorsUsed = 4;
    f.palette = {kRed, kGreen, kBlue, kWhite};
    f.pixels = codes;
    return WriteBmpFields(f);
}

// Same picture size and palette as the 8-bit fixture, but each index is a nibble, the high one
// first, and a run alternates between the two nibbles of its byte.
std::string Rle4File(const std::string& codes)
{
    SBmpFields f;
    f.width = 4;
    f.height = 3;
    f.bits = 4;
    f.compression = kBmpRle4;
    f.colorsUsed = 4;
    f.palette = {kRed, kGreen, kBlue, kWhite};
    f.pixels = codes;
    return WriteBmpFields(f);
}

// Taking ints lets callers write values such as 0xFF without a cast, and appending one by one
// keeps the zero bytes, which are codes here and not terminators.
std::string Bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

TEST(BmpDecoder, Rle8DeltaAndEndOfLineLeaveSkippedPixelsBlack)
{
    // Bottom row: two green; delta (+1, +1) to x=3 of the middle row: white;
    // end of line; top row: an absolute run red, green, blue (padded); end.
    const auto image =
        Decode(Rle8File(Bytes({2, 1, 0, 2, 1, 1, 1, 3, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1})));
    ASSERT_TRUE(image.has_value());
    // Listed top row first, while the codes fill the bottom row first, so the two greens of the
    // first code stand last. After them the position is x = 2, and the move takes it to x = 3 one
    // row up. The pixels passed over, and those after an early end of line, stay 0.
    const std::vector<uint32_t> want = {kRed, kGreen, kBlue, 0,  //
                                        0,    0,      0,     kWhite,  //
                                        kGreen, kGreen, 0,   0};
    EXPECT_EQ(image->pixels, want);
}

// A header without the size of its run-length data (0, as the format allows
// for uncompressed pictures only) or with a wrong one: the runs are read up
// to their end marker, whatever the size says. (Windows' reader, under Wine,
// decodes nothing of such a file, or of one whose size is too small, and
// gives every pixel colour 0; a picture of one colour serves no one.)
TEST(BmpDecoder, RleDataIsReadToItsEndMarkerWhateverTheImageSizeSays)
{
    // The same 18 bytes of codes as in the test above, so the reference picture has runs, a move
    // and a literal run in it.
    const std::string codes = Bytes({2, 1, 0, 2, 1, 1, 1, 3, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1});
    const auto withSize = [](std::string file, uint32_t size) {
        // Offset 34 is the 14-byte file header plus 20 bytes into the info header; the value is
        // stored low byte first. The string is taken by value, so the caller's file keeps its own
        // size.
        for (int i = 0; i < 4; ++i) file[34 + i] = static_cast<char>(size >> (8 * i));  // biSizeImage
        return file;
    };
    const auto reference = Decode(Rle8File(codes));
    ASSERT_TRUE(reference.has_value());
    // A missing size, one smaller than the 18 bytes of data, one past the end of the file and the
    // largest possible one.
    for (uint32_t size : {0u, 4u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        const auto rle8 = Decode(withSize(Rle8File(codes), size));
        ASSERT_TRUE(rle8.has_value());
        EXPECT_EQ(rle8->pixels, reference->pixels);
        // Bytes after the end marker are not read.
        const auto trailing = Decode(withSize(Rle8File(codes) + std::string(6, '\xAB'), size));
        // Were the decoder to go on after the end marker, 0xAB would read as a run of 171 pixels,
        // which does not fit the row, and the file would be refused.
        ASSERT_TRUE(trailing.has_value());
        EXPECT_EQ(trailing->pixels, reference->pixels);
    }
    const std::string codes4 = Bytes({4, 0x12, 0, 0, 0, 3, 0x30, 0x20, 1, 0x10, 0, 0, 3, 0x33, 0, 0, 0, 1});
    const auto reference4 = Decode(Rle4File(codes4));
    ASSERT_TRUE(reference4.has_value());
    // The 4-bit path is checked with the missing size only.
    const auto rle4 = Decode(withSize(Rle4File(codes4), 0));
    ASSERT_TRUE(rle4.has_value());
    EXPECT_EQ(rle4->pixels, reference4->pixels);
}

TEST(BmpDecoder, Rle4RunsAlternateTheirTwoIndexesAndAbsoluteRunsArePadded)
{
    // Bottom row: a run of 4 over indexes 1 and 2; middle: an absolute run of
    // 3 nibbles (3, 0, 2) padded to two bytes, then one more pixel; top: an
    // end of line on the last row is followed by the end of the bitmap.
    const auto image = Decode(Rle4File(Bytes({4, 0x12, 0, 0, 0, 3, 0x30, 0x20, 1, 0x10, 0, 0, 3, 0x33, 0, 0, 0, 1})));
    ASSERT_TRUE(image.has_value());
    // Bottom row: 0x12 repeated over four pixels gives indexes 1, 2, 1, 2. Middle row: 3, 0, 2
    // from the literal run, then 1 from the high nibble of 0x10. Top row: three times 3, and the
    // fourth pixel is never written, so it stays 0.
    const std::vector<uint32_t> want = {kWhite, kWhite, kWhite, 0,  //
                                        kWhite, kRed, kBlue, kGreen,  //
                                        kGreen, kBlue, kGreen, kBlue};
    EXPECT_EQ(image->pixels, want);
}

TEST(BmpDecoder, RleRunsMayCoverTheRowPaddingWhosePixelsAreDropped)
{
    // Three pixels wide: stored rows hold four bytes, so runs of four pass.
    const auto image = Decode(Rle8File(Bytes({4, 1, 0, 0, 0, 4, 2, 3, 0, 0, 0, 1}), 3));
    ASSERT_TRUE(image.has_value());
    // The run of four greens shows three of them. The literal run 2, 3, 0, 0 shows blue, white and
    // red, and its fourth index is dropped. The top row gets no code and stays 0.
    const std::vector<uint32_t> want = {0, 0, 0, kBlue, kWhite, kRed, kGreen, kGreen, kGreen};
    EXPECT_EQ(image->pixels, want);
    // A fifth pixel no longer fits the four stored bytes. The three cases reach it by one run, by
    // a literal run, and by a run of four followed by a run of one.
    EXPECT_FALSE(Decode(Rle8File(Bytes({5, 1, 0, 1}), 3)).has_value());
    EXPECT_FALSE(Decode(Rle8File(Bytes({0, 5, 0, 1, 2, 3, 0, 0, 0, 1}), 3)).has_value());
    EXPECT_FALSE(Decode(Rle8File(Bytes({4, 1, 1, 1, 0, 1}), 3)).has_value());
}

TEST(BmpDecoder, ThirtyTwoBitPixelsDropTheirTopByte)
{
    SBmpFields f;
    f.width = 2;
    f.height = 1;
    f.bits = 32;
    // Each pixel is blue, green, red and a fourth byte. That byte differs between the two pixels
    // (0xFF and 0x80) and must show in neither.
    f.pixels = Bytes({0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0x80});
    const auto image = Decode(WriteBmpFields(f));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0x332211, 0x665544}));
}

TEST(BmpDecoder, PixelDataStartsWhereTheFileHeaderSays)
{
    // A gap between the palette and the pixels, as some writers leave.
    SBmpFields f;
    f.width = 1;
    f.height = 1;
    f.bits = 24;
    f.pixels = Bytes({9, 9, 9, 9, 0x01, 0x02, 0x03, 0});
    // The four 9s sit between the 40-byte header and the real pixel, and the offset steps over
    // them. A decoder that took the pixels from right behind the header would return 0x090909.
    f.pixelOffset = kBmpFileHeaderSize + 40 + 4;
    const auto image = Decode(WriteBmpFields(f));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0x030201}));
}

TEST(BmpDecoder, ReadsTheMasksOfTheFiftyTwoAndFiftySixByteHeaders)
{
    // Those headers end inside the V4 one, with the masks at the same place.
    TBitmapImage picture;
    picture.width = 2;
    picture.height = 1;
    // Channels of 0 or 0xFF survive four-bit storage unchanged (0xF repeated is 0xFF), so the
    // result can be compared with the picture directly.
    picture.pixels = {0xFF0000, 0x00FF00};
    SBmpOptions o;
    o.bits = 16;
    o.header = EBmpHeader::V4;
    o.compression = EBmpCompression::Bitfields;
    o.masks = k444;
    for (uint32_t size : {52u, 56u}) {
        std::string file = WriteBmp(picture, o);
        // Offset 14 is the low byte of the header size. A V4 header is 108 bytes long, so the
        // upper three size bytes are already 0 and one byte is enough. The rest of the V4 header
        // then becomes a gap, which the file's pixel offset still skips.
        file[14] = static_cast<char>(size);
        const auto image = Decode(file);
        ASSERT_TRUE(image.has_value()) << size;
        EXPECT_EQ(image->pixels, picture.pixels) << size;
    }
}

TEST(BmpDecoder, SixteenBitChannelsAreWidenedByRepeatingTheirTopBits)
{
    // Stored channel values, one pixel each, and the 8 bits they become:
    // 5 bits v -> v << 3 | v >> 2, 6 bits v -> v << 2 | v >> 4.
    struct Channel {
        uint32_t stored;
        uint32_t wide;
    };
    // The ends and the middle of the range, where the repeated bits show: 15 gives 120 + 3 = 123
    // and 16 gives 128 + 4 = 132. A plain shift would turn 31 into 248, not 255.
    const Channel five[] = {{0, 0}, {1, 8}, {2, 16}, {15, 123}, {16, 132}, {17, 140}, {30, 247}, {31, 255}};
    // Must be as long as the table above, because the 5-6-5 loop indexes both with one counter.
    const Channel six[] = {{0, 0}, {1, 4}, {3, 12}, {31, 125}, {32, 130}, {33, 134}, {62, 251}, {63, 255}};
    const auto file = [](uint32_t compression, bool writeMasks, const std::array<uint32_t, 3>& masks,
                         const std::vector<uint16_t>& pixels) {
        SBmpFields f;
        f.width = static_cast<int32_t>(pixels.size());
        f.height = 1;
        f.bits = 16;
        f.compression = compression;
        f.masks = masks;
        f.writeMasks = writeMasks;
        for (uint16_t p : pixels) f.pixels += {static_cast<char>(p & 0xFF), static_cast<char>(p >> 8)};
        // Fills the row up to its stride. The eight pixels used here take 16 bytes and need
        // nothing added; an odd number of pixels would.
        f.pixels.resize(BmpStride(f.width, 16), '\0');
        return WriteBmpFields(f);
    };

    // 5-5-5 without bit fields, and with them.
    for (bool fields : {false, true}) {
        SCOPED_TRACE(fields ? "5-5-5 bit fields" : "5-5-5");
        std::vector<uint16_t> pixels;
        std::vector<uint32_t> want;
        for (const Channel& c : five) {
            // All three channels carry the same stored value, so a mix-up of channels would not
            // show here, but a wrong widening does. Stored 1 gives 0x0421 and must become
            // 0x080808.
            pixels.push_back(static_cast<uint16_t>(c.stored << 10 | c.stored << 5 | c.stored));
            want.push_back(c.wide << 16 | c.wide << 8 | c.wide);
        }
        // In the first pass no masks are written, so the decoder has to apply 5-5-5 by itself; in
        // the second it reads them from the file. Both must give the same colours.
        const auto image = Decode(file(fields ? kBmpBitfields : kBmpRgb, fields, k555, pixels));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixels, want);
    }
    // 5-6-5: green has six bits.
    std::vector<uint16_t> pixels;
    std::vector<uint32_t> want;
    for (size_t i = 0; i < std::size(five); ++i) {
        // Green differs from red and blue here. For the fourth entries the pixel is 15 << 11 | 31
        // << 5 | 15 = 0x7BEF, which becomes 0x7B7D7B.
        pixels.push_back(static_cast<uint16_t>(five[i].stored << 11 | six[i].stored << 5 | five[i].stored));
        want.push_back(five[i].wide << 16 | six[i].wide << 8 | five[i].wide);
    }
    const auto image = Decode(file(kBmpBitfields, true, k565, pixels));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, want);
}

TEST(BmpDecoder, AcceptsTheLargestSides)
{
    // One side is at its limit while the other is 1, which keeps the files small at one bit per
    // pixel. The negative height also takes the limit through the top-down path, where its
    // magnitude counts.
    for (auto [w, h] : {std::pair{kMaxBitmapSide, 1}, std::pair{1, -kMaxBitmapSide}}) {
        SBmpFields f;
        f.width = w;
        f.height = h;
        f.bits = 1;
        f.palette = {0, kWhite};
        // Every bit is set, so each pixel is index 1, white; the unused bits at a row's end are
        // set as well and must not matter. The stride is multiplied by the height's magnitude, as
        // a negative one would wrap in size_t.
        f.pixels.assign(static_cast<size_t>(BmpStride(w, 1)) * static_cast<size_t>(h < 0 ? -h : h), '\xFF');
        const auto image = Decode(WriteBmpFields(f));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixels.front(), kWhite);
        EXPECT_EQ(image->pixels.back(), kWhite);
    }
}

// --- Malformed files -------------------------------------------------------

// A valid 4x2 8-bit file with a 4-colour table; each case spoils one thing.
SBmpFields Base8()
{
    // Four pixels fill a stored row with no padding, so the eight bytes are exactly two rows: one
    // byte fewer, a third row or a fifth column already asks for more than is there. Index 4 is
    // the first one outside the palette.
    SBmpFields f;
    f.width = 4;
    f.height = 2;
    f.bits = 8;
    f.colorsUsed = 4;
    f.palette = {kRed, kGreen, kBlue, kWhite};
    f.pixels = Bytes({0, 1, 2, 3, 3, 2, 1, 0});
    return f;
}

// Two 16-bit pixels fill one stored row of four bytes, so the size is right for any masks and a
// refusal can only come from the masks or from a cut.
SBmpFields Base16Fields(EBmpHeader header, std::array<uint32_t, 3> masks)
{
    SBmpFields f;
    f.header = header;
    f.width = 2;
    f.height = 1;
    f.bits = 16;
    f.compression = kBmpBitfields;
    f.masks = masks;
    f.writeMasks = true;
    f.pixels = Bytes({1, 2, 3, 4});
    return f;
}

// Overwrites four bytes in place, low byte first; `s` must already reach to at + 4. The table uses
// it on the header size at offset 14.
void Patch32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct SMalformed {
    const char* name;
    // Builds the file when its test runs, so the table itself holds no file data.
    std::function<std::string()> make;
};

// Applies one change to a fresh valid file, so cases can't affect each other.
std::string With(std::function<void(SBmpFields&)> change)
{
    SBmpFields f = Base8();
    change(f);
    return WriteBmpFields(f);
}

// Offsets are sums of the 14-byte file header, the 40-byte info header and the 16 bytes of four
// palette entries. Two palette cases keep the pixel offset at that sum, so that only the count
// (200, or 0 for a full table) is wrong. At 0x40000000 pixels of 32 bits a row is 2^32 bytes,
// which is 0 in 32-bit arithmetic and would pass a careless size check. In the one-bit index case
// 0x10 sets the fourth pixel to index 1 of a one-entry palette. In the split mask 0xF801, bit 0
// stands apart from the rest.
const SMalformed kMalformed[] = {
    {"empty", [] { return std::string(); }},
    {"file_header_only", [] { return WriteBmpFields(Base8()).substr(0, 14); }},
    {"info_header_cut", [] { return WriteBmpFields(Base8()).substr(0, 30); }},
    {"palette_cut", [] { return WriteBmpFields(Base8()).substr(0, 14 + 40 + 10); }},
    {"bad_magic", [] { std::string s = WriteBmpFields(Base8()); s[1] = 'A'; return s; }},
    {"header_size_64", [] { std::string s = WriteBmpFields(Base8()); Patch32(s, 14, 64); return s; }},
    {"header_size_0", [] { std::string s = WriteBmpFields(Base8()); Patch32(s, 14, 0); return s; }},
    {"header_size_huge", [] { std::string s = WriteBmpFields(Base8()); Patch32(s, 14, 0xFFFFFFF0); return s; }},
    {"width_zero", [] { return With([](SBmpFields& f) { f.width = 0; }); }},
    {"width_negative", [] { return With([](SBmpFields& f) { f.width = -4; }); }},
    {"height_zero", [] { return With([](SBmpFields& f) { f.height = 0; }); }},
    {"height_int32_min", [] { return With([](SBmpFields& f) { f.height = INT32_MIN; }); }},
    {"width_above_max", [] { return With([](SBmpFields& f) { f.width = kMaxBitmapSide + 1; }); }},
    {"height_above_max", [] { return With([](SBmpFields& f) { f.height = kMaxBitmapSide + 1; }); }},
    {"topdown_height_above_max", [] { return With([](SBmpFields& f) { f.height = -(kMaxBitmapSide + 1); }); }},
    {"size_past_32_bits", [] { return With([](SBmpFields& f) { f.width = 0x40000000; f.height = 0x40000000; f.bits = 32; }); }},
    {"largest_sides_without_data", [] { return With([](SBmpFields& f) { f.width = kMaxBitmapSide; f.height = kMaxBitmapSide; f.bits = 32; f.palette.clear(); }); }},
    {"bits_0", [] { return With([](SBmpFields& f) { f.bits = 0; }); }},
    {"bits_2", [] { return With([](SBmpFields& f) { f.bits = 2; }); }},
    {"bits_64", [] { return With([](SBmpFields& f) { f.bits = 64; }); }},
    {"compression_jpeg", [] { return With([](SBmpFields& f) { f.compression = 4; }); }},
    {"compression_png", [] { return With([](SBmpFields& f) { f.compression = 5; }); }},
    {"compression_huge", [] { return With([](SBmpFields& f) { f.compression = 0xFFFFFFFF; }); }},
    {"rle8_with_4_bits", [] { return With([](SBmpFields& f) { f.bits = 4; f.compression = kBmpRle8; }); }},
    {"rle4_with_8_bits", [] { return With([](SBmpFields& f) { f.compression = kBmpRle4; }); }},
    {"bitfields_with_24_bits", [] { return With([](SBmpFields& f) { f.bits = 24; f.compression = kBmpBitfields; f.writeMasks = true; f.masks = k888; }); }},
    {"core_with_16_bits", [] { return With([](SBmpFields& f) { f.header = EBmpHeader::Core; f.bits = 16; f.palette.clear(); }); }},
    {"core_with_32_bits", [] { return With([](SBmpFields& f) { f.header = EBmpHeader::Core; f.bits = 32; f.palette.clear(); }); }},
    {"palette_beyond_8_bit_depth", [] { return With([](SBmpFields& f) { f.colorsUsed = 257; f.palette.resize(257); }); }},
    {"palette_beyond_4_bit_depth", [] { return With([](SBmpFields& f) { f.bits = 4; f.colorsUsed = 17; f.palette.resize(17); f.pixels = Bytes({0x01, 0x23, 0, 0, 0x32, 0x10, 0, 0}); }); }},
    {"palette_beyond_1_bit_depth", [] { return With([](SBmpFields& f) { f.bits = 1; f.colorsUsed = 3; f.palette.resize(3); f.pixels = Bytes({0x50, 0, 0, 0, 0xA0, 0, 0, 0}); }); }},
    {"palette_count_huge", [] { return With([](SBmpFields& f) { f.colorsUsed = 0xFFFFFFFF; }); }},
    {"palette_past_file", [] { return With([](SBmpFields& f) { f.colorsUsed = 200; f.pixelOffset = 14 + 40 + 16; }); }},
    {"full_palette_past_file", [] { return With([](SBmpFields& f) { f.colorsUsed = 0; f.pixelOffset = 14 + 40 + 16; }); }},
    {"index_beyond_palette_8", [] { return With([](SBmpFields& f) { f.pixels[5] = 4; }); }},
    {"index_beyond_palette_4", [] { return With([](SBmpFields& f) { f.bits = 4; f.pixels = Bytes({0x01, 0x23, 0, 0, 0x32, 0x14, 0, 0}); }); }},
    {"index_beyond_palette_4_odd_width", [] { return With([](SBmpFields& f) { f.bits = 4; f.width = 3; f.pixels = Bytes({0x01, 0x20, 0, 0, 0x32, 0x50, 0, 0}); }); }},
    {"index_beyond_palette_1", [] { return With([](SBmpFields& f) { f.bits = 1; f.colorsUsed = 1; f.palette.resize(1); f.pixels = Bytes({0x00, 0, 0, 0, 0x10, 0, 0, 0}); }); }},
    {"pixel_offset_at_end_of_file", [] { return With([](SBmpFields& f) { f.pixelOffset = 14 + 40 + 16 + 8; }); }},
    {"pixel_offset_huge", [] { return With([](SBmpFields& f) { f.pixelOffset = 0xFFFFFFFF; }); }},
    {"pixel_offset_inside_header", [] { return With([](SBmpFields& f) { f.pixelOffset = 20; }); }},
    {"short_rows", [] { return With([](SBmpFields& f) { f.pixels.resize(7); }); }},
    {"rows_for_a_taller_image", [] { return With([](SBmpFields& f) { f.height = 3; }); }},
    {"rows_for_a_wider_image", [] { return With([](SBmpFields& f) { f.width = 5; }); }},
    {"bitfields_zero_mask", [] { return WriteBmpFields(Base16Fields(EBmpHeader::Info, {0xF800, 0, 0x1F})); }},
    {"bitfields_overlapping_masks", [] { return WriteBmpFields(Base16Fields(EBmpHeader::Info, {0xF800, 0x0FE0, 0x1F})); }},
    {"bitfields_same_mask_twice", [] { return WriteBmpFields(Base16Fields(EBmpHeader::V4, {0x1F, 0x7E0, 0x1F})); }},
    {"bitfields_split_mask", [] { return WriteBmpFields(Base16Fields(EBmpHeader::V5, {0xF801, 0x07E0, 0x1E})); }},
    {"bitfields_16_bit_mask_past_pixel", [] { return WriteBmpFields(Base16Fields(EBmpHeader::Info, {0xF8000, 0x07E0, 0x1F})); }},
    {"bitfields_masks_past_file", [] { SBmpFields f = Base16Fields(EBmpHeader::Info, k565); return WriteBmpFields(f).substr(0, 14 + 40 + 6); }},
};

class BmpMalformed : public ::testing::TestWithParam<SMalformed> {};

TEST_P(BmpMalformed, IsRefusedAndLeavesTheOutputAlone)
{
    const std::string file = GetParam().make();
    // Filled with values that no case would produce, so that a decoder which clears or resizes its
    // output before it has checked the whole file is caught.
    TBitmapImage out;
    out.width = 7;
    out.height = 1;
    out.pixels.assign(7, 0x123456);
    EXPECT_FALSE(DecodeBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size(), out));
    EXPECT_EQ(out.width, 7);
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.pixels, std::vector<uint32_t>(7, 0x123456));
}

INSTANTIATE_TEST_SUITE_P(Table, BmpMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

struct SBadRle {
    const char* name;
    // A std::string, because the codes contain zero bytes at which a plain C string would end.
    std::string codes;
};

// Run-length data for the 4x3 RLE fixtures that breaks one rule.
const SBadRle kBadRle8[] = {
    {"no_data", ""},
    {"missing_end_marker", Bytes({4, 1, 0, 0})},
    {"half_a_code", Bytes({4, 1, 0})},
    {"run_past_row", Bytes({5, 1, 0, 1})},
    {"second_run_past_row", Bytes({3, 1, 2, 1, 0, 1})},
    {"absolute_run_past_row", Bytes({0, 5, 0, 1, 2, 3, 0, 0, 0, 1})},
    {"absolute_run_past_file", Bytes({0, 4, 0, 1})},
    {"absolute_run_without_padding", Bytes({0, 3, 0, 1, 2})},
    {"delta_past_row", Bytes({0, 2, 5, 0, 0, 1})},
    {"delta_past_image", Bytes({0, 2, 0, 3, 0, 1})},
    {"delta_cut", Bytes({0, 2, 1})},
    {"end_of_line_past_image", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
    {"run_above_last_row", Bytes({0, 0, 0, 0, 0, 0, 1, 1, 0, 1})},
    {"index_beyond_palette", Bytes({2, 4, 0, 1})},
    {"absolute_index_beyond_palette", Bytes({0, 3, 0, 9, 1, 0, 0, 1})},
};

TEST(BmpDecoder, RefusesBrokenRle8)
{
    // Three ends of line may leave the position just above the top row, but then only the end of
    // the bitmap may follow: a run or a fourth end of line is refused. A move of 5 to the right
    // leaves the 4-pixel row, and a move of 3 up leaves the 3 rows. Data that simply stops without
    // an end marker is refused as well.
    for (const SBadRle& c : kBadRle8) EXPECT_FALSE(Decode(Rle8File(c.codes)).has_value()) << c.name;
}

TEST(BmpDecoder, RefusesBrokenRle4)
{
    // The runs are nine pixels long, not five, because a stored row of four bytes holds eight
    // nibbles and nine is the first count past it. In 0x15 the low nibble 5 is outside the
    // palette, and in 0x70 the high nibble 7 is.
    const SBadRle cases[] = {
        {"missing_end_marker", Bytes({4, 0x12, 0, 0})},
        {"run_past_row", Bytes({9, 0x12, 0, 1})},
        {"absolute_run_past_row", Bytes({0, 9, 0x12, 0x30, 0, 0, 0, 0, 0, 1})},
        {"absolute_run_past_file", Bytes({0, 3, 0x12})},
        {"run_index_beyond_palette", Bytes({2, 0x15, 0, 1})},
        {"absolute_index_beyond_palette", Bytes({0, 3, 0x12, 0x70, 0, 1})},
    };
    for (const SBadRle& c : cases) EXPECT_FALSE(Decode(Rle4File(c.codes)).has_value()) << c.name;
    // The unused low nibble of a one-pixel run is not an index.
    EXPECT_TRUE(Decode(Rle4File(Bytes({1, 0x1F, 0, 1}))).has_value());
}

TEST(BmpDecoder, RefusesCompressedTopDownImages)
{
    for (uint32_t compression : {kBmpRle8, kBmpRle4}) {
        SBmpFields f = Base8();
        f.bits = compression == kBmpRle8 ? 8 : 4;
        f.compression = compression;
        f.height = -2;
        // Valid at both depths: at 8 bits each row is four times index 1, at 4 bits the byte 0x01
        // alternates indexes 0 and 1.
        f.pixels = Bytes({4, 1, 0, 0, 4, 1, 0, 1});
        EXPECT_FALSE(Decode(WriteBmpFields(f)).has_value()) << compression;
        // The same file with a positive height must decode, which shows that the refusal above
        // comes from the sign of the height and not from the codes.
        f.height = 2;
        EXPECT_TRUE(Decode(WriteBmpFields(f)).has_value()) << compression;
    }
}

}  // namespace
