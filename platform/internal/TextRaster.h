#pragma once
// Framework-private: the glyphs of texts, as 8-bit coverage masks that the
// canvas blends in the font's colour. Each distinct text of a font is
// rendered once and kept, so a repaint only blends.
//
// The core (platform/Text.cpp) holds what is the same on every system: the
// fonts by their description and the masks of each, the longest text drawn,
// the "&" rule, which characters count as missing, and the code page texts
// are read in. The backend (freetype/Text.cpp on Linux, win32/Text.cpp on
// Windows) rasterises a run of text into a mask, says which characters its
// face has, names the face and converts a code page to UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Graphics.h"

namespace tarnis {

struct TTextMask {
    int32_t width = 0;   // the text's advance, in pixels
    int32_t height = 0;  // the font's cell height (ascent + descent)
    std::vector<uint8_t> alpha;  // width * height, rows top-down, 0 = no ink
};

// The masks of one font's texts, by key. They are dropped all at once when
// they would grow past 32 MB, so any number of texts stays bounded.
template <typename TKey>
class TMaskCache {
public:
    const TTextMask* Find(const TKey& key) const
    {
        const auto found = masks_.find(key);
        return found == masks_.end() ? nullptr : &found->second;
    }

    const TTextMask& Add(TKey key, TTextMask mask)
    {
        if (bytes_ + mask.alpha.size() > kMaxBytes) {
            masks_.clear();
            bytes_ = 0;
        }
        bytes_ += mask.alpha.size();
        return masks_.emplace(std::move(key), std::move(mask)).first->second;
    }

private:
    static constexpr size_t kMaxBytes = 32u << 20;
    std::unordered_map<TKey, TTextMask> masks_;
    size_t bytes_ = 0;
};

// ---- the core provides ------------------------------------------------------

// The mask of `text`, bytes in the code page of the font's character set.
// With `prefix`, "&" underlines the character after it and "&&" shows one
// "&", as DrawTextA reads texts without DT_NOPREFIX; an "&" that ends the
// text is shown as it is.
const TTextMask& TextMask(const TFontRequest& font, std::string_view text, bool prefix);
// The same for a text already in UTF-8.
const TTextMask& TextMaskUtf8(const TFontRequest& font, const std::string& utf8);
// The cell height of the font's main face.
int32_t TextLineHeight(const TFontRequest& font);
// Forgets every text rendered, for the backend whose faces changed.
void DropRenderedTexts();
// The font as it is drawn at `scale` device pixels per skin pixel: its
// height (and width, when given) scaled and rounded, so the system draws
// the text at that size rather than the canvas enlarging it.
TFontRequest ScaledFont(const TFontRequest& font, double scale);
// The text converted from the character set's code page to UTF-8.
std::string TextToUtf8(std::string_view text, UINT charSet);
// The code page the texts of a character set are written in: the system's
// ANSI code page for the Western sets (and any set without a code page of
// its own), the set's fixed one for the others.
UINT CharSetCodePageNumber(UINT charSet);
// The text without its "&" marks, and where (in bytes of that text) each
// underlined character begins; an "&" that ends the text is shown.
std::string StripPrefixes(std::string_view text, std::vector<size_t>& underlined);
// A text of the program (in the code page of TextCharSet) in UTF-8: captions,
// the application title, message boxes.
std::string ProgramTextToUtf8(const std::string& text);
// The ANSI code page Windows (and Wine) uses for a POSIX locale: the first
// set of LC_ALL, LC_CTYPE and LANG ("ru_RU.UTF-8" → 1251); 1252 for "C",
// "POSIX", the Western languages and any locale not known.
UINT AnsiCodePageOfLocale(const char* lcAll, const char* lcCtype, const char* lang);
// What tells two fonts apart (the code page their texts are read in included).
std::string TextFontKey(const TFontRequest& font, UINT codePage);

// ---- the backend provides ---------------------------------------------------

// The backend's own record of one font; it lives as long as the process.
struct TRasterFont;

// Starts finding the font's face ahead, so that the first text drawn does not
// wait for the system's font configuration. Only the first call does
// anything; every function below waits for it to finish.
void PrepareFont(const TFontRequest& font);
// Linux only: starts reading the font configuration on a helper thread as
// the display opens (the Windows system has its fonts ready), unless the
// faces it chose are remembered from the last start.
void PrepareTextSystem();
// Linux only: the first frame is on the screen. The remembered faces drawn
// with are confirmed with the font configuration now; a changed one is
// drawn again (the windows are invalidated).
void TextAfterFirstFrame();
// The backend's font for the description; nullptr when the system has no
// fonts at all. Asked once for each font (and code page).
TRasterFont* OpenRasterFont(const TFontRequest& font, UINT codePage);
// The cell height of the font's main face (0: none).
int32_t RasterLineHeight(TRasterFont& font);
// `utf8` (valid UTF-8, at most a few thousand bytes) drawn on one line; a
// line under each character that begins at a byte of `underlineAt`.
TTextMask RasterizeText(TRasterFont& font, const std::string& utf8, const std::vector<size_t>& underlineAt);
// For each of `chars` (code points of `utf8`), whether the face `utf8` is
// drawn with has a glyph for it.
std::vector<bool> ShownGlyphs(TRasterFont& font, const std::string& utf8, const std::vector<uint32_t>& chars);
// The face (Linux: its file) `utf8` is drawn with.
std::string RasterFaceName(TRasterFont& font, const std::string& utf8);
// The system's ANSI code page (Linux: the one of the player's locale).
UINT SystemAnsiCodePage();
// A text in a code page as UTF-8. Linux: bytes that are no character of the
// code page become U+FFFD; Windows: the system's conversion.
std::string CodePageToUtf8(std::string_view text, UINT codePage);
// The program's text character set changed: the windows shown take their
// captions again (the core's, Window.cpp).
void RetitleWindows();

}  // namespace tarnis
