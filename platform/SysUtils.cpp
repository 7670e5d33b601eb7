/*
 * Converts between text and integers, compares byte strings without regard to ASCII case, and cuts
 * a path down to its folder. The functions share no state; StrToIntDef is TryStrToInt with a
 * fallback for text it rejects.
 */
#include "platform/SysUtils.h"

namespace tarnis {

bool TryStrToInt(const std::string& text, int32_t& value)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i == n) return false;

    // Hexadecimal: "$", "x", "X", "0x" or "0X", then at least one digit.
    size_t hexStart = n + 1;
    // Without a prefix hexStart stays n + 1, which no prefix can produce; a bare "$" gives n and
    // is rejected below.
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X')
        hexStart = i + 1;
    else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        hexStart = i + 2;
    if (hexStart <= n) {
        if (hexStart == n) return false;
        uint64_t v = 0;
        for (size_t j = hexStart; j < n; ++j) {
            const int d = HexDigitValue(text[j]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull) return false;  // more than 32 bits of pattern
        }
        // The bit pattern is kept, so "$FFFFFFFF" gives -1.
        value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n) return false;
    // The magnitude may reach 2^31 only for a negative number.
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v small enough that the next multiplication can't
        // overflow, however long the text.
        if (v > limit) return false;
    }
    // Negated in 64 bits, because the magnitude of "-2147483648" doesn't fit an int32_t.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

int32_t StrToIntDef(const std::string& text, int32_t defaultValue)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

std::string IntToStr(int64_t value)
{
    // The longest result, the smallest int64_t, takes 19 digits and a sign.
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    // Work on the unsigned magnitude so that the smallest value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out last first, so the buffer fills backwards; the body runs once even for 0,
    // giving "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return std::string(p, end);
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string ExtractFilePath(const std::string& path)
{
    const size_t last = path.find_last_of("\\/");
    // Either separator counts: "a/b\c.txt" gives "a/b\".
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace tarnis
