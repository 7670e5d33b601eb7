/*
 * Compares what the launcher makes of a colour value with what the value says, and words the
 * difference for the skin's author. MisreadColour first takes the launcher's own reading from
 * ParseTransparentColor, then looks for hexadecimal colours and names, either of which ends the
 * check at once. Only then does it walk the value part by part with ScanTransparencyNumber,
 * collecting a problem for each part that is out of range, missing or left over. When the walk
 * finds no problem, the reading is dropped and nothing is returned.
 */
#include "tools/tarnis-skin/ColourValue.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "skin/Transparency.h"

namespace tarnis {

namespace {

// A fixed list of characters, so the answer does not depend on the C locale and a negative char
// needs no cast.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trim(const std::string& text)
{
    // `last` is one past the last character kept. In a text of blanks only, `first` runs up to
    // `last`, the second loop does nothing and the result is empty.
    size_t first = 0, last = text.size();
    while (first < last && Blank(text[first])) ++first;
    while (last > first && Blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string Lower(std::string text)
{
    // The cast matters: std::tolower is undefined for negative values, which bytes above 127 are
    // where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Rgb(unsigned r, unsigned g, unsigned b)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u,%u,%u", r, g, b);
    return text;
}

// The usual names of colours (those of HTML, and Delphi's with "cl" before them).
struct SNamedColour {
    const char* name;
    unsigned r, g, b;
};
// The names must be in lower case here, because MisreadColour compares them with the lowered
// value.
constexpr SNamedColour kNames[] = {
    {"black", 0, 0, 0},        {"white", 255, 255, 255}, {"red", 255, 0, 0},      {"lime", 0, 255, 0},
    {"blue", 0, 0, 255},       {"yellow", 255, 255, 0},  {"fuchsia", 255, 0, 255}, {"magenta", 255, 0, 255},
    {"aqua", 0, 255, 255},     {"cyan", 0, 255, 255},    {"silver", 192, 192, 192}, {"gray", 128, 128, 128},
    {"grey", 128, 128, 128},   {"maroon", 128, 0, 0},    {"green", 0, 128, 0},    {"navy", 0, 0, 128},
    {"olive", 128, 128, 0},    {"purple", 128, 0, 128},  {"teal", 0, 128, 128},   {"pink", 255, 192, 203},
    {"orange", 255, 165, 0},
};

// The red,green,blue of hexadecimal digits RRGGBB (or RGB), if they are that.
std::optional<std::string> FromHex(const std::string& digits)
{
    // With the length settled first, std::stoul gets at most six digits and can't overflow. The
    // digit test then keeps out signs and prefixes that std::stoul would accept, such as the x in
    // "0x1".
    if (digits.size() != 6 && digits.size() != 3) return std::nullopt;
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const unsigned long v = std::stoul(digits, nullptr, 16);
    // A short digit stands for itself twice, which is a multiplication by 17: "f0a" gives
    // 15*17=255, 0 and 10*17=170.
    if (digits.size() == 3)
        return Rgb(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
    return Rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// One part as the launcher scans it (ScanTransparencyNumber): the number as
// written, and what it is read as.
struct SPart {
    std::string written;  // its sign and digits, without the blanks before them
    uint32_t read = 0;
};

// Where a part as written stands against 0 to 255: -1 below, 0 within, 1 above.
int Range(const std::string& written)
{
    // `written` must hold at least one digit. The loop below stops before the last character, so
    // "-007" leaves "7" and "000" leaves "0" rather than nothing.
    size_t d = written[0] == '+' || written[0] == '-' ? 1 : 0;
    while (d + 1 < written.size() && written[d] == '0') ++d;  // leading zeros
    const std::string digits = written.substr(d);
    // Tested before the sign, so that "-0" counts as within the range.
    if (digits == "0") return 0;
    if (written[0] == '-') return -1;
    // The length is tested first, so std::stoi sees three digits at most and can't throw for a
    // huge number: "1000" is above by its length, "256" by its value.
    return digits.size() > 3 || std::stoi(digits) > 255 ? 1 : 0;
}

const char* const kPartNames[] = {"red", "green", "blue"};

}  // namespace

// Red is the lowest byte of a TColor and blue the third: 0xFF8000 gives "0,128,255".
std::string RgbText(TColor colour) { return Rgb(colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu); }

std::optional<SColourMisreading> MisreadColour(const std::string& value)
{
    if (value.empty()) return std::nullopt;
    SColourMisreading reading;
    // Read from the untrimmed value, and before any form is told apart, so each reading returned
    // below carries it.
    reading.becomes = RgbText(ParseTransparentColor(value));
    const std::string text = Trim(value);
    const std::string lower = Lower(text);
    const std::string howTo = "write red,green,blue, each from 0 to 255, such as 255,0,255";

    // Forms other programs take that the launcher does not.
    std::optional<std::string> hex;
    if (!lower.empty() && (lower[0] == '#' || lower[0] == '$')) hex = FromHex(lower.substr(1));
    else if (lower.rfind("0x", 0) == 0) hex = FromHex(lower.substr(2));
    // The prefix alone is enough for this answer. "#12345" has no usable digits, so `hex` stays
    // empty and the hint falls back to the general one.
    if (hex || (!lower.empty() && (lower[0] == '#' || lower[0] == '$')) || lower.rfind("0x", 0) == 0) {
        reading.why = "a hexadecimal colour is not read: the launcher reads red,green,blue as decimal numbers";
        reading.hint = hex ? "write " + *hex + (lower[0] == '$' ? " (if $ gives RRGGBB; a Delphi $BBGGRR is the other way round)" : "")
                           : howTo;
        return reading;
    }
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
        // "cl" is taken off only when something follows it: "clRed" is looked up as "red". A name
        // that is not in the table keeps the general hint.
        const std::string name = lower.rfind("cl", 0) == 0 && lower.size() > 2 ? lower.substr(2) : lower;
        reading.why = "a colour name is not read: the launcher reads red,green,blue as numbers";
        reading.hint = howTo;
        for (const SNamedColour& c : kNames)
            if (name == c.name) reading.hint = "write " + Rgb(c.r, c.g, c.b) + " for " + text;
        return reading;
    }

    // Numbers, as far as the launcher gets with them.
    std::vector<SPart> parts;
    // `pos` runs through the value itself, not the trimmed text, and stays where reading stopped.
    // "10;20;30" gives one part, since no comma follows the 10, and leaves ";20;30" as the rest.
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= value.size() || value[pos] != ',') break;
            ++pos;
        }
        const size_t start = pos;
        SPart part;
        if (!ScanTransparencyNumber(value, pos, part.read)) break;
        part.written = Trim(value.substr(start, pos - start));
        parts.push_back(part);
    }
    const std::string rest = Trim(value.substr(pos));

    std::vector<std::string> problems;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Judged by the written digits, because the number read no longer shows the difference
        // once it is cut to a byte: 300 is reported as read as 44.
        const int range = Range(parts[i].written);
        if (range == 0) continue;
        problems.push_back(std::string(kPartNames[i]) + " " + parts[i].written + " is " +
                           (range < 0 ? "below 0" : "above 255") + " and is read as " +
                           std::to_string(parts[i].read & 0xFFu));
    }
    // parts.size() is also the index of the first missing name: after one part the text says
    // "green and blue are", after two "blue is".
    if (parts.size() < 3) {
        std::string missing;
        for (size_t i = parts.size(); i < 3; ++i)
            missing += std::string(missing.empty() ? "" : " and ") + kPartNames[i];
        if (rest.empty())
            problems.push_back(missing + (parts.size() == 2 ? " is" : " are") + " missing and read as 0");
        else
            problems.push_back("the launcher stops reading at " + std::string("\"") + rest + "\", so " + missing +
                               (parts.size() == 2 ? " is" : " are") + " read as 0");
    } else if (!rest.empty()) {
        problems.push_back("the rest, \"" + rest + "\", is not read");
    }
    if (problems.empty()) return std::nullopt;
    for (size_t i = 0; i < problems.size(); ++i) reading.why += (i == 0 ? "" : "; ") + problems[i];

    // What was probably meant: the numbers of the value, when there are three
    // from 0 to 255 whatever stands between them.
    std::vector<int64_t> numbers;
    for (size_t i = 0; i < value.size();) {
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) {
            ++i;
            continue;
        }
        int64_t n = 0;
        // The limit keeps `n` below a million, so it can't overflow. A longer run of digits is
        // split, as "1234567" into 123456 and 7, and its first piece is too large to pass the test
        // below.
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && n < 100000)
            n = n * 10 + (value[i++] - '0');
        numbers.push_back(n);
    }
    // Only digits were collected, so a minus sign anywhere rules the guess out; otherwise "-5,0,0"
    // would be answered with "write 5,0,0". "255;0;255" passes and gives "write 255,0,255".
    const bool three = numbers.size() == 3 && numbers[0] <= 255 && numbers[1] <= 255 && numbers[2] <= 255 &&
                       value.find('-') == std::string::npos;
    reading.hint = three ? "write " + Rgb(static_cast<unsigned>(numbers[0]), static_cast<unsigned>(numbers[1]),
                                          static_cast<unsigned>(numbers[2]))
                         : howTo;
    return reading;
}

}  // namespace tarnis
