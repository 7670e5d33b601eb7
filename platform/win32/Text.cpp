// Fonts and text glyphs on Windows: GDI renders each text once into a
// coverage mask, which the framework's canvas then blends like on every
// system. So Windows' own face matching, font linking (for letters the face
// lacks) and smoothing apply, and the clip rules stay the canvas's.
//
// Texts are converted from the code page of the font's character set to
// UTF-16 and drawn with the W calls, so their letters come out right
// whatever the system's own code page is.
//
// Provides: PrepareFont, TextMask, TextMaskUtf8, TextLineHeight, TextToUtf8,
// TextRenderCount, TextFontFile; CharSetTextToUtf8, CharSetCodePage,
// MissingGlyphs.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Testing.h"
#include "platform/internal/TextRaster.h"

namespace tarnis {

namespace {

// Longest text rendered, in UTF-16 units: far wider than any window already.
constexpr size_t kMaxTextUnits = 4096;

uint64_t renderCount = 0;

UINT CodePageOf(UINT charSet)
{
    CHARSETINFO info{};
    if (charSet != DEFAULT_CHARSET &&
        ::TranslateCharsetInfo(reinterpret_cast<::DWORD*>(static_cast<uintptr_t>(charSet)), &info, TCI_SRCCHARSET))
        return info.ciACP;
    return 1252;
}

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

struct TGdiFont {
    ::HFONT handle = nullptr;
    int32_t lineHeight = 0;
    TMaskCache<std::wstring> masks;
};

using TFontKey = std::tuple<int32_t, int32_t, int32_t, bool, bool, bool, UINT, std::string>;

struct TTextSystem {
    ::HDC dc = nullptr;
    std::map<TFontKey, std::unique_ptr<TGdiFont>> fonts;

    TTextSystem() { dc = ::CreateCompatibleDC(nullptr); }
};

TTextSystem& System()
{
    static TTextSystem* system = new TTextSystem;  // lives as long as the process
    return *system;
}

TGdiFont* Resolve(const TFontSpec& fontSpec)
{
    TTextSystem& system = System();
    if (!system.dc) return nullptr;
    TFontKey key{fontSpec.height,    fontSpec.width,     fontSpec.weight,  fontSpec.italic,
                 fontSpec.underline, fontSpec.strikeOut, fontSpec.charSet, fontSpec.faceName};
    auto found = system.fonts.find(key);
    if (found != system.fonts.end()) return found->second.get();
    auto font = std::make_unique<TGdiFont>();
    // Grey smoothing: the mask holds coverage, not the colours of sub-pixel smoothing.
    font->handle = ::CreateFontA(fontSpec.height, fontSpec.width, 0, 0, fontSpec.weight, fontSpec.italic,
                                 fontSpec.underline, fontSpec.strikeOut, fontSpec.charSet, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 fontSpec.faceName.c_str());
    if (font->handle) {
        const HGDIOBJ old = ::SelectObject(system.dc, font->handle);
        TEXTMETRICW metrics{};
        if (::GetTextMetricsW(system.dc, &metrics)) font->lineHeight = metrics.tmHeight;
        ::SelectObject(system.dc, old);
    }
    return system.fonts.emplace(std::move(key), std::move(font)).first->second.get();
}

TTextMask Render(TGdiFont& font, const std::wstring& text, bool prefix)
{
    TTextMask mask;
    mask.height = font.lineHeight;
    if (!font.handle || text.empty()) return mask;
    TTextSystem& system = System();
    const HGDIOBJ oldFont = ::SelectObject(system.dc, font.handle);
    const UINT format = DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP | (prefix ? 0 : DT_NOPREFIX);
    RECT measure{0, 0, 0, 0};
    ::DrawTextW(system.dc, text.c_str(), static_cast<int>(text.size()), &measure, format | DT_CALCRECT);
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
        const ::HBITMAP bitmap = ::CreateDIBSection(system.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            const HGDIOBJ oldBitmap = ::SelectObject(system.dc, bitmap);
            std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(width) * height, 0u);
            ::SetBkMode(system.dc, TRANSPARENT);
            ::SetTextColor(system.dc, RGB(255, 255, 255));
            RECT box{0, 0, width, height};
            ::DrawTextW(system.dc, text.c_str(), static_cast<int>(text.size()), &box, format);
            ::GdiFlush();
            mask.width = width;
            mask.height = height;
            mask.alpha.resize(static_cast<size_t>(width) * height);
            const auto* pixels = static_cast<const uint32_t*>(bits);
            for (size_t i = 0; i < mask.alpha.size(); ++i) {
                const uint32_t p = pixels[i];
                mask.alpha[i] = static_cast<uint8_t>(std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}));
            }
            ::SelectObject(system.dc, oldBitmap);
        }
        if (bitmap) ::DeleteObject(bitmap);
    }
    ::SelectObject(system.dc, oldFont);
    ++renderCount;
    return mask;
}

const TTextMask& Cached(const TFontSpec& fontSpec, std::wstring text, bool prefix)
{
    static const TTextMask empty;
    TGdiFont* font = Resolve(fontSpec);
    if (!font) return empty;
    if (text.size() > kMaxTextUnits) text.resize(kMaxTextUnits);
    std::wstring key = text;
    key.push_back(prefix ? L'p' : L'n');
    if (const TTextMask* known = font->masks.Find(key)) return *known;
    return font->masks.Add(std::move(key), Render(*font, text, prefix));
}

}  // namespace

void PrepareFont(const TFontSpec&) {}

std::string TextToUtf8(std::string_view text, UINT charSet)
{
    return Narrow(Widen(text, CodePageOf(charSet)), CP_UTF8);
}

const TTextMask& TextMask(const TFontSpec& font, std::string_view text, bool prefix)
{
    return Cached(font, Widen(text, CodePageOf(font.charSet)), prefix);
}

const TTextMask& TextMaskUtf8(const TFontSpec& font, const std::string& utf8)
{
    return Cached(font, Widen(utf8, CP_UTF8), false);
}

int32_t TextLineHeight(const TFontSpec& fontSpec)
{
    const TGdiFont* font = Resolve(fontSpec);
    return font ? font->lineHeight : 0;
}

namespace PlatformTesting {

uint64_t TextRenderCount() { return renderCount; }

std::string TextFontFile(const TFontSpec& fontSpec, const std::string&)
{
    // GDI names faces, not files: the face the system chose for the font.
    TGdiFont* font = Resolve(fontSpec);
    if (!font || !font->handle) return std::string();
    TTextSystem& system = System();
    const HGDIOBJ old = ::SelectObject(system.dc, font->handle);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(system.dc, LF_FACESIZE, face);
    ::SelectObject(system.dc, old);
    return Narrow(face, CP_UTF8);
}

}  // namespace PlatformTesting

std::string CharSetTextToUtf8(const std::string& text, UINT charSet) { return TextToUtf8(text, charSet); }

std::string CharSetCodePage(UINT charSet) { return "CP" + std::to_string(CodePageOf(charSet)); }

std::vector<uint32_t> MissingGlyphs(const HFONT& handle, const std::string& text, bool prefix)
{
    std::vector<uint32_t> missing;
    if (!handle) return missing;
    std::wstring wide = Widen(text, CodePageOf(handle->charSet));
    if (wide.size() > kMaxTextUnits) wide.resize(kMaxTextUnits);
    if (prefix) {
        // As DrawText reads it: "&" marks the next character, "&&" is one "&".
        std::wstring shown;
        for (size_t i = 0; i < wide.size(); ++i) {
            if (wide[i] == L'&' && ++i >= wide.size()) break;
            shown += wide[i];
        }
        wide.swap(shown);
    }
    TGdiFont* font = Resolve(*handle);
    if (!font || !font->handle || wide.empty()) return missing;
    // The face the system chose for the font; letters it lacks may still be
    // drawn from a linked font, which the check cannot see.
    TTextSystem& system = System();
    const HGDIOBJ old = ::SelectObject(system.dc, font->handle);
    std::vector<WORD> glyphs(wide.size());
    const bool known = ::GetGlyphIndicesW(system.dc, wide.c_str(), static_cast<int>(wide.size()), glyphs.data(),
                                          GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    ::SelectObject(system.dc, old);
    for (size_t i = 0; i < wide.size(); ++i) {
        const uint32_t c = wide[i];
        if (c <= 0x20) continue;
        const bool shown = c != 0xFFFD && known && glyphs[i] != 0xFFFF;
        if (!shown && std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
    }
    return missing;
}

}  // namespace tarnis
