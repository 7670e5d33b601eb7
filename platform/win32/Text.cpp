// Fonts and text glyphs on Windows (internal/TextRaster.h, the backend's
// part: PrepareFont, OpenRasterFont, RasterLineHeight, RasterizeText,
// ShownGlyphs, RasterFaceName, SystemAnsiCodePage, CodePageToUtf8).
//
// GDI renders each text once into a coverage mask, which the framework's
// canvas then blends like on every system. So Windows' own face matching,
// font linking (for letters the face lacks) and smoothing apply, and the clip
// rules stay the canvas's. Texts are drawn with the W calls, so their letters
// come out right whatever the system's own code page is; the system's ANSI
// code page is GetACP's.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/internal/TextRaster.h"

namespace tarnis {

struct TRasterFont {
    ::HFONT handle = nullptr;
    int32_t lineHeight = 0;
};

namespace {

std::wstring Widen(std::string_view text, UINT codePage)
{
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(std::min<size_t>(text.size(), INT32_MAX / 2));
    const int units = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units);
    return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage)
{
    if (wide.empty()) return std::string();
    const int bytes =
        ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

::HDC TextDc()
{
    static const ::HDC dc = ::CreateCompatibleDC(nullptr);  // lives as long as the process
    return dc;
}

// The text as DrawTextW reads it with prefixes: every "&" doubled, and one
// before each character to underline (`underlineAt`: bytes of `utf8`).
std::wstring WithPrefixes(const std::string& utf8, const std::vector<size_t>& underlineAt)
{
    std::wstring out;
    size_t done = 0;
    auto append = [&](size_t end) {
        for (wchar_t c : Widen(std::string_view(utf8).substr(done, end - done), CP_UTF8)) {
            if (c == L'&') out += L'&';
            out += c;
        }
        done = end;
    };
    std::vector<size_t> marks = underlineAt;
    std::sort(marks.begin(), marks.end());
    for (size_t at : marks) {
        if (at < done) continue;
        append(at);
        if (utf8[at] != '&') out += L'&';  // an underlined "&" is left as a plain one
    }
    append(utf8.size());
    return out;
}

}  // namespace

void PrepareFont(const TFontRequest&) {}

void PrepareTextSystem() {}
void TextAfterFirstFrame() {}

TRasterFont* OpenRasterFont(const TFontRequest& fontRequest, UINT)
{
    const ::HDC dc = TextDc();
    if (!dc) return nullptr;
    auto* font = new TRasterFont;  // lives as long as the process
    // Grey smoothing: the mask holds coverage, not the colours of sub-pixel smoothing.
    font->handle = ::CreateFontA(fontRequest.height, fontRequest.width, 0, 0, fontRequest.weight, fontRequest.italic,
                                 fontRequest.underline, fontRequest.strikeOut, fontRequest.charSet, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 fontRequest.faceName.c_str());
    if (font->handle) {
        const HGDIOBJ old = ::SelectObject(dc, font->handle);
        TEXTMETRICW metrics{};
        if (::GetTextMetricsW(dc, &metrics)) font->lineHeight = metrics.tmHeight;
        ::SelectObject(dc, old);
    }
    return font;
}

int32_t RasterLineHeight(TRasterFont& font) { return font.lineHeight; }

TTextMask RasterizeText(TRasterFont& font, const std::string& utf8, const std::vector<size_t>& underlineAt)
{
    TTextMask mask;
    mask.height = font.lineHeight;
    // The system draws the underlines of "&" marks itself.
    const bool marked = !underlineAt.empty() || utf8.find('&') != std::string::npos;
    const std::wstring text = marked ? WithPrefixes(utf8, underlineAt) : Widen(utf8, CP_UTF8);
    if (!font.handle || text.empty()) return mask;
    const ::HDC dc = TextDc();
    const HGDIOBJ oldFont = ::SelectObject(dc, font.handle);
    const UINT format = DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP | (marked ? 0 : DT_NOPREFIX);
    RECT measure{0, 0, 0, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, format | DT_CALCRECT);
    const int width = std::clamp<int>(measure.right - measure.left, 0, 16384);
    const int height = std::clamp<int>(std::max<int>(measure.bottom - measure.top, font.lineHeight), 0, 4096);
    if (width > 0 && height > 0) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const ::HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
            std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(width) * height, 0u);
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, RGB(255, 255, 255));
            RECT box{0, 0, width, height};
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
            ::GdiFlush();
            mask.width = width;
            mask.height = height;
            mask.alpha.resize(static_cast<size_t>(width) * height);
            const auto* pixels = static_cast<const uint32_t*>(bits);
            for (size_t i = 0; i < mask.alpha.size(); ++i) {
                const uint32_t p = pixels[i];
                mask.alpha[i] = static_cast<uint8_t>(std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}));
            }
            ::SelectObject(dc, oldBitmap);
        }
        if (bitmap) ::DeleteObject(bitmap);
    }
    ::SelectObject(dc, oldFont);
    return mask;
}

std::vector<bool> ShownGlyphs(TRasterFont& font, const std::string&, const std::vector<uint32_t>& chars)
{
    // The face the system chose for the font; letters it lacks may still be
    // drawn from a linked font, which the check cannot see. A character
    // beyond the first plane is asked of no face.
    std::vector<bool> shown(chars.size(), false);
    if (!font.handle || chars.empty()) return shown;
    std::wstring wide(chars.size(), L'\0');
    for (size_t i = 0; i < chars.size(); ++i) wide[i] = chars[i] <= 0xFFFF ? static_cast<wchar_t>(chars[i]) : 0xFFFF;
    const ::HDC dc = TextDc();
    const HGDIOBJ old = ::SelectObject(dc, font.handle);
    std::vector<WORD> glyphs(wide.size());
    const bool known = ::GetGlyphIndicesW(dc, wide.c_str(), static_cast<int>(wide.size()), glyphs.data(),
                                          GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    ::SelectObject(dc, old);
    for (size_t i = 0; i < chars.size(); ++i) shown[i] = known && chars[i] <= 0xFFFF && glyphs[i] != 0xFFFF;
    return shown;
}

std::string RasterFaceName(TRasterFont& font, const std::string&)
{
    // GDI names faces, not files: the face the system chose for the font.
    if (!font.handle) return std::string();
    const ::HDC dc = TextDc();
    const HGDIOBJ old = ::SelectObject(dc, font.handle);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    ::SelectObject(dc, old);
    return Narrow(face, CP_UTF8);
}

UINT SystemAnsiCodePage() { return ::GetACP(); }

std::string CodePageToUtf8(std::string_view text, UINT codePage) { return Narrow(Widen(text, codePage), CP_UTF8); }

}  // namespace tarnis
