// Reading wave images: formats, chunk walking and sizes that claim too much.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/formats/internal/WaveDecoder.h"
#include "platform/formats/internal/WaveFormat.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

using namespace std::string_literals;

namespace {

// The pointer goes into the string's own storage, so the string must outlive it and stay
// unchanged. ParseWave's results point into the same bytes.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Builds one chunk: the id, the body's size as four bytes, low byte first, then the body. The id
// has to be four characters long, which is not checked here.
std::string Chunk(const std::string& id, const std::string& body)
{
    std::string out = id;
    const auto n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += body;
    // The pad byte keeps the next chunk on an even offset but is not counted in the size: "abc"
    // gives size 3 and 12 bytes in all.
    if (body.size() & 1) out += '\0';
    return out;
}

}  // namespace

TEST(ParseWave, ReadsFormatAndFindsSamplesPastOtherChunks)
{
    SWaveOptions o;
    o.bits = 8;
    o.channels = 2;
    o.rate = 11025;
    // A reader that went on by the stated size alone would look for the next chunk one byte too
    // early and miss the samples.
    o.extraChunk = Chunk("LIST", "abc");  // odd length: padded
    const std::string image = WriteWave(ConstantSamples(10, 2, 0), o);
    TWaveInfo w;
    ASSERT_TRUE(ParseWave(Bytes(image), image.size(), w));
    EXPECT_EQ(w.formatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.sampleRate, 11025u);
    EXPECT_EQ(w.bitsPerSample, 8);
    // 10 frames of 2 channels at one byte each.
    EXPECT_EQ(w.dataSize, 20u);
    // The samples are not copied: data points into the image, here at its last 20 bytes.
    EXPECT_EQ(w.data, Bytes(image) + image.size() - 20);
}

// A stated size is only an upper bound; what the buffer holds decides. The samples left are then
// cut to whole frames: 100 stereo frames of 4 bytes are 400 bytes, and with 3 bytes dropped the
// remaining 397 become 396.
TEST(ParseWave, SizesClaimingMoreThanTheBufferAreCutToIt)
{
    struct Case {
        const char* name;
        // An empty optional leaves the size option unset, so that each case spoils only the sizes
        // it names.
        std::optional<uint32_t> riff, data;
        size_t cut;  // bytes dropped from the end of the image
        size_t expected;
    };
    const Case cases[] = {
        {"riff claims more", 0xFFFFFFF0u, std::nullopt, 0, 400},
        {"data claims more", std::nullopt, 0xFFFFFFFFu, 0, 400},
        {"both claim more", 0xFFFFFFFFu, 1000000u, 0, 400},
        {"image cut mid-frame", std::nullopt, std::nullopt, 3, 396},
    };
    for (const Case& c : cases) {
        SWaveOptions o;
        o.channels = 2;
        o.riffSize = c.riff;
        o.dataSize = c.data;
        std::string image = WriteWave(ConstantSamples(100, 2, 5), o);
        image.resize(image.size() - c.cut);
        // An exact heap copy, so that a read past the end is caught.
        std::vector<uint8_t> exact(image.begin(), image.end());
        TWaveInfo w;
        ASSERT_TRUE(ParseWave(exact.data(), exact.size(), w)) << c.name;
        EXPECT_EQ(w.dataSize, c.expected) << c.name;
        EXPECT_LE(w.data + w.dataSize, exact.data() + exact.size()) << c.name;
    }
}

TEST(ParseWave, RefusesWhatIsNoWave)
{
    const std::string good = WriteWave(ConstantSamples(4, 1, 1));
    // Each image made by this differs from the good one in a single option, so a refusal can only
    // come from that option.
    auto with = [](SWaveOptions o) { return WriteWave(ConstantSamples(4, 1, 1), o); };
    SWaveOptions prefixed, zeroChannels, rate, riffTooSmall;
    prefixed.prefix = "xx";
    zeroChannels.channels = 0;
    rate.rate = 0;
    // The RIFF size counts from byte 8, so 20 ends at byte 28, while the format chunk runs from
    // byte 12 to byte 36.
    riffTooSmall.riffSize = 20;  // ends inside the format chunk
    // The s suffix keeps the zero bytes inside the literal; a plain C string would end at the
    // first one. The size 0x10 is the 4 bytes of "WAVE" and a data chunk of 8 + 4.
    const std::string noFormat = "RIFF\x10\0\0\0WAVE"s + Chunk("data", "abcd");
    // Bytes 12 to 35 of the good image are its format chunk: 8 bytes of header and 16 of fields.
    // Here it follows the samples it should describe.
    const std::string dataFirst = "RIFF\x30\0\0\0WAVE"s + Chunk("data", "abcd") + good.substr(12, 24);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"RIFF only", "RIFF"},
        {"no WAVE", "RIFF\4\0\0\0AVI "s},
        {"header only", good.substr(0, 36)},
        {"bytes before RIFF", with(prefixed)},
        {"no channels", with(zeroChannels)},
        {"rate 0", with(rate)},
        {"RIFF size ends early", with(riffTooSmall)},
        {"no format chunk", noFormat},
        {"data before format", dataFirst},
    };
    for (const auto& [name, image] : cases) {
        // For the empty image this vector may hand over a null pointer with size 0, which has to
        // be refused without being read.
        std::vector<uint8_t> exact(image.begin(), image.end());
        TWaveInfo w;
        EXPECT_FALSE(ParseWave(exact.data(), exact.size(), w)) << name;
    }
}

// With tag 0xFFFE the real format is in the first two bytes of the sub-format GUID. The other 14
// bytes are filler here, so the test also holds the parser to reading the tag from those two
// alone.
TEST(ParseWave, ExtensibleHeaderGivesItsSubFormat)
{
    std::string fmt;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) fmt += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0xFFFE, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
    // cbSize counts what follows it: 2 + 4 + 16 = 22 bytes, which makes the format chunk 40 bytes
    // long.
    put(22, 2), put(16, 2), put(3, 4), put(1, 2);  // cbSize, valid bits, mask, sub-format PCM
    fmt += std::string(14, '\x11');                 // the rest of the GUID
    // The RIFF size 0x44 is 68: 4 for "WAVE", 48 for the format chunk and 16 for the data chunk.
    // It must be changed along with either chunk.
    const std::string image = "RIFF\x44\0\0\0WAVE"s + Chunk("fmt ", fmt) + Chunk("data", std::string(8, '\0'));
    TWaveInfo w;
    ASSERT_TRUE(ParseWave(Bytes(image), image.size(), w));
    EXPECT_EQ(w.formatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w.sampleRate, 48000u);
    EXPECT_EQ(w.dataSize, 8u);
}

namespace {

// A format chunk of `tag` and a data chunk of `dataBytes` bytes, with a
// "fact" chunk of `fact` frames when given.
std::string Coded(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                  size_t dataBytes, std::optional<uint32_t> fact = std::nullopt, uint32_t bytesPerSecond = 0,
                  const std::string& extension = "")
{
    std::string fmt;
    auto put = [&](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(fmt, tag, 2), put(fmt, channels, 2), put(fmt, rate, 4), put(fmt, bytesPerSecond, 4);
    put(fmt, blockAlign, 2), put(fmt, bits, 2);
    // The extension goes in as it is, straight after the 16 bytes of fields, so a caller that
    // passes one has to begin it with its own cbSize.
    fmt += extension;
    // The body starts at "WAVE" because the RIFF size counts from there; its length can then be
    // written as that size, pad bytes included.
    std::string body = "WAVE" + Chunk("fmt ", fmt);
    if (fact) {
        std::string f;
        put(f, *fact, 4);
        body += Chunk("fact", f);
    }
    body += Chunk("data", std::string(dataBytes, '\x11'));
    std::string riff = "RIFF";
    put(riff, static_cast<uint32_t>(body.size()), 4);
    return riff + body;
}

}  // namespace

// The playing time of every format: frames from the frame or block size (a
// "fact" chunk trims ADPCM's padded last block), else the fact chunk, else
// the header's bytes per second; never block size times rate for ADPCM.
TEST(WaveDuration, ComesFromTheFormatsRealLayout)
{
    struct Case {
        const char* name;
        std::string image;
        // Zero frames means that the count is not known; the time may still come from the bytes
        // per second. Milliseconds are rounded down: 5000 frames at 22050 Hz are 226.7 ms and give
        // 226.
        uint64_t frames, ms;
    };
    // Where samples have a fixed size the data decides, not the fact chunk: the float case states
    // 7999 frames but holds 8000. The last case has neither a fact chunk nor a byte rate and must
    // give 0 rather than divide by zero.
    const Case cases[] = {
        {"PCM 16 stereo", Coded(1, 2, 22050, 4, 16, 22050 * 4), 22050, 1000},
        {"PCM 24 mono", Coded(1, 1, 48000, 3, 24, 48000 * 3 / 2), 24000, 500},
        {"float 64 mono", Coded(3, 1, 8000, 8, 64, 8000 * 8, 7999), 8000, 1000},
        {"mu-law", Coded(7, 1, 8000, 1, 8, 4000, 4000), 4000, 500},
        // IMA: blocks of 256 bytes hold 505 frames; 10 blocks at 22050 Hz.
        {"IMA ADPCM", Coded(0x11, 1, 22050, 256, 4, 2560), 5050, 229},
        {"IMA ADPCM with fact", Coded(0x11, 1, 22050, 256, 4, 2560, 5000), 5000, 226},
        // A last block of 4 + 8 bytes: the header's frame and 16 more.
        {"IMA ADPCM cut block", Coded(0x11, 1, 22050, 256, 4, 256 + 12), 505 + 17, 23},
        {"IMA ADPCM stereo", Coded(0x11, 2, 44100, 2048, 4, 2048 * 4), 2041 * 4, 185},
        // Microsoft ADPCM: blocks of 256 bytes hold (256 - 7) * 2 + 2 = 500 frames.
        {"MS ADPCM", Coded(2, 1, 22050, 256, 4, 256 * 3), 1500, 68},
        {"MS ADPCM stereo with fact", Coded(2, 2, 22050, 512, 4, 512 * 2, 900), 900, 40},
        {"GSM 6.10 with fact", Coded(0x31, 1, 8000, 65, 0, 65 * 25, 8000, 1625), 8000, 1000},
        {"MPEG layer 3 without fact", Coded(0x55, 2, 44100, 1, 0, 16000, std::nullopt, 16000), 0, 1000},
        {"unknown without anything", Coded(0x1234, 1, 8000, 0, 0, 100), 0, 0},
    };
    for (const Case& c : cases) {
        TWaveInfo w;
        ASSERT_TRUE(ParseWave(Bytes(c.image), c.image.size(), w)) << c.name;
        EXPECT_EQ(WaveFrames(w), c.frames) << c.name;
        EXPECT_EQ(WaveDurationMs(w), c.ms) << c.name;
    }
}

TEST(WaveDecoder, TakesTheFormatsItDecodesAndNoOthers)
{
    std::string msCoefficients;  // cbSize, frames per block, 7 pairs
    // Each value is written low byte first, and values such as 0xFF00 are negative coefficients in
    // 16 bits. The 17 values make 34 bytes, of which cbSize counts the 32 after itself. The braces
    // matter: they make a string of two characters, where parentheses would mean a count and a
    // fill character.
    for (uint16_t v : {32, 500, 7, 256, 0, 512, 0xFF00, 0, 0, 192, 64, 240, 0, 460, 0xFF30, 392, 0xFF18})
        msCoefficients += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    struct Case {
        const char* name;
        std::string image;
        bool decodable;
        // Stays false where decoding changes the bytes, as for 24 bits and float, and where
        // nothing can be decoded.
        bool asDecoded = false;  // its own samples play as they are
    };
    const Case cases[] = {
        {"PCM 8", Coded(1, 1, 8000, 1, 8, 10), true, true},
        {"PCM 16", Coded(1, 2, 8000, 4, 16, 16), true, true},
        {"PCM 24", Coded(1, 1, 8000, 3, 24, 9), true},
        {"PCM 32", Coded(1, 2, 8000, 8, 32, 16), true, true},
        {"PCM 12", Coded(1, 1, 8000, 2, 12, 10), false},
        {"float 32", Coded(3, 1, 8000, 4, 32, 8), true},
        {"float 16", Coded(3, 1, 8000, 2, 16, 8), false},
        {"A-law", Coded(6, 2, 8000, 2, 8, 8), true},
        {"mu-law of 16 bits", Coded(7, 1, 8000, 2, 16, 8), false},
        {"IMA ADPCM", Coded(0x11, 1, 8000, 256, 4, 256), true},
        {"IMA ADPCM of 3 bits", Coded(0x11, 1, 8000, 256, 3, 256), false},
        {"IMA ADPCM blocks smaller than the header", Coded(0x11, 2, 8000, 7, 4, 256), false},
        {"MS ADPCM without coefficients", Coded(2, 1, 8000, 256, 4, 256), true},
        {"MS ADPCM with coefficients", Coded(2, 1, 8000, 256, 4, 256, 500, 0, msCoefficients), true},
        {"MS ADPCM coefficients cut short", Coded(2, 1, 8000, 256, 4, 256, 500, 0, msCoefficients.substr(0, 20)), false},
        {"GSM 6.10", Coded(0x31, 1, 8000, 65, 0, 65, 320), false},
        {"MPEG layer 3", Coded(0x55, 1, 8000, 1, 0, 65), false},
        {"nine channels", Coded(1, 9, 8000, 18, 16, 36), false},
        {"rate 50", Coded(1, 1, 50, 2, 16, 8), false},
    };
    for (const Case& c : cases) {
        TWaveInfo w;
        // Parsing has to succeed even for the formats that are refused below: a wave that can't be
        // decoded is still a wave, and its header can be read.
        ASSERT_TRUE(ParseWave(Bytes(c.image), c.image.size(), w)) << c.name;
        const char* reason = nullptr;
        EXPECT_EQ(WaveDecodable(w, &reason), c.decodable) << c.name;
        // The reason is filled in on refusal only; on success the pointer stays null.
        EXPECT_EQ(reason == nullptr, c.decodable) << c.name;
        // Played from the image only where the decoder would make the same bytes.
        TDecodedWave asTheyAre, decoded;
        ASSERT_EQ(WaveSamplesAsDecoded(w, asTheyAre), c.asDecoded) << c.name;
        if (!c.asDecoded) continue;
        ASSERT_TRUE(DecodeWave(w, decoded)) << c.name;
        EXPECT_EQ(asTheyAre.format, decoded.format) << c.name;
        EXPECT_EQ(asTheyAre.channels, decoded.channels) << c.name;
        EXPECT_EQ(asTheyAre.rate, decoded.rate) << c.name;
        // This has to stop the test on a mismatch, since the memcmp below reads as many bytes from
        // the image as the decoder produced.
        ASSERT_EQ(DecodedWaveBytes(w), decoded.samples.size()) << c.name;
        EXPECT_EQ(std::memcmp(w.data, decoded.samples.data(), decoded.samples.size()), 0) << c.name;
    }
}
