// The text front, on every system (internal/TextRaster.h): fonts found once
// by their description, each text of a font rendered once and kept, the
// longest text drawn, the "&" rule of DrawTextA, and which characters count
// as missing. The backend only rasterises a run of text and names the face.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "platform/Testing.h"
#include "platform/internal/TextRaster.h"

namespace tarnis {

namespace {

// Longest text rendered, in UTF-8 bytes: far wider than any window already.
constexpr size_t kMaxTextBytes = 8192;

struct TFontEntry {
    TRasterFont* raster = nullptr;  // the backend's, never released
    TMaskCache<std::string> masks;
};

struct TFonts {
    std::unordered_map<std::string, std::unique_ptr<TFontEntry>> byKey;
    std::string lastKey;
    TFontEntry* last = nullptr;
    uint64_t renderCount = 0;
};

TFonts& Fonts()
{
    static TFonts fonts;
    return fonts;
}

std::string RequestKey(const TFontRequest& s, UINT codePage)
{
    std::string key;
    for (int32_t v : {s.height, s.width, s.weight, int32_t(s.italic), int32_t(s.underline), int32_t(s.strikeOut),
                      static_cast<int32_t>(s.charSet), static_cast<int32_t>(codePage)})
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    return key + s.faceName;
}

TFontEntry& Font(const TFontRequest& fontRequest)
{
    TFonts& fonts = Fonts();
    const UINT codePage = CharSetCodePageNumber(fontRequest.charSet);
    std::string key = RequestKey(fontRequest, codePage);
    if (fonts.last && key == fonts.lastKey) return *fonts.last;
    auto& slot = fonts.byKey[key];
    if (!slot) {
        slot = std::make_unique<TFontEntry>();
        slot->raster = OpenRasterFont(fontRequest, codePage);
    }
    fonts.lastKey = std::move(key);
    fonts.last = slot.get();
    return *slot;
}

const TTextMask& Empty()
{
    static const TTextMask empty;
    return empty;
}


// Cuts a UTF-8 text to at most kMaxTextBytes, at a character boundary.
void Limit(std::string& utf8)
{
    if (utf8.size() <= kMaxTextBytes) return;
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
}

// Valid UTF-8: a byte that starts no character (or an encoding that is too
// long, a surrogate, past U+10FFFF) is replaced by U+FFFD.
std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= text.size();
        uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; ok && k < n; ++k) {
            const auto t = static_cast<uint8_t>(text[i + k]);
            ok = (t & 0xC0) == 0x80;
            code = (code << 6) | (t & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && code >= kSmallest[n] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (ok) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The code points of valid UTF-8.
std::vector<uint32_t> CodePoints(const std::string& utf8)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k) code = (code << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out.push_back(code);
        i += n;
    }
    return out;
}

const TTextMask& Cached(TFontEntry& font, std::string key, std::string utf8, std::vector<size_t> underlineAt)
{
    if (!font.raster) return Empty();
    Limit(utf8);
    underlineAt.erase(std::remove_if(underlineAt.begin(), underlineAt.end(), [&](size_t at) { return at >= utf8.size(); }),
                      underlineAt.end());
    ++Fonts().renderCount;
    return font.masks.Add(std::move(key), RasterizeText(*font.raster, utf8, underlineAt));
}

}  // namespace

// The text without its "&" marks, and where (in bytes of that text) each
// underlined character begins. An "&" that ends the text is no mark: it is
// shown, as DrawText shows it.
std::string StripPrefixes(std::string_view text, std::vector<size_t>& underlined)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        ++i;
        if (text[i] != '&') underlined.push_back(out.size());
        out += text[i];
    }
    return out;
}

std::string TextFontKey(const TFontRequest& font, UINT codePage) { return RequestKey(font, codePage); }

void DropRenderedTexts()
{
    for (auto& entry : Fonts().byKey) entry.second->masks = TMaskCache<std::string>();
}

std::string TextAsShown(const std::string& text)
{
    // The lead bytes of the double-byte code pages are above 0x80 and no
    // trail byte is "&": the marks are found byte by byte in any of them.
    std::vector<size_t> underlined;
    return StripPrefixes(text, underlined);
}

const TTextMask& TextMask(const TFontRequest& fontRequest, std::string_view text, bool prefix)
{
    TFontEntry& font = Font(fontRequest);
    std::string key(1, prefix ? 'p' : 'n');
    key.append(text);
    if (const TTextMask* known = font.masks.Find(key)) return *known;
    std::vector<size_t> underlined;
    const std::string shown = prefix ? StripPrefixes(text, underlined) : std::string(text);
    std::string utf8 = ValidUtf8(TextToUtf8(shown, fontRequest.charSet));
    // Underline positions move with the conversion; the code pages here are
    // stateless, so a prefix converts to the start of the whole.
    for (size_t& at : underlined) at = TextToUtf8(std::string_view(shown).substr(0, at), fontRequest.charSet).size();
    return Cached(font, std::move(key), std::move(utf8), std::move(underlined));
}

const TTextMask& TextMaskUtf8(const TFontRequest& fontRequest, const std::string& utf8)
{
    TFontEntry& font = Font(fontRequest);
    std::string key = "u" + utf8;
    if (const TTextMask* known = font.masks.Find(key)) return *known;
    return Cached(font, std::move(key), ValidUtf8(utf8), {});
}

int32_t TextLineHeight(const TFontRequest& fontRequest)
{
    TFontEntry& font = Font(fontRequest);
    return font.raster ? RasterLineHeight(*font.raster) : 0;
}

TFontRequest ScaledFont(const TFontRequest& font, double scale)
{
    auto scaled = [scale](int32_t size) {
        if (size == 0) return size;
        const double v = std::clamp(std::round(size * scale), -32768.0, 32768.0);
        // A size asked for stays one: it never becomes "the default".
        return v == 0 ? (size < 0 ? -1 : 1) : static_cast<int32_t>(v);
    };
    TFontRequest out = font;
    out.height = scaled(font.height);
    out.width = scaled(font.width);
    return out;
}

std::vector<uint32_t> MissingGlyphs(const HFONT& handle, const std::string& text, bool prefix)
{
    std::vector<uint32_t> missing;
    if (!handle) return missing;
    std::vector<size_t> underlined;
    std::string utf8 = ValidUtf8(TextToUtf8(prefix ? StripPrefixes(text, underlined) : text, handle->charSet));
    Limit(utf8);
    std::vector<uint32_t> chars = CodePoints(utf8);
    // Blanks and controls draw no glyph.
    chars.erase(std::remove_if(chars.begin(), chars.end(), [](uint32_t c) { return c <= 0x20; }), chars.end());
    TFontEntry& font = Font(*handle);
    const std::vector<bool> shown = font.raster ? ShownGlyphs(*font.raster, utf8, chars) : std::vector<bool>();
    for (size_t i = 0; i < chars.size(); ++i) {
        const uint32_t c = chars[i];
        const bool drawn = c != 0xFFFD && i < shown.size() && shown[i];
        if (!drawn && std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
    }
    return missing;
}

namespace PlatformTesting {

uint64_t TextRenderCount() { return Fonts().renderCount; }

std::string TextFontFile(const TFontRequest& fontRequest, const std::string& utf8)
{
    TFontEntry& font = Font(fontRequest);
    if (!font.raster) return std::string();
    std::string text = ValidUtf8(utf8);
    Limit(text);
    return RasterFaceName(*font.raster, text);
}

}  // namespace PlatformTesting

}  // namespace tarnis
