// The profile cases against the system's own reader: the table that our
// reader passes (tests/parsers/IniFilesTest.cpp, in this same program) read
// through GetPrivateProfileStringA, and GetPrivateProfileIntA behind the
// framework's function of that name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/formats/IniFiles.h"
#include "tests/support/ProfileCases.h"
#include "tests/support/TempFolder.h"

namespace {

class SystemProfileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    // Each case in a file of its own name: the system keeps the last profile
    // file it read, and a new name is never taken for it.
    std::string Write(const std::string& text)
    {
        const std::string path = folder_ + "case" + std::to_string(files_++) + ".ini";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return path;
        if (!text.empty()) std::fwrite(text.data(), text.size(), 1, file);
        std::fclose(file);
        return path;
    }

    std::string folder_ = MakeTempFolder("tarnis-profile");
    int files_ = 0;
};

// What a profile reader with a buffer of 2048 bytes gets from the system.
std::string SystemReadString(const ProfileCase& c, const std::string& path)
{
    char buffer[2048] = {};
    const DWORD n = ::GetPrivateProfileStringA(c.section.c_str(), c.key.c_str(), c.defaultValue.c_str(), buffer,
                                               sizeof buffer, path.c_str());
    return std::string(buffer, n);
}

// Where Wine's reader is known to differ from the system it stands in for,
// what Wine gives (so a change in Wine shows here too).
struct SWineDifference {
    const char* name;
    std::string wineGives;
    bool lastUndefined = false;  // Wine's last character depends on memory it does not own
};
const SWineDifference kWineDifferences[] = {
    // Windows removes every trailing space of the default, as documented;
    // Wine stops one short of the start and keeps a single space.
    {"default of spaces only", " "},
    // The quotes around a value are discarded, as documented; Wine cuts the
    // value to the buffer with its closing quote, then drops the last byte
    // it kept as if it were that quote.
    {"quoted value of 2047 bytes", std::string(2046, 'a')},
    {"quoted default of 2047 bytes", std::string(2046, 'b')},
    // Half a letter at the end of a UTF-16 file is no letter; Wine reads the
    // byte as a whole one, with whatever lies past the end of its data (the
    // 64-bit Wine gives "vwx" here, the 32-bit one "vw?").
    {"UTF-16 big-endian odd last byte", "vwx", true},
};

TEST_F(SystemProfileTest, SystemReaderGivesTheTablesValues)
{
    for (const ProfileCase& c : ProfileCases()) {
        SCOPED_TRACE(c.name);
        std::string expected = c.expected;
        bool lastUndefined = false;
        for (const SWineDifference& d : kWineDifferences)
            if (c.name == std::string(d.name)) expected = d.wineGives, lastUndefined = d.lastUndefined;
        std::string got = SystemReadString(c, Write(c.text));
        if (lastUndefined && got.size() == expected.size() && !got.empty()) got.back() = expected.back();
        EXPECT_EQ(got, expected);
    }
}

// The framework's GetPrivateProfileIntA is the system's here; elsewhere it is
// our reader with ProfileIntFromString. Both give the same for "tarnis.ini".
TEST_F(SystemProfileTest, SettingsIntegerReadsAsOurRuleDoes)
{
    const char* values[] = {
        "0", "1", "+7", "-12", "42abc", "abc", "-", "0x1F", "0X1F", "-0x10", "0o17", "0b102", "0x", "$1F", "  5", "\t5", "\"0\"", "'3'", "\"\"",
        "4294967297", "2147483648", "-2147483648", "99999999999", " -12x", "", "   ", "0 ; comment",
        // Only the first 29 characters are read.
        "00000000000000000000000000001", "000000000000000000000000000001", "123456789012345678901234567890123",
        "4294967295", "-4294967295", "18446744073709551617", "-2147483649", "0x00000000000000000000000000000FF",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string path = Write(std::string("[Config]\r\nFirstRun=") + value + "\r\n");
        const std::string ours = tarnis::TIniFile(path).ReadString("config", "firstrun", "");
        const int32_t expected = tarnis::ProfileIntFromString(ours, 1);
        EXPECT_EQ(tarnis::GetPrivateProfileIntA("config", "firstrun", 1, path), expected);
        EXPECT_EQ(static_cast<int32_t>(::GetPrivateProfileIntA("config", "firstrun", 1, path.c_str())), expected);
    }
    EXPECT_EQ(tarnis::GetPrivateProfileIntA("config", "firstrun", 1, folder_ + "absent.ini"), 1);
    EXPECT_EQ(tarnis::GetPrivateProfileIntA("config", "missing", -5, Write("[config]\r\nfirstrun=0\r\n")), -5);
}

}  // namespace
