/*
 * Checks how a transparency text becomes a colour: a table of texts and expected values goes
 * through ParseTransparentColor, from well-formed triples to broken and overflowing ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "skin/Transparency.h"

using namespace tarnis;

namespace {

constexpr TColor Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    // Red takes the low byte: Rgb(1, 2, 3) is 0x030201.
    return r | g << 8 | b << 16;
}

TEST(ParseTransparentColor, ScansThreeNumbersLikePercentDCommaSeparated)
{
    // Scanning stops at the first mismatch and the parts not reached stay 0; of these texts only
    // the empty one gives clNone. Each number keeps its low byte: 300 = 0x12C gives 0x2C, 44.
    const std::pair<std::string, TColor> cases[] = {
        {"", clNone},
        {"255,0,255", 0x00FF00FFu},
        {"255", 0x000000FFu},
        {"none", 0},
        {"300,0,0", Rgb(44, 0, 0)},
        {"-1,0,0", Rgb(255, 0, 0)},
        {"1, 2,3", Rgb(1, 2, 3)},
        {" 1,\t2,\n3", Rgb(1, 2, 3)},
        {"1 ,2,3", Rgb(1, 0, 0)},
        {"1,2", Rgb(1, 2, 0)},
        {"1,,3", Rgb(1, 0, 0)},
        {"1,x,3", Rgb(1, 0, 0)},
        {"+1,+2,-3", Rgb(1, 2, 253)},
        {"- 1,2,3", 0},
        {"1,2,3,4", Rgb(1, 2, 3)},
        {"1,2,3junk", Rgb(1, 2, 3)},
        {"0x10,1,1", 0},
        {"12abc", Rgb(12, 0, 0)},
        {"2147483647,-2147483648,256", Rgb(255, 0, 0)},
        // Past 32 bits the low 32 bits are kept: 99999999999 = 0x174876E7FF.
        {"99999999999,0,0", Rgb(0xFF, 0, 0)},
        {"4294967296,4294967553,1", Rgb(0, 1, 1)},
        {std::string("1,2\0,3", 6), Rgb(1, 2, 0)},
    };
    for (const auto& [value, colour] : cases) EXPECT_EQ(ParseTransparentColor(value), colour) << '"' << value << '"';
}

}  // namespace
