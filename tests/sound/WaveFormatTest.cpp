// Reading wave images: formats, chunk walking and sizes that claim too much.
#include <gtest/gtest.h>

#include "platform/internal/WaveFormat.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

using namespace std::string_literals;

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Chunk(const std::string& id, const std::string& body)
{
    std::string out = id;
    const auto n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += body;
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
    o.extraChunk = Chunk("LIST", "abc");  // odd length: padded
    const std::string image = WriteWave(ConstantSamples(10, 2, 0), o);
    TWaveInfo w;
    ASSERT_TRUE(ParseWave(Bytes(image), image.size(), w));
    EXPECT_EQ(w.formatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.sampleRate, 11025u);
    EXPECT_EQ(w.bitsPerSample, 8);
    EXPECT_EQ(w.dataSize, 20u);
    EXPECT_EQ(w.data, Bytes(image) + image.size() - 20);
}

TEST(ParseWave, SizesClaimingMoreThanTheBufferAreCutToIt)
{
    struct Case {
        const char* name;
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

TEST(ParseWave, RefusesWhatIsNoPlayableWave)
{
    const std::string good = WriteWave(ConstantSamples(4, 1, 1));
    auto with = [](SWaveOptions o) { return WriteWave(ConstantSamples(4, 1, 1), o); };
    SWaveOptions prefixed, mp3, zeroChannels, rate, bits, riffTooSmall;
    prefixed.prefix = "xx";
    mp3.formatTag = 0x55;
    zeroChannels.channels = 0;
    rate.rate = 0;
    bits.bits = 12;
    riffTooSmall.riffSize = 20;  // ends inside the format chunk
    const std::string noFormat = "RIFF\x10\0\0\0WAVE"s + Chunk("data", "abcd");
    const std::string dataFirst = "RIFF\x30\0\0\0WAVE"s + Chunk("data", "abcd") + good.substr(12, 24);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"RIFF only", "RIFF"},
        {"no WAVE", "RIFF\4\0\0\0AVI "s},
        {"header only", good.substr(0, 36)},
        {"bytes before RIFF", with(prefixed)},
        {"compressed format", with(mp3)},
        {"no channels", with(zeroChannels)},
        {"rate 0", with(rate)},
        {"12-bit samples", with(bits)},
        {"RIFF size ends early", with(riffTooSmall)},
        {"no format chunk", noFormat},
        {"data before format", dataFirst},
    };
    for (const auto& [name, image] : cases) {
        std::vector<uint8_t> exact(image.begin(), image.end());
        TWaveInfo w;
        EXPECT_FALSE(ParseWave(exact.data(), exact.size(), w)) << name;
    }
}

TEST(ParseWave, ExtensibleHeaderGivesItsSubFormat)
{
    std::string fmt;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) fmt += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0xFFFE, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
    put(22, 2), put(16, 2), put(3, 4), put(1, 2);  // cbSize, valid bits, mask, sub-format PCM
    fmt += std::string(14, '\x11');                 // the rest of the GUID
    const std::string image = "RIFF\x44\0\0\0WAVE"s + Chunk("fmt ", fmt) + Chunk("data", std::string(8, '\0'));
    TWaveInfo w;
    ASSERT_TRUE(ParseWave(Bytes(image), image.size(), w));
    EXPECT_EQ(w.formatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w.sampleRate, 48000u);
    EXPECT_EQ(w.dataSize, 8u);
}
