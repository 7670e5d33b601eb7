#pragma once
// Framework-private: the glyphs of texts, as 8-bit coverage masks that the
// canvas blends in the font's colour. Each distinct text of a font is
// rendered once and kept, so a repaint only blends.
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

// Starts finding the font's face on a helper thread, so that the first text
// drawn does not wait for the font configuration to be read. Only the first
// call does anything; every other function here waits for it to finish.
void PrepareFont(const TFontSpec& font);
// The mask of `text`, bytes in the code page of the font's character set.
// With `prefix`, "&" underlines the character after it and "&&" shows one
// "&", as DrawTextA reads texts without DT_NOPREFIX.
const TTextMask& TextMask(const TFontSpec& font, std::string_view text, bool prefix);
// The same for a text already in UTF-8.
const TTextMask& TextMaskUtf8(const TFontSpec& font, const std::string& utf8);
// The cell height of the font's main face.
int32_t TextLineHeight(const TFontSpec& font);
// The text converted from the character set's code page to UTF-8; bytes that
// do not convert become U+FFFD.
std::string TextToUtf8(std::string_view text, UINT charSet);

}  // namespace tarnis
