/*
 * Checks the reading of ini text by three ways in: a TIniFile given its text, a TIniFile given a
 * path, and GetPrivateProfileIntA, which gets a path with the call. The shared table from
 * ProfileCases runs through the first two, so text in memory and the same text on disk must give
 * equal answers. Integers follow two different rules: ReadInteger answers the default for text
 * that is not wholly a number, while ProfileIntFromString keeps the leading digits and answers 0
 * when there are none. Tests that need files use a fixture that makes a folder before the test and
 * removes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/formats/IniFiles.h"
#include "tests/support/ProfileCases.h"

using namespace tarnis;

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep test programs running at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("tarnis-ini-" + std::to_string(getpid()) + "-" + info->name());
        // Process ids are used again, so a run that ended before TearDown may have left a folder
        // of this name.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = folder_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so a
        // reader may open the path as soon as it is returned. Binary mode keeps the line ends
        // exactly as the case gives them.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path folder_;
};

TEST(TIniFileCases, ReadStringFromMemory)
{
    for (const ProfileCase& c : ProfileCases()) {
        SCOPED_TRACE(c.name);
        const TIniFile ini("memory.ini", c.text);
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.defaultValue), c.expected);
    }
}

TEST_F(IniFileTest, ReadStringFromFile)
{
    int n = 0;
    for (const ProfileCase& c : ProfileCases()) {
        SCOPED_TRACE(c.name);
        const TIniFile ini(Write("case" + std::to_string(n++) + ".ini", c.text));
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.defaultValue), c.expected);
    }
}

TEST_F(IniFileTest, MissingFileGivesEveryDefault)
{
    const TIniFile ini((folder_ / "absent.ini").string());
    EXPECT_EQ(ini.ReadString("General", "background", "background.bmp"), "background.bmp");
    EXPECT_EQ(ini.ReadInteger("Button1", "x", -1), -1);
    EXPECT_FALSE(ini.ValueExists("General", "background"));
}

TEST_F(IniFileTest, FileIsReadOnceWhenTheReaderIsCreated)
{
    const std::string path = Write("skin.ini", "[General]\nbackground=first.bmp\n");
    const TIniFile ini(path);
    // This replaces the file under a reader that already exists: that one must still answer
    // first.bmp, and one created afterwards second.bmp.
    Write("skin.ini", "[General]\nbackground=second.bmp\n");
    EXPECT_EQ(ini.ReadString("General", "background", ""), "first.bmp");
    EXPECT_EQ(TIniFile(path).ReadString("General", "background", ""), "second.bmp");
}

TEST(TIniFileCases, ReadIntegerConvertsByTheIntegerReadingRule)
{
    const TIniFile ini("memory.ini",
                       "[Button1]\nhex=$1F\nc=0x1F\nblanks=  12  \nneg=-3\nbad=12a\nempty=\nbig=2147483648\n"
                       "quoted=\"7\"\nnovalue\n");
    // 2147483648 is one more than an int32_t holds, so it gives the default -1 just as 12a does,
    // with no wrapping. The quotes around 7 are gone before the conversion.
    const std::pair<const char*, int32_t> cases[] = {
        {"hex", 31}, {"c", 31},       {"blanks", 12}, {"neg", -3},    {"bad", -1},
        {"empty", -1}, {"big", -1},   {"quoted", 7},  {"novalue", -1}, {"missing", -1},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(ini.ReadInteger("button1", key, -1), expected) << key;
}

TEST(TIniFileCases, ValueExistsForPresentKeysOnly)
{
    const TIniFile ini("memory.ini", "[S]\nk=\nj\n");
    EXPECT_TRUE(ini.ValueExists("s", "K"));
    EXPECT_TRUE(ini.ValueExists("S", "j"));
    EXPECT_FALSE(ini.ValueExists("S", "x"));
    EXPECT_FALSE(ini.ValueExists("T", "k"));
}

TEST(TIniFileCases, ManyButtonSectionsAreEachFound)
{
    std::string text = "[General]\nbackground=bg.bmp\n";
    for (int i = 1; i <= 500; ++i)
        text += "[Button" + std::to_string(i) + "]\nx=" + std::to_string(i) + "\ny=" + std::to_string(-i) + "\n";
    const TIniFile ini("memory.ini", text);
    for (int i = 1; i <= 500; ++i) {
        const std::string section = "Button" + std::to_string(i);
        ASSERT_EQ(ini.ReadInteger(section, "x", -1), i);
        ASSERT_EQ(ini.ReadInteger(section, "Y", 0), -i);
    }
    EXPECT_EQ(ini.ReadInteger("Button501", "x", -1), -1);
}

TEST(ProfileIntFromString, ReadsLikeTheSystemsIntegerRead)
{
    // Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1, and -2147483649 comes round to
    // INT32_MAX. Only the empty text gives the default 99; abc gives 0.
    const std::pair<std::string, int32_t> cases[] = {
        {"0", 0},          {"1", 1},           {"+7", 7},      {"-12", -12},      {"42abc", 42},
        {"abc", 0},        {"-", 0},           {"$1F", 0},     {"  5", 5},
        // A base mark in small letters; digits of the base only.
        {"0x1F", 31},      {"-0x10", -16},     {"0o17", 15},   {"0b101", 5},      {"0b102", 2},
        {"0X1F", 0},       {"0x", 0},          {"0xG", 0},     {"012", 12},       {"0xFFFFFFFF", -1},
        {"\x01\x02 9", 9}, {"4294967297", 1},  {"2147483648", INT32_MIN},          {"-2147483648", INT32_MIN},
        {"", 99},
        // Only the first 29 characters are read (what the system reads them into).
        {"00000000000000000000000000001", 1}, {"000000000000000000000000000001", 0},
        {"123456789012345678901234567890123", 1849262357},  {"-2147483649", INT32_MAX},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(ProfileIntFromString(value, 99), expected) << value;
}

TEST_F(IniFileTest, GetPrivateProfileIntReadsTheSettingsFile)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // An empty value counts as missing and gives the default 1, but a value without digits, such
    // as no, gives 0.
    const Case cases[] = {
        {"[config]\nfirstrun=0\n", 0},
        {"[Config]\nFirstRun=0\n", 0},
        {"[config]\nfirstrun=1\n", 1},
        {"[config]\nfirstrun=\n", 1},
        {"[config]\nfirstrun=no\n", 0},
        {"[config]\nfirstrun= -12x\n", -12},
        {"[config]\nfirstrun=\"0\"\n", 0},
        {"[config]\nother=0\n", 1},
        {"[other]\nfirstrun=0\n", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = Write("tarnis" + std::to_string(n++) + ".ini", c.text);
        EXPECT_EQ(GetPrivateProfileIntA("config", "firstrun", 1, path), c.expected) << c.text;
    }
    EXPECT_EQ(GetPrivateProfileIntA("config", "firstrun", 1, (folder_ / "absent.ini").string()), 1);
}

}  // namespace
