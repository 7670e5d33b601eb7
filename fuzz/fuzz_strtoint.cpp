// The small number readers over arbitrary text: the integer reading rule, the
// transparent colour (checked against the C library's scan wherever that scan
// is defined) and the profile reader's integer read.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/SysUtils.h"
#include "platform/formats/IniFiles.h"
#include "skin/Transparency.h"

using namespace tarnis;

namespace {

// True when no run of digits is long enough to leave the int range, so that
// sscanf's "%d" is defined on the text.
bool ScanIsDefined(const std::string& text)
{
    size_t run = 0;
    for (char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 9) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    int32_t value = 0;
    const bool converts = TryStrToInt(text, value);
    if (StrToIntDef(text, -1) != (converts ? value : -1)) __builtin_trap();
    // A plain decimal number reads back as it was written.
    if (converts && !text.empty() && text[0] != '0' && text.find_first_not_of("-0123456789") == std::string::npos &&
        text.rfind("-0", 0) != 0 && IntToStr(value) != text)
        __builtin_trap();

    const TColor colour = ParseTransparentColor(text);
    if (text.empty() != (colour == clNone)) __builtin_trap();
    if (!text.empty() && (colour & 0xFF000000u) != 0) __builtin_trap();
    const std::string cText = text.substr(0, text.find('\0'));
    if (!cText.empty() && ScanIsDefined(cText)) {
        int r = 0, g = 0, b = 0;
        std::sscanf(cText.c_str(), "%d,%d,%d", &r, &g, &b);
        const TColor expected = (static_cast<uint32_t>(r) & 0xFF) | (static_cast<uint32_t>(g) & 0xFF) << 8 |
                                (static_cast<uint32_t>(b) & 0xFF) << 16;
        if (ParseTransparentColor(cText) != expected) __builtin_trap();
    }

    ProfileIntFromString(text, 1);
    return 0;
}
