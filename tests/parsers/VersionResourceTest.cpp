// The reader of version resources in program images (PE32 and PE32+), on
// images in memory: the fixed file information, images without a version,
// hostile images, the root-only query and what is read of a large image.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/formats/Version.h"
#include "platform/formats/internal/VersionReader.h"
#include "tests/support/PeCases.h"
#include "writers/PeWriter.h"

using namespace tarnis;

namespace {

TEST(VersionResource, FileVersionsReadBackAsNumbersFromPe32AndPe32Plus)
{
    const uint16_t versions[][4] = {{2, 1, 5, 0}, {1, 2, 10, 7}, {2, 0, 0, 5}, {65535, 0, 65535, 1}};
    for (bool plus : {false, true}) {
        for (const auto& version : versions) {
            PeOptions options;
            options.pe32Plus = plus;
            std::copy(std::begin(version), std::end(version), options.version);
            SCOPED_TRACE(::testing::Message() << (plus ? "PE32+ " : "PE32 ") << version[0] << "." << version[1] << "."
                                              << version[2] << "." << version[3]);
            const auto fixed = FixedInfoOf(WritePe(options).bytes);
            ASSERT_TRUE(fixed.has_value());
            EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
            EXPECT_EQ(fixed->dwFileVersionMS, static_cast<uint32_t>(version[0]) << 16 | version[1]);
            EXPECT_EQ(fixed->dwFileVersionLS, static_cast<uint32_t>(version[2]) << 16 | version[3]);
        }
    }
}

TEST(VersionResource, ImagesWithoutAVersionResourceHaveNoVersionBlock)
{
    for (auto resource : {PeOptions::Resource::None, PeOptions::Resource::WithoutVersion}) {
        for (bool plus : {false, true}) {
            PeOptions options;
            options.resource = resource;
            options.pe32Plus = plus;
            const PeImage pe = WritePe(options);
            // A failed extraction must leave the caller's string as it was; the marker text shows
            // any write to it.
            std::string block = "untouched";
            EXPECT_FALSE(ExtractVersionResource(reinterpret_cast<const uint8_t*>(pe.bytes.data()), pe.bytes.size(), block));
            EXPECT_EQ(block, "untouched");
        }
    }
    std::string block;
    // The length is not zero, so a check of the size alone would not refuse this call.
    EXPECT_FALSE(ExtractVersionResource(nullptr, 10, block));
}

TEST(VersionResource, HostileImagesAreRefusedCleanly)
{
    for (bool plus : {false, true}) {
        for (const SHostilePe& c : HostilePeCases()) {
            PeOptions options;
            options.pe32Plus = plus;
            // The image is built anew for each case, so that one case's damage does not carry over
            // into the next.
            PeImage pe = WritePe(options);
            // The image must be readable before it is spoiled; otherwise the refusal below would
            // prove nothing about the corruption.
            ASSERT_TRUE(FixedInfoOf(pe.bytes).has_value());
            c.corrupt(pe);
            EXPECT_FALSE(FixedInfoOf(pe.bytes).has_value()) << c.what << (plus ? " (PE32+)" : " (PE32)");
        }
    }
}

TEST(VersionResource, OnlyTheRootBlockIsAnswered)
{
    std::string block;
    const PeImage pe = WritePe();
    ASSERT_TRUE(ExtractVersionResource(reinterpret_cast<const uint8_t*>(pe.bytes.data()), pe.bytes.size(), block));
    void* info = nullptr;
    UINT length = 0;
    for (const char* sub : {"", "/", "\\StringFileInfo\\040904b0\\FileVersion", "\\VarFileInfo\\Translation"})
        EXPECT_FALSE(VerQueryValueA(block.data(), sub, &info, &length)) << sub;
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &info, &length));
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\", nullptr, &length));
    // The length is optional, while the block and the place for the result are not.
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &info, nullptr));
    // The answer points into the block itself, so it is valid only as long as the string is
    // unchanged. The 40 bytes before it are three 16-bit fields (6), the key VS_VERSION_INFO with
    // its end in UTF-16 (32) and 2 of padding.
    EXPECT_EQ(info, block.data() + 40);
}

TEST(VersionResource, LocaleNamesGiveTheirLanguageIdentifiers)
{
    // The low ten bits are the language and the bits above them the regional variant: 0x407 and
    // 0x807 are both German. A country without an entry of its own, as in de_BE, gets the
    // language's usual identifier, and an unknown language gets 0.
    const std::pair<const char*, uint16_t> cases[] = {
        {"pl_PL.UTF-8", 0x415}, {"pl", 0x415},    {"en_US.UTF-8", 0x409}, {"en_GB.ISO-8859-1", 0x809},
        {"de_CH.UTF-8@euro", 0x807}, {"de_BE", 0x407}, {"ko_KR.EUC-KR", 0x412}, {"zh_TW.Big5", 0x404},
        {"zh_CN.GB2312", 0x804}, {"pt_BR", 0x416}, {"C", 0},  {"POSIX", 0}, {"C.UTF-8", 0}, {"", 0}, {"xx_YY", 0},
    };
    for (const auto& [locale, id] : cases) EXPECT_EQ(LanguageIdOfLocale(locale), id) << locale;
}

TEST(VersionResource, OnlyTheDirectoriesOnTheWayAndTheBlockAreRead)
{
    // A resource section of 64 MiB after the version: none of it is read.
    PeOptions options;
    options.resourcePadding = 64u << 20;
    const PeImage pe = WritePe(options);
    uint64_t fetched = 0;
    uint64_t versionReads = 0;
    // Stands in for a file: it adds up the bytes asked for and counts the requests whose range
    // includes the first byte of the version block.
    const TPeFetch fetch = [&](uint64_t offset, uint64_t length, std::string& out) {
        fetched += length;
        if (offset <= pe.versionBlock && pe.versionBlock < offset + length) ++versionReads;
        out.assign(pe.bytes, static_cast<size_t>(offset), static_cast<size_t>(length));
        return true;
    };
    std::string block;
    ASSERT_TRUE(ExtractVersionResourceFrom(fetch, pe.bytes.size(), block, 0));
    // 40 bytes of header and key, then the 52 of the fixed information; no strings follow.
    EXPECT_EQ(block.size(), 92u);
    // The bound takes in the 92 bytes of the block, which leaves less than 932 for headers and
    // directories, however large the section is.
    EXPECT_LT(fetched, 1024u);
    // Exactly one request may cover the block's start, so reading its header first and then the
    // whole block would fail here.
    EXPECT_EQ(versionReads, 1u);
}

}  // namespace
