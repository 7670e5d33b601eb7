// Hostile wave images on the Windows backend: PlaySoundA trusts the RIFF sizes
// of an image in memory, so what the system is handed must have true sizes
// and end where the caller's samples end, whatever the image claims; and the
// backend itself must never read past the caller's buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Sound.h"
#include "platform/Testing.h"

namespace {

std::string U16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
uint32_t ReadU32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

std::string Chunk(const char* id, uint32_t claimed, const std::string& body) { return id + U32(claimed) + body; }

std::string Format(uint16_t tag, uint16_t channels, uint16_t blockAlign, uint16_t bits)
{
    return Chunk("fmt ", 16, U16(tag) + U16(channels) + U32(22050) + U32(22050u * blockAlign) + U16(blockAlign) +
                                 U16(bits));
}

const std::string kPcm16Mono = Format(1, 1, 2, 16);
const std::string kPcm8Mono = Format(1, 1, 1, 8);
const std::string kImaAdpcm = Format(0x11, 1, 256, 4);
// Extensible, 32-bit float stereo (frames of 8 bytes).
const std::string kFloatStereo = Chunk("fmt ", 40,
    U16(0xFFFE) + U16(2) + U32(22050) + U32(22050u * 8) + U16(8) + U16(32) + U16(22) + U16(32) + U32(3) +
    U16(3) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14));

std::string Samples(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 37 + 11);
    return s;
}

struct SHostileWave {
    const char* name = "";
    std::string image;
    size_t dataAt = 0;      // offset of the samples in `image`
    size_t handedData = 0;  // the samples the system gets
    bool refused = false;
};

void PrintTo(const SHostileWave& c, std::ostream* os) { *os << c.name; }

// RIFF header, format chunk, then `middle` (chunks before the data) and the
// data chunk's header claiming `dataClaim`, then `samples` bytes.
SHostileWave Wave(const char* name, uint32_t riffClaim, const std::string& format, const std::string& middle,
                  uint32_t dataClaim, size_t samples, size_t handed, const std::string& after = "")
{
    SHostileWave c;
    c.name = name;
    c.image = "RIFF" + U32(riffClaim) + "WAVE" + format + middle + "data" + U32(dataClaim);
    c.dataAt = c.image.size();
    c.image += Samples(samples) + after;
    c.handedData = handed;
    return c;
}

SHostileWave Refused(const char* name, std::string image)
{
    SHostileWave c;
    c.name = name;
    c.image = std::move(image);
    c.refused = true;
    return c;
}

class HostileWaveTest : public ::testing::TestWithParam<SHostileWave> {
protected:
    void SetUp() override
    {
        // No window waits for its first frame: sounds go to the system at once.
        tarnis::PlatformTesting::UseHeadless();
        SYSTEM_INFO system;
        ::GetSystemInfo(&system);
        page_ = system.dwPageSize;
        pages_ = static_cast<uint8_t*>(::VirtualAlloc(nullptr, 64 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(pages_, nullptr);
        DWORD old = 0;
        ASSERT_TRUE(::VirtualProtect(pages_ + 63 * page_, page_, PAGE_NOACCESS, &old));
    }
    void TearDown() override
    {
        tarnis::PlaySoundA(nullptr, nullptr, SND_PURGE);
        if (pages_) ::VirtualFree(pages_, 0, MEM_RELEASE);
    }
    // The image placed so that its last byte is the last before a page that
    // cannot be read: a read past it ends the program.
    const uint8_t* AtGuard(const std::string& image)
    {
        uint8_t* at = pages_ + 63 * page_ - image.size();
        std::copy(image.begin(), image.end(), at);
        return at;
    }

    size_t page_ = 0;
    uint8_t* pages_ = nullptr;
};

TEST_P(HostileWaveTest, SystemIsHandedTrueSizesEndingWithTheSamples)
{
    const SHostileWave& c = GetParam();
    const uint8_t* image = AtGuard(c.image);
    const bool played = tarnis::PlaySoundMemory(image, c.image.size(), SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
    if (c.refused) {
        EXPECT_FALSE(played);
        EXPECT_TRUE(tarnis::PlatformTesting::HandedSoundImage().empty());
        return;
    }
    ASSERT_TRUE(played);
    const std::span<const uint8_t> span = tarnis::PlatformTesting::HandedSoundImage();
    const std::vector<uint8_t> handed(span.begin(), span.end());
    ASSERT_EQ(handed.size(), c.dataAt + c.handedData);
    EXPECT_EQ(std::string(handed.begin(), handed.begin() + 4), "RIFF");
    EXPECT_EQ(ReadU32(&handed[4]), handed.size() - 8) << "RIFF size";
    EXPECT_EQ(std::string(handed.begin() + c.dataAt - 8, handed.begin() + c.dataAt - 4), "data");
    EXPECT_EQ(ReadU32(&handed[c.dataAt - 4]), c.handedData) << "data size";
    // Every other byte is the caller's.
    for (size_t i = 0; i < handed.size(); ++i) {
        if ((i >= 4 && i < 8) || (i >= c.dataAt - 4 && i < c.dataAt)) continue;
        ASSERT_EQ(handed[i], image[i]) << "byte " << i;
    }
    // The system reads and plays it (or finds no device) without fault.
    EXPECT_TRUE(tarnis::PlatformTesting::WaitSoundsDone(3000));
    tarnis::PlaySoundA(nullptr, nullptr, SND_PURGE);
    EXPECT_TRUE(tarnis::PlatformTesting::HandedSoundImage().empty());
}

const std::string kList = Chunk("LIST", 3, "abc") + '\0';  // odd-sized, padded

INSTANTIATE_TEST_SUITE_P(
    Images, HostileWaveTest,
    ::testing::Values(
        Wave("RiffAndDataClaimFarMore", 0x7FFFFFF0, kPcm16Mono, "", 0x7FFFFFF0, 1000, 1000),
        Wave("SizesNearUint32Max", 0xFFFFFFFF, kPcm16Mono, "", 0xFFFFFFFF, 1001, 1000),
        Wave("MaxSizesWithEmptyRemainder", 0xFFFFFFF9, kPcm16Mono, "", 0xFFFFFFF7, 1, 0),
        Wave("DataCutShortMidFrame", 36 + 4000, kPcm16Mono, "", 4000, 999, 998),
        Wave("RiffEndsInsideTheData", 36 + 500, kPcm16Mono, "", 1000, 1000, 500),
        Wave("OddChunkBeforeData", 0xFFFFFFFF, kPcm16Mono, kList, 0xFFFFFFFF, 600, 600),
        Wave("ChunksAfterDataAreLeftOut", 0xFFFFFFFF, kPcm16Mono, "", 600, 600, 600,
             Chunk("LIST", 0xFFFFFFF0, "tail")),
        Wave("OddByteCountOf8BitSamples", 0xFFFFFFFF, kPcm8Mono, "", 0xFFFFFFFF, 777, 777),
        Wave("ExtensibleFloatCutToWholeFrames", 0xFFFFFFFF, kFloatStereo, kList, 0xFFFFFFFF, 1003, 1000),
        Wave("AdpcmKeepsEveryByte", 0xFFFFFFFF, kImaAdpcm, "", 0xFFFFFFFF, 701, 701),
        Refused("DataHeaderCutShort", "RIFF" + U32(0xFFFFFFFF) + "WAVE" + kPcm16Mono + "data" + U16(0xFFFF)),
        Refused("OddChunkWithoutItsPadByte",
                "RIFF" + U32(0xFFFFFFFF) + "WAVE" + kPcm16Mono + Chunk("LIST", 3, "abc") + "data" + U32(100) +
                    Samples(100)),
        Refused("FormatClaimsMoreThanTheImage", "RIFF" + U32(0xFFFFFFFF) + "WAVE" + Chunk("fmt ", 0xFFFFFFF0, "x"))),
    [](const auto& info) { return std::string(info.param.name); });

// Real files of every format, made with sox, and a wave of MPEG layer 3
// frames: the system is handed each one whole, whatever its format, and takes
// it (it decides what it plays through its own codecs).
TEST(RealWaveTest, EveryFormatIsHandedToTheSystem)
{
    tarnis::PlatformTesting::UseHeadless();
    const char* files[] = {"pcm8.wav",      "pcm16-stereo.wav",     "pcm24-stereo.wav", "pcm32.wav",
                           "float32-stereo.wav", "float64.wav",     "mulaw.wav",        "alaw-stereo.wav",
                           "ima-adpcm.wav", "ima-adpcm-stereo.wav", "ms-adpcm.wav",     "ms-adpcm-stereo.wav",
                           "gsm.wav"};
    std::vector<std::pair<std::string, std::string>> images;
    for (const char* file : files) {
        std::ifstream in(std::string(TARNIS_SOUND_WAVES) + "/" + file, std::ios::binary);
        images.emplace_back(file, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    const std::string mp3Frame = "\xFF\xFB\x90\x64" + std::string(413, '\0');
    images.emplace_back("mpeg layer 3",
        "RIFF" + U32(4 + 8 + 30 + 8 + 4 + 8 + 2 * 417) + "WAVE" +
        Chunk("fmt ", 30, U16(0x55) + U16(1) + U32(44100) + U32(16000) + U16(1) + U16(0) + U16(12) + U16(1) +
                              U32(2) + U16(417) + U16(1) + U16(1393)) +
        Chunk("fact", 4, U32(2304)) + Chunk("data", 2 * 417, mp3Frame + mp3Frame));
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        ASSERT_GT(image.size(), 44u);
        ASSERT_TRUE(tarnis::PlaySoundMemory(image.data(), image.size(), SND_MEMORY | SND_NODEFAULT | SND_ASYNC));
        const std::span<const uint8_t> handed = tarnis::PlatformTesting::HandedSoundImage();
        // The whole file, but a data chunk's pad byte, which is no sample (the
        // RIFF size then counts one byte less).
        ASSERT_GE(handed.size() + 1, image.size());
        ASSERT_LE(handed.size(), image.size());
        EXPECT_EQ(ReadU32(&handed[4]), handed.size() - 8);
        EXPECT_TRUE(std::equal(handed.begin() + 8, handed.end(), reinterpret_cast<const uint8_t*>(image.data()) + 8));
        tarnis::PlaySoundA(nullptr, nullptr, SND_PURGE);
    }
}

}  // namespace

