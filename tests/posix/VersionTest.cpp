/*
 * Checks that Windows version resources can be read from program files on a POSIX system, through
 * the same three calls a Windows program would make: size, block, root query. FixedInfoOfFile runs
 * those calls in order, and most tests here feed it images that WritePe builds with chosen
 * versions, languages or damage. MajorVersionOf boils an image down to one number, so the tables
 * on identifiers and languages can tell which of several resources was picked. LocaleEnvironment
 * has to be alive while such a lookup runs, because the pick depends on the locale variables. Two
 * tests use programs from Wine and MinGW and skip when these are not installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Files.h"
#include "platform/formats/Version.h"
#include "tests/posix/PosixTestFolder.h"
#include "tests/support/PeCases.h"
#include "writers/PeWriter.h"

using namespace tarnis;

namespace {

// The file path the launcher takes: size, block, root query.
std::optional<VS_FIXEDFILEINFO> FixedInfoOfFile(const std::string& path)
{
    // Starts at 1 so that the check below proves the size call wrote a zero; starting at 0 would
    // pass even if the handle were left untouched.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> block(size);
    // Nothing is returned when any of the three calls fails, so a caller that expects nullopt does
    // not learn which step refused the file.
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return std::nullopt;
    void* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &info, &length)) return std::nullopt;
    VS_FIXEDFILEINFO fixed;
    // The query hands back a pointer into the block, which dies with this function, so the
    // structure is copied out before returning.
    std::memcpy(&fixed, info, sizeof fixed);
    return fixed;
}

// Goes from four 16-bit numbers to a file and back, for both image formats. The values include
// 65535 and 0 next to each other, so a half that is swapped, sign-extended or cut off shows up.
TEST(VersionResource, FileVersionsReadBackFromProgramFilesFoundCaseBlind)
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

            const std::string path = dir / "Tarnis.exe";
            ASSERT_TRUE(pe.SaveTo(path));
            // The file was saved as "Tarnis.exe", so on a case-sensitive file system this name
            // opens nothing unless the lookup ignores case.
            const auto fromFile = FixedInfoOfFile(dir / "TARNIS.EXE");  // found case-blind
            ASSERT_TRUE(fromFile.has_value());
            EXPECT_EQ(fromFile->dwFileVersionMS, ms);
            EXPECT_EQ(fromFile->dwFileVersionLS, ls);
        }
    }
}

// A size of 0 is how the size call reports that there is no version, whatever the reason: an image
// without resources, resources without a version, a file that is no image, a folder, or no file at
// all.
TEST(VersionResource, ProgramsWithoutAVersionResourceHaveNoVersionBlock)
{
    TestFolder dir;
    ASSERT_TRUE(MakeFolder(dir / "folder.exe"));
    ASSERT_TRUE(WriteFile(dir / "text.exe", "#!/bin/sh\necho not a Windows program\n"));
    ASSERT_TRUE(WriteFile(dir / "empty.exe", ""));
    // Both ways to lack a version are tried: no resources whatever, and a resource section that
    // merely has no version in it. Each pass saves over the same "plain.exe".
    for (auto resource : {PeOptions::Resource::None, PeOptions::Resource::WithoutVersion}) {
        for (bool plus : {false, true}) {
            PeOptions options;
            options.resource = resource;
            options.pe32Plus = plus;
            ASSERT_TRUE(WritePe(options).SaveTo(dir / "plain.exe"));
            EXPECT_EQ(GetFileVersionInfoSizeA(dir / "plain.exe", nullptr), 0u);
        }
    }
    // "missing.exe" is not created above; it stands for the path that does not exist. Passing
    // nullptr for the handle also shows that this argument is optional.
    for (const char* name : {"folder.exe", "text.exe", "empty.exe", "missing.exe"})
        EXPECT_EQ(GetFileVersionInfoSizeA(dir / name, nullptr), 0u) << name;
    char buffer[128];
    // The block call has to fail by itself too, since a caller may come here with a buffer of its
    // own and without having asked for the size.
    EXPECT_FALSE(GetFileVersionInfoA(dir / "missing.exe", 0, sizeof buffer, buffer));
}

TEST(VersionResource, HostileProgramFilesAreRefusedCleanly)
{
    TestFolder dir;
    for (bool plus : {false, true}) {
        for (const SHostilePe& c : HostilePeCases()) {
            PeOptions options;
            options.pe32Plus = plus;
            // A new image for every case, because corrupt changes it in place and the damage of
            // one case must not carry over into the next.
            PeImage pe = WritePe(options);
            c.corrupt(pe);
            ASSERT_TRUE(pe.SaveTo(dir / "hostile.exe"));
            // The damaged image must yield no fixed info, but any of the three calls may be the
            // one to refuse it. The trace names the damage and the format, as the loops run
            // through many pairs.
            EXPECT_FALSE(FixedInfoOfFile(dir / "hostile.exe").has_value()) << c.what << (plus ? " (PE32+)" : " (PE32)");
        }
    }
}

// Covers a caller that passes a length below the real size. The block call still succeeds with a
// shortened block, and it is the root query that must notice that the fixed info is not all there.
TEST(VersionResource, ABufferTooSmallForTheBlockHoldsNoFixedInfoAndIsNotOverrun)
{
    TestFolder dir;
    ASSERT_TRUE(WritePe().SaveTo(dir / "tarnis.exe"));
    const DWORD size = GetFileVersionInfoSizeA(dir / "tarnis.exe", nullptr);
    // 92 is 6 bytes of header words, 32 for the key "VS_VERSION_INFO" with its terminator in
    // UTF-16, 2 of padding and 52 of VS_FIXEDFILEINFO. The lengths below rely on this layout, so
    // the test stops here if the size differs.
    ASSERT_EQ(size, 92u);
    // 2 has room for the leading length word alone, 40 ends exactly where the fixed info would
    // begin, and 91 lacks just its last byte.
    for (DWORD length : {2u, 40u, 91u}) {
        std::vector<uint8_t> block(length);  // exactly as large as said, so ASan sees any overrun
        ASSERT_TRUE(GetFileVersionInfoA(dir / "tarnis.exe", 0, length, block.data())) << length;
        void* info = nullptr;
        UINT infoLength = 0;
        // The query is given no buffer length, so it can only go by what the block itself says.
        // The shortened block must therefore not claim the full 92 bytes.
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &info, &infoLength)) << length;
    }
    uint8_t tiny[1];
    // One byte cannot hold even the 16-bit length that begins a block, so here the block call
    // itself fails, unlike with 2 bytes above.
    EXPECT_FALSE(GetFileVersionInfoA(dir / "tarnis.exe", 0, 1, tiny));
}

// Windows programs made by others: Wine's own, in PE32+ and PE32.
TEST(VersionResource, RealWindowsProgramsParse)
{
    const char* folders[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
                             "/usr/lib/i386-linux-gnu/wine/i386-windows"};
    const char* names[] = {"notepad.exe", "regedit.exe", "winecfg.exe", "cmd.exe", "kernel32.dll", "user32.dll"};
    // Two counters keep two outcomes apart: no file found means Wine is not installed and the test
    // skips, while files found without a single version among them is a failure.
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
            // The same program is read twice, from the bytes in memory and by its path, and both
            // must agree. The signature check guards against both agreeing on the wrong bytes.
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
    // A file that could not be written gives -2, so that it is not mistaken for the -1 that some
    // cases expect.
    if (!WritePe(options).SaveTo(dir / "tarnis.exe")) return -2;
    const auto fixed = FixedInfoOfFile(dir / "tarnis.exe");
    // The major number is the high word: 0x00030000 gives 3.
    return fixed ? static_cast<int>(fixed->dwFileVersionMS >> 16) : -1;
}

// Only the major number is set, as that is all MajorVersionOf returns; giving each resource of a
// case its own number shows which one was picked. A resource is known by its identifier or by its
// name, so cases with a name pass 0 as the identifier.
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
    // For each argument nullptr unsets the variable, while "" sets it to an empty string; the
    // language cases need both.
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The text is copied, because the pointer from getenv may no longer be valid once
            // setenv or unsetenv has run. All three are saved before the first is changed.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    ~LocaleEnvironment()
    {
        // saved_ was filled in the order of kNames, so the same index fits both. A variable that
        // was unset is unset again, not left empty.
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

// Resources that differ in identifier or name are told apart here, with the locale fixed to C and
// one language throughout, so that language cannot sway the result.
TEST(VersionResource, OnlyTheVersionResourceWithIdentifierOneCounts)
{
    LocaleEnvironment locale(nullptr, nullptr, "C");
    struct Case {
        const char* what;
        std::vector<PeVersionResource> versions;
        int major;
    };
    // The wanted resource is not always first: in the last case a named one with 7 precedes it and
    // identifier 3 follows, yet the answer is 1. The string name "1" is not the number 1 and gives
    // -1.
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

// The expected order is neutral, the user's exact language, another sublanguage of it, English,
// then the first one present. The user's language comes from LC_ALL, LC_MESSAGES and LANG in that
// order, and an empty value is passed over.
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
    // The low ten bits of a language number are the primary language and the rest the sublanguage:
    // 0x407 and 0x807 share 0x07, so a German user gets Swiss German before English.
    constexpr uint16_t kNeutral = 0, kEnglish = 0x409, kGerman = 0x407, kSwissGerman = 0x807, kPolish = 0x415,
                       kKorean = 0x412, kFrench = 0x40C;
    // The two cases that fall back to the first resource list Korean and French in opposite orders
    // and expect 2 and 5 accordingly, so the order in the image decides and not the size of the
    // language number.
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
        // Made inside the loop, so that the variables are put back before the next case sets its
        // own. It must come before the lookup, which reads them.
        LocaleEnvironment locale(c.all, c.messages, c.lang);
        EXPECT_EQ(MajorVersionOf(c.versions), c.major) << c.what;
    }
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
    // The 32-bit case needs no 32-bit compiler: the resource object alone is linked into a library
    // without an entry point. Its version 1,2,10,7 becomes 0x00010002 and 0x000A0007.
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
        // The leading 1 is the resource's identifier, the one the lookup accepts. Beyond the fixed
        // info the script has string and translation blocks, so the block read here holds more
        // than the fixed part.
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
        // The braces make the redirection cover both commands of the build; without them it would
        // silence only the last. Since cd comes first with &&, nothing is built elsewhere if it
        // fails.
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
    // One image is enough to pass. With none the test is reported as skipped, so that it does not
    // count as passed without having checked anything.
    if (built == 0) GTEST_SKIP() << "the MinGW tool chain made no image";
}

}  // namespace
