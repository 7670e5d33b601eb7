/*
 * Checks the helpers for number conversion, ASCII case-blind comparison and path splitting against
 * fixed inputs. One integer table drives two functions: an entry with a value must convert through
 * TryStrToInt and come back from StrToIntDef, and an entry without one must fail in the first and
 * give the caller's default in the second. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/SysUtils.h"

using namespace tarnis;

namespace {

struct IntCase {
    std::string text;
    std::optional<int32_t> value;  // none: doesn't convert
};

TEST(TryStrToInt, FollowsTheIntegerReadingRule)
{
    // Hexadecimal digits fill the 32-bit pattern, so $FFFFFFFF reads as -1, while decimal must fit
    // the signed range and 2147483648 is refused. Leading spaces are skipped, but a tab, a
    // trailing space or a sign before a hexadecimal prefix spoils the text.
    const IntCase cases[] = {
        {"0", 0},
        {"12", 12},
        {" 12", 12},
        {"   7", 7},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {" $a", 10},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$000000000001", 1},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"00000000000000000000042", 42},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"$G", std::nullopt},
        {"-$1F", std::nullopt},
        {"+0x1F", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"\t12", std::nullopt},
        {"1.5", std::nullopt},
        {"0x-1", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(value, *c.value);
        }
        // No entry has the value -77, so getting it back means the default was used.
        EXPECT_EQ(StrToIntDef(c.text, -77), c.value.value_or(-77));
    }
}

TEST(IntToStr, WritesDecimalIncludingTheExtremes)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    // INT64_MIN has no positive counterpart in 64 bits, so writing it by negating first would
    // overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToStr(INT64_MAX), "9223372036854775807");
}

TEST(SameText, FoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(SameText("Button1", "BUTTON1"));
    EXPECT_TRUE(SameText("", ""));
    EXPECT_FALSE(SameText("Button1", "Button10"));
    EXPECT_FALSE(SameText("[", "{"));  // 0x5B and 0x7B differ by the case bit but aren't letters
    // These two bytes also differ by 0x20 alone, but they lie outside ASCII and must stay
    // distinct.
    EXPECT_FALSE(SameText("\xC4", "\xE4"));
}

TEST(ExtractFilePath, KeepsEverythingUpToTheLastSeparator)
{
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Games\\Tarnis\\launcher.exe", "C:\\Games\\Tarnis\\"},
        {"/opt/tarnis/launcher", "/opt/tarnis/"},
        {"skins\\launcher/launcher.ini", "skins\\launcher/"},
        {"skins/launcher\\launcher.ini", "skins/launcher\\"},
        {"folder\\", "folder\\"},
        {"launcher.ini", ""},
        {"", ""},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(ExtractFilePath(path), folder) << path;
}

}  // namespace
