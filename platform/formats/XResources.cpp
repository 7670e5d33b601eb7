// The X server's resources: the scale factor of "Xft.dpi", read with bounds
// from a string the server hands over unchecked (any program may set it).
// Fuzzed by fuzz/fuzz_xresources.cpp.
#include "platform/formats/XResources.h"

namespace tarnis {

namespace {

// Works on views into the caller's text, with no copy or allocation. The text is cut into lines,
// each line's name is compared, and a matching value goes through the decimal parser; the clamp is
// applied once, after the last line. Nothing is kept between calls.
bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (Blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (Blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

double ClampScale(double scale)
{
    if (!(scale == scale)) return 1.0;  // NaN
    return scale < kMinScale ? kMinScale : scale > kMaxScale ? kMaxScale : scale;
}

bool ParseDecimal(std::string_view text, double& value)
{
    text = Trim(text);
    if (text.empty() || text.size() > 32) return false;
    double whole = 0.0;
    double fraction = 0.0;
    double unit = 1.0;
    bool point = false;
    bool digits = false;
    for (const char c : text) {
        // A second point falls through to the digit test and is refused. ".5" and "5." pass; "."
        // alone fails for want of a digit.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        digits = true;
        if (point) {
            unit /= 10.0;
            fraction += (c - '0') * unit;
        } else {
            whole = whole * 10.0 + (c - '0');
        }
    }
    if (!digits) return false;
    value = whole + fraction;  // at most 32 digits: always finite
    return true;
}

double XftDpiScale(std::string_view resources)
{
    constexpr std::string_view kName = "Xft.dpi";
    bool found = false;
    double dpi = 0.0;
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // npos + 1 wraps to 0, so without this test a last line with no newline would be read
        // again forever.
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        line = Trim(line);
        if (line.empty() || line.front() == '!') continue;  // a comment
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != kName) continue;
        found = true;
        // A bad value resets dpi, so an earlier good line doesn't survive a later unreadable one.
        if (!ParseDecimal(line.substr(colon + 1), dpi)) dpi = 0.0;
    }
    if (!found || !(dpi > 0.0)) return 0.0;
    // 192 gives 2.0; 30 gives 0.3125, which is raised to 0.5.
    return ClampScale(dpi / 96.0);
}

}  // namespace tarnis
