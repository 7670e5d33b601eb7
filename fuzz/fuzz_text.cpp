// Texts on arbitrary bytes: the first byte picks the character set, the rest
// is the text. Conversion must give valid UTF-8, and the glyph mask (with its
// "&" underlines) must have the size it claims.
#include <cstdlib>
#include <string>

#include "platform/internal/TextRaster.h"

using namespace tarnis;

namespace {

bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const UINT sets[] = {0, 1, 238, 129, 136, 128, 204, 77};
    const UINT charSet = sets[data[0] % (sizeof sets / sizeof sets[0])];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!ValidUtf8(TextToUtf8(text, charSet))) std::abort();
    static const HFONT font = CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, charSet, 0, 0, 0, 0, "Arial");
    TFontRequest fontRequest = *font;
    fontRequest.charSet = charSet;
    const TTextMask& mask = TextMask(fontRequest, text, (data[0] & 0x80) != 0);
    if (mask.width < 0 || mask.height < 0 ||
        mask.alpha.size() != static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height))
        std::abort();
    return 0;
}
