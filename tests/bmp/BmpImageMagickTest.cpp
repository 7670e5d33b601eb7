// The BMP decoder against files written by another program: ImageMagick's
// `convert` turns a picture of ours (a PPM) into BMP files of the kinds it
// writes, and every pixel must come back as it went in.
#include "platform/formats/BmpDecoder.h"

#include <gtest/gtest.h>

#include "writers/BmpWriter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace tarnis;

namespace fs = std::filesystem;

namespace {

bool HaveConvert()
{
    return std::system("command -v convert >/dev/null 2>&1") == 0;
}

class BmpImageMagick : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
        char pattern[] = "/tmp/tarnis-bmp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    static void WritePpm(const fs::path& path, const TBitmapImage& img)
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << img.width << " " << img.height << "\n255\n";
        for (uint32_t c : img.pixels) {
            out.put(static_cast<char>((c >> 16) & 0xFF));
            out.put(static_cast<char>((c >> 8) & 0xFF));
            out.put(static_cast<char>(c & 0xFF));
        }
    }

    // Converts the picture with `args` (options, then the output as
    // FORMAT:file) and decodes the result.
    void ConvertAndCompare(const TBitmapImage& picture, const std::string& args, uint32_t expectBits,
                           int tolerance = 0)
    {
        SCOPED_TRACE(args);
        const fs::path in = dir_ / "in.ppm";
        const fs::path out = dir_ / "out.bmp";
        fs::remove(out);
        WritePpm(in, picture);
        const std::string cmd = "convert '" + in.string() + "' " + args + ":'" + out.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 30u);
        // The depth sits at the same place in every header but the core one.
        const bool core = static_cast<uint8_t>(bytes[14]) == 12;
        const size_t bitsAt = core ? 24 : 28;
        EXPECT_EQ(static_cast<uint8_t>(bytes[bitsAt]), expectBits) << "ImageMagick wrote another depth";

        TBitmapImage image;
        ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image));
        ASSERT_EQ(image.width, picture.width);
        ASSERT_EQ(image.height, picture.height);
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            for (int shift : {16, 8, 0}) {
                const int want = static_cast<int>((picture.pixels[i] >> shift) & 0xFF);
                const int got = static_cast<int>((image.pixels[i] >> shift) & 0xFF);
                ASSERT_LE(std::abs(want - got), tolerance)
                    << "pixel " << i % static_cast<size_t>(picture.width) << ","
                    << i / static_cast<size_t>(picture.width) << " channel " << shift;
            }
            ASSERT_EQ(image.pixels[i] >> 24, 0u);
        }
    }

    // ImageMagick's reading of a file, as 8-bit RGB.
    TBitmapImage ReadThroughImageMagick(const fs::path& file)
    {
        const fs::path ppm = dir_ / "back.ppm";
        const std::string cmd = "convert '" + file.string() + "' -depth 8 ppm:'" + ppm.string() + "' 2>/dev/null";
        TBitmapImage img;
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << cmd;
            return img;
        }
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int max = 0;
        in >> magic >> img.width >> img.height >> max;
        in.get();
        if (magic != "P6" || max != 255) {
            ADD_FAILURE() << "unexpected PPM from ImageMagick";
            return img;
        }
        for (int32_t i = 0; i < img.width * img.height; ++i) {
            const uint32_t r = static_cast<uint8_t>(in.get()), g = static_cast<uint8_t>(in.get()),
                           b = static_cast<uint8_t>(in.get());
            img.pixels.push_back(r << 16 | g << 8 | b);
        }
        return img;
    }

    fs::path dir_;
};

// Varied colours; `colours` > 0 limits the picture to that many, with long runs
// on the left so that the run-length writer has runs to find.
TBitmapImage Picture(int32_t w, int32_t h, uint32_t colours)
{
    TBitmapImage img;
    img.width = w;
    img.height = h;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            uint32_t c = ((ux * 41 + uy * 7) & 0xFF) << 16 | ((uy * 23 + ux * ux) & 0xFF) << 8 | ((ux ^ (uy * 5)) & 0xFF);
            if (colours) {
                const uint32_t k = x < w / 3 ? uy % colours : (ux * 5 + uy * 3) % colours;
                c = (k * 97 & 0xFF) << 16 | (255 - k * 13 % 256) << 8 | (k * 61 + 7) % 256;
            }
            img.pixels.push_back(c);
        }
    return img;
}

TEST_F(BmpImageMagick, TrueColourFilesMatchTheSource)
{
    const TBitmapImage p = Picture(29, 11, 0);
    ConvertAndCompare(p, "-type truecolor BMP3", 24);  // 40-byte header
    ConvertAndCompare(p, "-type truecolor BMP2", 24);  // 12-byte core header
    ConvertAndCompare(p, "-type truecolor BMP", 24);   // 124-byte header
    ConvertAndCompare(p, "-alpha set -define bmp3:alpha=true BMP3", 32);  // 32-bit, plain
    ConvertAndCompare(p, "-alpha set BMP", 32);                           // 32-bit bit fields
}

TEST_F(BmpImageMagick, SixteenBitFilesMatchTheSourceToTheirPrecision)
{
    const TBitmapImage p = Picture(29, 11, 0);
    // ImageMagick cuts channels to 5 or 6 bits rather than rounding them.
    ConvertAndCompare(p, "-define bmp:subtype=RGB565 BMP", 16, 9);
    ConvertAndCompare(p, "-define bmp:subtype=RGB555 BMP", 16, 9);
}

TEST_F(BmpImageMagick, SixteenBitFilesDecodeAsImageMagickDecodesThem)
{
    // Every 16-bit value once, as 5-6-5 and 5-5-5 bit fields and as plain
    // 5-5-5: each pixel must come out exactly as ImageMagick reads it.
    TBitmapImage all;
    all.width = 256;
    all.height = 256;
    for (uint32_t v = 0; v < 65536; ++v) all.pixels.push_back(v);
    struct Kind {
        const char* name;
        EBmpHeader header;
        EBmpCompression compression;
        std::array<uint32_t, 3> masks;
    };
    const Kind kinds[] = {
        {"5-6-5 bit fields", EBmpHeader::Info, EBmpCompression::Bitfields, {0xF800, 0x07E0, 0x001F}},
        {"5-5-5 bit fields", EBmpHeader::V4, EBmpCompression::Bitfields, {0x7C00, 0x03E0, 0x001F}},
        {"5-5-5", EBmpHeader::Info, EBmpCompression::Rgb, {0, 0, 0}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Made from raw 16-bit words, so that every stored value appears.
        SBmpFields f;
        f.header = kind.header;
        f.width = all.width;
        f.height = all.height;
        f.bits = 16;
        f.compression = kind.compression == EBmpCompression::Bitfields ? kBmpBitfields : kBmpRgb;
        f.masks = kind.masks;
        f.writeMasks = kind.compression == EBmpCompression::Bitfields;
        for (uint32_t v : all.pixels) f.pixels += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        const std::string bytes = WriteBmpFields(f);
        const fs::path bmp = dir_ / "sixteen.bmp";
        ASSERT_TRUE(SaveBmpFile(bmp.string(), bytes));

        TBitmapImage ours;
        ASSERT_TRUE(DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ours));
        const TBitmapImage theirs = ReadThroughImageMagick(bmp);
        ASSERT_EQ(theirs.pixels.size(), ours.pixels.size());
        for (size_t i = 0; i < ours.pixels.size(); ++i) ASSERT_EQ(ours.pixels[i], theirs.pixels[i]) << "pixel " << i;
    }
}

TEST_F(BmpImageMagick, PaletteFilesMatchTheSource)
{
    ConvertAndCompare(Picture(29, 11, 2), "-type palette BMP3", 1);
    ConvertAndCompare(Picture(29, 11, 2), "-type palette BMP2", 1);
    ConvertAndCompare(Picture(29, 11, 11), "-type palette BMP3", 4);
    ConvertAndCompare(Picture(29, 11, 16), "-type palette BMP2", 4);
    ConvertAndCompare(Picture(29, 11, 16), "-type palette BMP", 4);
    // Without -compress None ImageMagick run-length encodes 8-bit files itself.
    ConvertAndCompare(Picture(29, 11, 150), "-type palette -compress None BMP3", 8);
    ConvertAndCompare(Picture(29, 11, 150), "-type palette -compress None BMP2", 8);
}

TEST_F(BmpImageMagick, RunLengthFilesMatchTheSource)
{
    ConvertAndCompare(Picture(300, 9, 40), "-type palette -compress RLE BMP3", 8);
    ConvertAndCompare(Picture(29, 11, 200), "-type palette -compress RLE BMP", 8);
}

}  // namespace
