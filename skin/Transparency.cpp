/*
 * Turns a skin's transparency text into a colour by walking one shared position through up to
 * three numbers. The number scan moves that position only on success, so a mismatch ends the walk
 * with the channels not yet read at 0.
 */
#include "skin/Transparency.h"

#include <cstdint>

namespace tarnis {

namespace {

bool IsScanBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ScanTransparencyNumber(const std::string& text, size_t& pos, uint32_t& number)
{
    size_t i = pos;
    while (i < text.size() && IsScanBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t digits = i;
    uint32_t total = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        total = total * 10u + static_cast<uint32_t>(text[i] - '0');
    if (i == digits) return false;
    // Unsigned subtraction wraps: "-1" becomes 0xFFFFFFFF, whose low byte is 255.
    number = negative ? 0u - total : total;
    pos = i;
    return true;
}

TColor ParseTransparentColor(const std::string& value)
{
    if (value.empty()) return clNone;
    uint32_t channel[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= value.size() || value[pos] != ',') break;
            ++pos;
        }
        if (!ScanTransparencyNumber(value, pos, channel[i])) break;
    }
    // "255,128" gives 0x000080FF, blue staying 0.
    return (channel[0] & 0xFFu) | (channel[1] & 0xFFu) << 8 | (channel[2] & 0xFFu) << 16;
}

}  // namespace tarnis
