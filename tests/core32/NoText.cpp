// The text functions of a backend, for the 32-bit core build, which has no
// fonts: every text is an empty mask of the font's height. The canvas' own
// arithmetic around them is what runs here; glyphs are the backends' tests.
#include <cstdlib>

#include "platform/internal/TextRaster.h"

namespace tarnis {

namespace {

int32_t CellHeight(const TFontSpec& font)
{
    return font.height == 0 ? 16 : std::abs(font.height);
}

}  // namespace

void PrepareFont(const TFontSpec&) {}

const TTextMask& TextMask(const TFontSpec& font, std::string_view, bool)
{
    thread_local TTextMask mask;
    mask = TTextMask{0, CellHeight(font), {}};
    return mask;
}

const TTextMask& TextMaskUtf8(const TFontSpec& font, const std::string& utf8)
{
    return TextMask(font, utf8, false);
}

int32_t TextLineHeight(const TFontSpec& font)
{
    return CellHeight(font);
}

std::string TextToUtf8(std::string_view text, UINT)
{
    return std::string(text);
}

}  // namespace tarnis
