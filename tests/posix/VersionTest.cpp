#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Files.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/Version.h"
#include "tests/posix/PosixTestFolder.h"
#include "writers/PeWriter.h"

using namespace tarnis;

namespace {

std::optional<VS_FIXEDFILEINFO> FixedInfoOf(const std::string& image)
{
    std::string block;
    if (!ExtractVersionResource(reinterpret_cast<const uint8_t*>(image.data()), image.size(), block)) return std::nullopt;
    void* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &info, &length)) return std::nullopt;
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, info, sizeof fixed);
    return fixed;
}

// The file path the launcher takes: size, block, root query.
std::optional<VS_FIXEDFILEINFO> FixedInfoOfFile(const std::string& path)
{
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return std::nullopt;
    void* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &info, &length)) return std::nullopt;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, info, sizeof fixed);
    return fixed;
}

TEST(VersionResource, FileVersionsReadBackAsNumbersFromPe32AndPe32Plus)
{
    TestFolder dir;
    struct Case {
        uint16_t version[4];
    };
    for (bool plus : {false, true}) {
        for (const Case& c : {Case{{2, 1, 5, 0}}, Case{{1, 2, 10, 7}}, Case{{2, 0, 0, 5}}, Case{{65535, 0, 65535, 1}}}) {
            PeOptions options;
            options.pe32Plus = plus;
            std::copy(std::begin(c.version), std::end(c.version), options.version);
            const PeImage pe = WritePe(options);
            const uint32_t ms = static_cast<uint32_t>(c.version[0]) << 16 | c.version[1];
            const uint32_t ls = static_cast<uint32_t>(c.version[2]) << 16 | c.version[3];
            SCOPED_TRACE(::testing::Message() << (plus ? "PE32+ " : "PE32 ") << c.version[0] << "." << c.version[1]
                                              << "." << c.version[2] << "." << c.version[3]);

            const auto fromMemory = FixedInfoOf(pe.bytes);
            ASSERT_TRUE(fromMemory.has_value());
            EXPECT_EQ(fromMemory->dwSignature, 0xFEEF04BDu);
            EXPECT_EQ(fromMemory->dwFileVersionMS, ms);
            EXPECT_EQ(fromMemory->dwFileVersionLS, ls);

            const std::string path = dir / "Tarnis.exe";
            ASSERT_TRUE(pe.SaveTo(path));
            const auto fromFile = FixedInfoOfFile(dir / "TARNIS.EXE");  // found case-blind
            ASSERT_TRUE(fromFile.has_value());
            EXPECT_EQ(fromFile->dwFileVersionMS, ms);
            EXPECT_EQ(fromFile->dwFileVersionLS, ls);
        }
    }
}

TEST(VersionResource, ProgramsWithoutAVersionResourceHaveNoVersionBlock)
{
    TestFolder dir;
    ASSERT_TRUE(MakeFolder(dir / "folder.exe"));
    ASSERT_TRUE(WriteFile(dir / "text.exe", "#!/bin/sh\necho not a Windows program\n"));
    ASSERT_TRUE(WriteFile(dir / "empty.exe", ""));
    for (auto resource : {PeOptions::Resource::None, PeOptions::Resource::WithoutVersion}) {
        for (bool plus : {false, true}) {
            PeOptions options;
            options.resource = resource;
            options.pe32Plus = plus;
            const PeImage pe = WritePe(options);
            std::string block = "untouched";
            EXPECT_FALSE(ExtractVersionResource(reinterpret_cast<const uint8_t*>(pe.bytes.data()), pe.bytes.size(), block));
            EXPECT_EQ(block, "untouched");
            ASSERT_TRUE(pe.SaveTo(dir / "plain.exe"));
            EXPECT_EQ(GetFileVersionInfoSizeA(dir / "plain.exe", nullptr), 0u);
        }
    }
    for (const char* name : {"folder.exe", "text.exe", "empty.exe", "missing.exe"})
        EXPECT_EQ(GetFileVersionInfoSizeA(dir / name, nullptr), 0u) << name;
    char buffer[128];
    EXPECT_FALSE(GetFileVersionInfoA(dir / "missing.exe", 0, sizeof buffer, buffer));
    std::string block;
    EXPECT_FALSE(ExtractVersionResource(nullptr, 10, block));
}

TEST(VersionResource, HostileImagesAreRefusedCleanly)
{
    struct Case {
        const char* what;
        std::function<void(PeImage&)> corrupt;
    };
    const auto sectionField = [](PeImage& pe, size_t field, uint32_t value) { pe.Put32(pe.resourceSection + field, value); };
    const std::vector<Case> cases = {
        {"no MZ", [](PeImage& pe) { pe.bytes[0] = 'Z'; }},
        {"PE header past the end", [](PeImage& pe) { pe.Put32(0x3C, 0xFFFFFFF0u); }},
        {"PE header in the last bytes", [](PeImage& pe) { pe.Put32(0x3C, static_cast<uint32_t>(pe.bytes.size() - 10)); }},
        {"no PE signature", [](PeImage& pe) { pe.bytes[pe.peHeader + 2] = 'X'; }},
        {"unknown optional header magic", [](PeImage& pe) { pe.Put16(pe.optionalHeader, 0x107); }},
        {"no sections", [](PeImage& pe) { pe.Put16(pe.peHeader + 6, 0); }},
        {"section table past the end", [](PeImage& pe) { pe.Put16(pe.peHeader + 6, 0xFFFF); }},
        {"optional header too small for the resource entry", [](PeImage& pe) { pe.Put16(pe.peHeader + 20, 96); }},
        {"resource directory not declared", [](PeImage& pe) { pe.Put32(pe.rvaCount, 2); }},
        {"no resource directory", [](PeImage& pe) { pe.Put32(pe.resourceDirectory, 0); }},
        {"resource RVA in no section", [](PeImage& pe) { pe.Put32(pe.resourceDirectory, 0x9000); }},
        {"resource RVA wraps", [](PeImage& pe) { pe.Put32(pe.resourceDirectory, 0xFFFFFFFFu); }},
        {"resource section past the end", [&](PeImage& pe) { sectionField(pe, 20, 0xFFFFFE00u); }},
        {"resource section longer than the file",
         [&](PeImage& pe) {
             sectionField(pe, 8, 0x7FFFFFFFu);
             sectionField(pe, 16, 0x7FFFFFFFu);
         }},
        {"resource section without file bytes", [&](PeImage& pe) { sectionField(pe, 16, 0); }},
        {"root entry count past the section", [](PeImage& pe) { pe.Put16(pe.resourceRoot + 12, 0xFFFF); }},
        {"root with no entries", [](PeImage& pe) { pe.Put16(pe.resourceRoot + 14, 0); }},
        {"version type leads to data", [](PeImage& pe) { pe.Put32(pe.typeEntry + 4, 0x18); }},
        {"name directory past the section", [](PeImage& pe) { pe.Put32(pe.typeEntry + 4, 0x80000000u | 0x7FFFFFF0u); }},
        {"cycle: name directory is the root", [](PeImage& pe) { pe.Put32(pe.nameDirectory + 20, 0x80000000u); }},
        {"cycle: language leads back to the name directory",
         [](PeImage& pe) { pe.Put32(pe.languageDirectory + 20, 0x80000018u); }},
        {"cycle: language directory is itself",
         [](PeImage& pe) { pe.Put32(pe.languageDirectory + 20, 0x80000030u); }},
        {"data entry past the section", [](PeImage& pe) { pe.Put32(pe.languageDirectory + 20, 0x7FFFFFF0u); }},
        {"data RVA in no section", [](PeImage& pe) { pe.Put32(pe.dataEntry, 0x50000); }},
        {"data size past the section", [](PeImage& pe) { pe.Put32(pe.dataEntry + 4, 0x10000); }},
        {"data size wraps", [](PeImage& pe) { pe.Put32(pe.dataEntry + 4, 0xFFFFFFFFu); }},
        {"data smaller than a node header", [](PeImage& pe) { pe.Put32(pe.dataEntry + 4, 4); }},
        {"wLength zero", [](PeImage& pe) { pe.Put16(pe.versionBlock, 0); }},
        {"wLength past the resource", [](PeImage& pe) { pe.Put16(pe.versionBlock, 93); }},
        {"wLength cuts the fixed info", [](PeImage& pe) { pe.Put16(pe.versionBlock, 80); }},
        {"wValueLength too small", [](PeImage& pe) { pe.Put16(pe.versionBlock + 2, 51); }},
        {"wValueLength past the block", [](PeImage& pe) { pe.Put16(pe.versionBlock + 2, 60); }},
        {"wrong key", [](PeImage& pe) { pe.bytes[pe.versionBlock + 6 + 2 * 14] = 'X'; }},
        {"key without its terminating zero", [](PeImage& pe) { pe.bytes[pe.versionBlock + 6 + 2 * 15] = 'X'; }},
        {"wrong signature", [](PeImage& pe) { pe.Put32(pe.fixedInfo, 0xFEEF04BCu); }},
        {"cut after the headers", [](PeImage& pe) { pe.bytes.resize(0x200); }},
        {"cut inside the version block", [](PeImage& pe) { pe.bytes.resize(pe.versionBlock + 50); }},
    };
    TestFolder dir;
    for (bool plus : {false, true}) {
        for (const Case& c : cases) {
            PeOptions options;
            options.pe32Plus = plus;
            PeImage pe = WritePe(options);
            ASSERT_TRUE(FixedInfoOf(pe.bytes).has_value());
            c.corrupt(pe);
            EXPECT_FALSE(FixedInfoOf(pe.bytes).has_value()) << c.what << (plus ? " (PE32+)" : " (PE32)");
            ASSERT_TRUE(pe.SaveTo(dir / "hostile.exe"));
            EXPECT_FALSE(FixedInfoOfFile(dir / "hostile.exe").has_value()) << c.what << (plus ? " (PE32+)" : " (PE32)");
        }
    }
}

TEST(VersionResource, ABufferTooSmallForTheBlockHoldsNoFixedInfoAndIsNotOverrun)
{
    TestFolder dir;
    ASSERT_TRUE(WritePe().SaveTo(dir / "tarnis.exe"));
    const DWORD size = GetFileVersionInfoSizeA(dir / "tarnis.exe", nullptr);
    ASSERT_EQ(size, 92u);
    for (DWORD length : {2u, 40u, 91u}) {
        std::vector<uint8_t> block(length);  // exactly as large as said, so ASan sees any overrun
        ASSERT_TRUE(GetFileVersionInfoA(dir / "tarnis.exe", 0, length, block.data())) << length;
        void* info = nullptr;
        UINT infoLength = 0;
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &info, &infoLength)) << length;
    }
    uint8_t tiny[1];
    EXPECT_FALSE(GetFileVersionInfoA(dir / "tarnis.exe", 0, 1, tiny));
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
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &info, nullptr));
    EXPECT_EQ(info, block.data() + 40);
}

// Windows programs made by others: Wine's own, in PE32+ and PE32.
TEST(VersionResource, RealWindowsProgramsParse)
{
    const char* folders[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
                             "/usr/lib/i386-linux-gnu/wine/i386-windows"};
    const char* names[] = {"notepad.exe", "regedit.exe", "winecfg.exe", "cmd.exe", "kernel32.dll", "user32.dll"};
    int seen = 0;
    int versioned = 0;
    for (const char* folder : folders) {
        for (const char* name : names) {
            const std::string path = std::string(folder) + "/" + name;
            std::string image;
            if (!ReadWholeFile(path, image)) continue;
            ++seen;
            std::string block;
            if (!ExtractVersionResource(reinterpret_cast<const uint8_t*>(image.data()), image.size(), block)) continue;
            ++versioned;
            const auto fixed = FixedInfoOf(image);
            ASSERT_TRUE(fixed.has_value()) << path;
            EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu) << path;
            const auto fromFile = FixedInfoOfFile(path);
            ASSERT_TRUE(fromFile.has_value()) << path;
            EXPECT_EQ(fromFile->dwFileVersionMS, fixed->dwFileVersionMS) << path;
            EXPECT_EQ(fromFile->dwFileVersionLS, fixed->dwFileVersionLS) << path;
        }
    }
    if (seen == 0) GTEST_SKIP() << "Wine's Windows programs are not installed";
    EXPECT_GT(versioned, 0) << "none of Wine's programs gave a version resource";
}

// The file version's major number of a program with these version resources,
// read through the file with the user's locale as given, or -1 for none.
int MajorVersionOf(const std::vector<PeVersionResource>& versions)
{
    PeOptions options;
    options.versions = versions;
    TestFolder dir;
    if (!WritePe(options).SaveTo(dir / "tarnis.exe")) return -2;
    const auto fixed = FixedInfoOfFile(dir / "tarnis.exe");
    return fixed ? static_cast<int>(fixed->dwFileVersionMS >> 16) : -1;
}

PeVersionResource Version(uint16_t major, uint16_t language, uint32_t id = 1, const char* name = "")
{
    PeVersionResource v;
    v.id = id;
    v.name = name;
    v.language = language;
    v.version[0] = major;
    return v;
}

// Sets the locale variables for the life of the object.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    ~LocaleEnvironment()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }

private:
    static void Set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(VersionResource, OnlyTheVersionResourceWithIdentifierOneCounts)
{
    LocaleEnvironment locale(nullptr, nullptr, "C");
    struct Case {
        const char* what;
        std::vector<PeVersionResource> versions;
        int major;
    };
    const Case cases[] = {
        {"identifier 1", {Version(3, 0x409)}, 3},
        {"identifier 2 only", {Version(3, 0x409, 2)}, -1},
        {"a name only", {Version(3, 0x409, 0, "VERSION")}, -1},
        {"the name \"1\" only", {Version(3, 0x409, 0, "1")}, -1},
        {"identifier 2 before 1", {Version(2, 0x409, 2), Version(1, 0x409, 1)}, 1},
        {"a name before 1", {Version(7, 0x409, 0, "VS"), Version(1, 0x409, 1), Version(3, 0x409, 3)}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(MajorVersionOf(c.versions), c.major) << c.what;
}

TEST(VersionResource, TheLanguageIsChosenAsTheSystemChoosesIt)
{
    struct Case {
        const char* what;
        const char* all;
        const char* messages;
        const char* lang;
        std::vector<PeVersionResource> versions;
        int major;
    };
    constexpr uint16_t kNeutral = 0, kEnglish = 0x409, kGerman = 0x407, kSwissGerman = 0x807, kPolish = 0x415,
                       kKorean = 0x412, kFrench = 0x40C;
    const Case cases[] = {
        {"neutral before the user's", nullptr, nullptr, "pl_PL.UTF-8",
         {Version(1, kPolish), Version(2, kNeutral), Version(3, kEnglish)}, 2},
        {"the user's before English", nullptr, nullptr, "pl_PL.UTF-8",
         {Version(3, kEnglish), Version(1, kPolish)}, 1},
        {"LC_ALL before LC_MESSAGES and LANG", "de_DE.UTF-8", "ko_KR.UTF-8", "pl_PL",
         {Version(1, kPolish), Version(2, kKorean), Version(3, kGerman)}, 3},
        {"LC_MESSAGES before LANG", "", "ko_KR.UTF-8", "pl_PL",
         {Version(1, kPolish), Version(2, kKorean)}, 2},
        {"another sublanguage of the user's", nullptr, nullptr, "de_DE.UTF-8",
         {Version(3, kEnglish), Version(4, kSwissGerman)}, 4},
        {"English without the user's", nullptr, nullptr, "pl_PL.UTF-8",
         {Version(5, kFrench), Version(3, kEnglish)}, 3},
        {"English for the C locale", nullptr, nullptr, "C", {Version(5, kFrench), Version(3, kEnglish)}, 3},
        {"the first without English", nullptr, nullptr, "pl_PL.UTF-8",
         {Version(5, kFrench), Version(2, kKorean)}, 5},
        {"the first without any locale", nullptr, nullptr, nullptr,
         {Version(2, kKorean), Version(5, kFrench)}, 2},
    };
    for (const Case& c : cases) {
        LocaleEnvironment locale(c.all, c.messages, c.lang);
        EXPECT_EQ(MajorVersionOf(c.versions), c.major) << c.what;
    }
}

TEST(VersionResource, LocaleNamesGiveTheirLanguageIdentifiers)
{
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
    const TPeFetch fetch = [&](uint64_t offset, uint64_t length, std::string& out) {
        fetched += length;
        if (offset <= pe.versionBlock && pe.versionBlock < offset + length) ++versionReads;
        out.assign(pe.bytes, static_cast<size_t>(offset), static_cast<size_t>(length));
        return true;
    };
    std::string block;
    ASSERT_TRUE(ExtractVersionResourceFrom(fetch, pe.bytes.size(), block, 0));
    EXPECT_EQ(block.size(), 92u);
    EXPECT_LT(fetched, 1024u);
    EXPECT_EQ(versionReads, 1u);
}

// Programs built by the MinGW tool chain from a resource script: a PE32+
// program, and a PE32 library that the system linker makes.
TEST(VersionResource, ProgramsBuiltWithAVersionInfoScriptGiveTheirVersion)
{
    if (std::system("command -v x86_64-w64-mingw32-windres >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the MinGW tool chain is not installed";
    struct Case {
        const char* what;
        const char* version;  // as the script writes it
        const char* build;    // from version.rc to the image
        const char* image;
        uint32_t ms, ls;
    };
    const Case cases[] = {
        {"PE32+ program", "2,1,5,0",
         "x86_64-w64-mingw32-windres version.rc -O coff -o version.o && "
         "x86_64-w64-mingw32-gcc -o tarnis.exe main.c version.o",
         "tarnis.exe", 0x00020001u, 0x00050000u},
        {"PE32 library", "1,2,10,7",
         "x86_64-w64-mingw32-windres --target=pe-i386 version.rc -O coff -o version.o && "
         "ld -m i386pe --dll -e 0 -o tarnis.dll version.o",
         "tarnis.dll", 0x00010002u, 0x000A0007u},
    };
    int built = 0;
    for (const Case& c : cases) {
        TestFolder dir;
        ASSERT_TRUE(WriteFile(dir / "version.rc", std::string("1 VERSIONINFO\n"
                                                              "FILEVERSION ") + c.version + "\n"
                                                              "PRODUCTVERSION " + c.version + "\n"
                                                              "FILEOS 0x40004\n"
                                                              "FILETYPE 0x1\n"
                                                              "BEGIN\n"
                                                              "  BLOCK \"StringFileInfo\"\n"
                                                              "  BEGIN\n"
                                                              "    BLOCK \"040904b0\"\n"
                                                              "    BEGIN\n"
                                                              "      VALUE \"ProductName\", \"Tarnis\"\n"
                                                              "    END\n"
                                                              "  END\n"
                                                              "  BLOCK \"VarFileInfo\"\n"
                                                              "  BEGIN\n"
                                                              "    VALUE \"Translation\", 0x409, 1200\n"
                                                              "  END\n"
                                                              "END\n"));
        ASSERT_TRUE(WriteFile(dir / "main.c", "int main(void) { return 0; }\n"));
        const std::string command = "cd '" + dir.Path() + "' && { " + c.build + "; } >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) continue;  // this tool chain cannot make it
        ++built;
        const auto fixed = FixedInfoOfFile(dir / c.image);
        ASSERT_TRUE(fixed.has_value()) << c.what;
        EXPECT_EQ(fixed->dwFileVersionMS, c.ms) << c.what;
        EXPECT_EQ(fixed->dwFileVersionLS, c.ls) << c.what;
        EXPECT_EQ(fixed->dwProductVersionMS, c.ms) << c.what;
        EXPECT_EQ(fixed->dwFileOS, 0x40004u) << c.what;
    }
    if (built == 0) GTEST_SKIP() << "the MinGW tool chain made no image";
}

}  // namespace
