// Linux backend: fonts and text glyphs.
// Provides: internal/TextRaster.h; TextRenderCount, TextFontFile (Testing.h);
// MissingGlyphs, CharSetTextToUtf8, CharSetCodePage. The canvas that blends
// the masks is the core's (platform/Graphics.cpp).
//
// Faces found by fontconfig (the match for the font's face name, with the
// language of the character set, so CJK labels find a font with their
// glyphs), rendered by SDL_ttf, texts converted from the character set's code
// page with iconv.
// Nothing starts with the program: fontconfig reads its configuration (which
// takes several milliseconds) on a helper thread once a font is made, while
// the window is still being built, or else on the first text drawn.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/internal/TextRaster.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

namespace {

struct TCharSetInfo {
    UINT charSet;
    const char* codePage;
    const char* languages[2];  // what fontconfig looks for, so CJK texts find faces with their glyphs
};

constexpr TCharSetInfo kCharSets[] = {
    {ANSI_CHARSET, "CP1252", {"en", nullptr}},
    {DEFAULT_CHARSET, "CP1252", {"en", nullptr}},
    {EASTEUROPE_CHARSET, "CP1250", {"pl", "cs"}},
    {HANGUL_CHARSET, "CP949", {"ko", nullptr}},
    {CHINESEBIG5_CHARSET, "CP950", {"zh-tw", nullptr}},
    {SHIFTJIS_CHARSET, "CP932", {"ja", nullptr}},
    {134, "CP936", {"zh-cn", nullptr}},   // GB2312
    {161, "CP1253", {"el", nullptr}},     // Greek
    {162, "CP1254", {"tr", nullptr}},     // Turkish
    {163, "CP1258", {"vi", nullptr}},     // Vietnamese
    {177, "CP1255", {"he", nullptr}},     // Hebrew
    {178, "CP1256", {"ar", nullptr}},     // Arabic
    {186, "CP1257", {"lt", nullptr}},     // Baltic
    {204, "CP1251", {"ru", nullptr}},     // Russian
    {222, "CP874", {"th", nullptr}},      // Thai
};

const TCharSetInfo& CharSetInfo(UINT charSet)
{
    for (const TCharSetInfo& info : kCharSets)
        if (info.charSet == charSet) return info;
    return kCharSets[0];
}

// Longest text rendered, in UTF-8 bytes: far wider than any window already.
constexpr size_t kMaxTextBytes = 8192;
// The masks of one font are dropped all at once when they grow past this.
constexpr size_t kMaxMaskBytes = 32u << 20;
// Faces tried for characters that the main face lacks.
constexpr int kMaxFallbacks = 64;

uint64_t renderCount = 0;

// ---- code pages -----------------------------------------------------------

void AppendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// ---- faces ----------------------------------------------------------------

struct TFace {
    std::string file;
    int index = 0;
    bool emboldenSynthetic = false;
    bool slantSynthetic = false;
    FcCharSet* charset = nullptr;  // owned reference
    TTF_Font* ttf = nullptr;       // opened on first use
    bool openFailed = false;
};

struct TResolvedFont {
    TResolvedFont() = default;
    TResolvedFont(const TResolvedFont&) = delete;
    TResolvedFont& operator=(const TResolvedFont&) = delete;
    ~TResolvedFont()
    {
        for (TFace& face : faces) {
            if (face.ttf) TTF_CloseFont(face.ttf);
            if (face.charset) FcCharSetDestroy(face.charset);
        }
        if (query) FcPatternDestroy(query);
    }

    FcPattern* query = nullptr;
    std::vector<TFace> faces;  // [0] the best match; then the fallbacks, once asked for
    bool fallbacksAdded = false;
    int em = 13;
    int extraStyle = TTF_STYLE_NORMAL;  // underline, strike-out
    std::unordered_map<std::string, TTextMask> masks;
    size_t maskBytes = 0;
};

// Everything the text service holds, released at exit so that nothing of
// fontconfig, FreeType or iconv is left behind.
struct TTextSystem {
    bool tried = false;
    bool started = false;
    bool ttfStarted = false;
    std::map<UINT, iconv_t> converters;
    std::unordered_map<std::string, std::unique_ptr<TResolvedFont>> fonts;
    std::string lastKey;
    TResolvedFont* last = nullptr;
    // Finds the first font made while the program goes on; everything below
    // but the converters is its own until Settle() has waited for it.
    std::thread preparing;
    bool prepareAsked = false;

    void Settle()
    {
        if (preparing.joinable()) preparing.join();
    }

    ~TTextSystem()
    {
        Settle();
        fonts.clear();
        for (auto& entry : converters)
            if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
        if (ttfStarted) TTF_Quit();
        if (started) FcFini();
    }
};

TTextSystem& System()
{
    static TTextSystem system;
    return system;
}

bool Started()
{
    TTextSystem& s = System();
    if (!s.tried) {
        s.tried = true;
        if (FcInit() == FcTrue) {
            s.ttfStarted = !TTF_WasInit() && TTF_Init() == 0;
            s.started = TTF_WasInit() != 0;
            if (!s.started) FcFini();
        }
    }
    return s.started;
}

iconv_t Converter(UINT charSet)
{
    auto& converters = System().converters;
    const auto found = converters.find(charSet);
    if (found != converters.end()) return found->second;
    iconv_t cd = iconv_open("UTF-8", CharSetInfo(charSet).codePage);
    converters.emplace(charSet, cd);
    return cd;
}

TFace FaceOf(FcPattern* font, bool wantBold, bool wantItalic)
{
    TFace face;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file)
        face.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) face.index = index & 0xFFFF;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    face.emboldenSynthetic = wantBold && weight < FC_WEIGHT_DEMIBOLD;
    face.slantSynthetic = wantItalic && slant == FC_SLANT_ROMAN;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
        face.charset = FcCharSetCopy(charset);
    return face;
}

TTF_Font* Open(TFace& face, const TResolvedFont& font)
{
    if (face.ttf || face.openFailed) return face.ttf;
    face.ttf = TTF_OpenFontIndex(face.file.c_str(), font.em, face.index);
    if (!face.ttf) {
        face.openFailed = true;
        return nullptr;
    }
    int style = font.extraStyle;
    if (face.emboldenSynthetic) style |= TTF_STYLE_BOLD;
    if (face.slantSynthetic) style |= TTF_STYLE_ITALIC;
    TTF_SetFontStyle(face.ttf, style);
    return face.ttf;
}

std::string SpecKey(const TFontSpec& s)
{
    std::string key;
    for (int32_t v : {s.height, s.width, s.weight, int32_t(s.italic), int32_t(s.underline), int32_t(s.strikeOut),
                      static_cast<int32_t>(s.charSet)})
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    return key + s.faceName;
}

TResolvedFont* Resolve(const TFontSpec& fontSpec)
{
    if (!Started()) return nullptr;
    TTextSystem& system = System();
    std::string key = SpecKey(fontSpec);
    if (system.last && key == system.lastKey) return system.last;
    auto& slot = system.fonts[key];
    if (!slot) {
        auto font = std::make_unique<TResolvedFont>();
        // A negative height is the em height; a positive one the whole cell,
        // which is turned into an em height once the face is known.
        font->em = fontSpec.height < 0 ? -fontSpec.height : fontSpec.height > 0 ? fontSpec.height : 12;
        font->em = std::clamp(font->em, 1, 1000);
        const bool bold = fontSpec.weight >= 600;
        FcPattern* query = FcPatternCreate();
        if (!fontSpec.faceName.empty())
            FcPatternAddString(query, FC_FAMILY, reinterpret_cast<const FcChar8*>(fontSpec.faceName.c_str()));
        FcPatternAddInteger(query, FC_WEIGHT, FcWeightFromOpenType(fontSpec.weight > 0 ? fontSpec.weight : 400));
        FcPatternAddInteger(query, FC_SLANT, fontSpec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddDouble(query, FC_PIXEL_SIZE, font->em);
        FcPatternAddBool(query, FC_OUTLINE, FcTrue);
        for (const char* lang : CharSetInfo(fontSpec.charSet).languages)
            if (lang) FcPatternAddString(query, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
        FcConfigSubstitute(nullptr, query, FcMatchPattern);
        FcDefaultSubstitute(query);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, query, &result)) {
            font->faces.push_back(FaceOf(match, bold, fontSpec.italic));
            FcPatternDestroy(match);
        }
        font->query = query;
        if (fontSpec.underline) font->extraStyle |= TTF_STYLE_UNDERLINE;
        if (fontSpec.strikeOut) font->extraStyle |= TTF_STYLE_STRIKETHROUGH;
        if (fontSpec.height > 0 && !font->faces.empty()) {
            if (TTF_Font* probe = TTF_OpenFontIndex(font->faces[0].file.c_str(), fontSpec.height, font->faces[0].index)) {
                const int cell = std::max(1, TTF_FontHeight(probe));
                font->em = std::clamp((fontSpec.height * fontSpec.height + cell / 2) / cell, 1, 1000);
                TTF_CloseFont(probe);
            }
        }
        slot = std::move(font);
    }
    system.lastKey = std::move(key);
    system.last = slot.get();
    return system.last;
}

void AddFallbacks(TResolvedFont& font, const TFontSpec& fontSpec)
{
    if (font.fallbacksAdded) return;
    font.fallbacksAdded = true;
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, font.query, FcTrue, nullptr, &result);
    if (!set) return;
    for (int i = 0; i < set->nfont && i < kMaxFallbacks; ++i) {
        TFace face = FaceOf(set->fonts[i], fontSpec.weight >= 600, fontSpec.italic);
        const bool known = std::any_of(font.faces.begin(), font.faces.end(), [&](const TFace& f) {
            return f.file == face.file && f.index == face.index;
        });
        if (known || face.file.empty()) {
            if (face.charset) FcCharSetDestroy(face.charset);
            continue;
        }
        font.faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
}

std::vector<FcChar32> CodePoints(const std::string& utf8)
{
    std::vector<FcChar32> out;
    for (size_t i = 0; i < utf8.size();) {
        FcChar32 c = 0;
        const int n = FcUtf8ToUcs4(reinterpret_cast<const FcChar8*>(utf8.data() + i), &c,
                                   static_cast<int>(utf8.size() - i));
        if (n <= 0) break;
        i += static_cast<size_t>(n);
        if (c > 0x20) out.push_back(c);
    }
    return out;
}

// The first face that has every character of the text; failing that, the
// one with the most of them (the main face on a tie).
TFace* FaceFor(TResolvedFont& font, const TFontSpec& fontSpec, const std::string& utf8)
{
    if (font.faces.empty()) return nullptr;
    const std::vector<FcChar32> chars = CodePoints(utf8);
    auto covered = [&](const TFace& f) {
        size_t n = 0;
        for (FcChar32 c : chars) n += f.charset && FcCharSetHasChar(f.charset, c);
        return n;
    };
    if (covered(font.faces[0]) == chars.size() && Open(font.faces[0], font)) return &font.faces[0];
    AddFallbacks(font, fontSpec);
    TFace* best = nullptr;
    size_t bestCount = 0;
    for (TFace& f : font.faces) {
        const size_t n = covered(f);
        if ((!best || n > bestCount) && Open(f, font)) {
            best = &f;
            bestCount = n;
            if (n == chars.size()) break;
        }
    }
    return best;
}

// The text without its "&" marks, and where (in bytes of that text) each
// underlined character begins.
std::string StripPrefixes(std::string_view text, std::vector<size_t>& underlined)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) break;  // a lone "&" at the end shows nothing
        if (text[i] != '&') underlined.push_back(out.size());
        out += text[i];
    }
    return out;
}

size_t Utf8Length(const std::string& s, size_t at)
{
    if (at >= s.size()) return 0;
    const auto lead = static_cast<uint8_t>(s[at]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - at);
}

TTextMask Render(TTF_Font* ttf, const std::string& utf8, const std::vector<size_t>& underlineAt)
{
    TTextMask mask;
    ++renderCount;
    mask.height = TTF_FontHeight(ttf);
    if (utf8.empty()) return mask;
    SDL_Surface* drawn = TTF_RenderUTF8_Blended(ttf, utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (!drawn) return mask;
    SDL_Surface* surface = drawn->format->format == SDL_PIXELFORMAT_ARGB8888
                               ? drawn
                               : SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ARGB8888, 0);
    if (surface) {
        SDL_LockSurface(surface);
        mask.width = surface->w;
        mask.height = surface->h;
        mask.alpha.resize(static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h));
        for (int y = 0; y < surface->h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                                static_cast<size_t>(y) * surface->pitch);
            for (int x = 0; x < surface->w; ++x)
                mask.alpha[static_cast<size_t>(y) * surface->w + x] = static_cast<uint8_t>(row[x] >> 24);
        }
        SDL_UnlockSurface(surface);
        if (surface != drawn) SDL_FreeSurface(surface);
    }
    SDL_FreeSurface(drawn);
    // Prefix underlines: one line just below the baseline, under the character.
    const int row = std::min(TTF_FontAscent(ttf) + 1, mask.height - 1);
    for (size_t at : underlineAt) {
        int x0 = 0, x1 = 0, h = 0;
        if (TTF_SizeUTF8(ttf, utf8.substr(0, at).c_str(), &x0, &h) != 0) continue;
        if (TTF_SizeUTF8(ttf, utf8.substr(0, at + Utf8Length(utf8, at)).c_str(), &x1, &h) != 0) continue;
        x0 = std::clamp(x0, 0, mask.width);
        x1 = std::clamp(x1, x0, mask.width);
        if (row >= 0) std::fill(mask.alpha.begin() + row * mask.width + x0, mask.alpha.begin() + row * mask.width + x1, 255);
    }
    return mask;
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

const TTextMask& Cached(const TFontSpec& fontSpec, std::string key, std::string utf8, std::vector<size_t> underlineAt)
{
    TResolvedFont* font = Resolve(fontSpec);
    if (!font) return Empty();
    const auto found = font->masks.find(key);
    if (found != font->masks.end()) return found->second;
    Limit(utf8);
    underlineAt.erase(std::remove_if(underlineAt.begin(), underlineAt.end(), [&](size_t at) { return at >= utf8.size(); }),
                      underlineAt.end());
    TFace* face = FaceFor(*font, fontSpec, utf8);
    if (!face) return Empty();
    TTextMask mask = Render(face->ttf, utf8, underlineAt);
    if (font->maskBytes + mask.alpha.size() > kMaxMaskBytes) {
        font->masks.clear();
        font->maskBytes = 0;
    }
    font->maskBytes += mask.alpha.size();
    return font->masks.emplace(std::move(key), std::move(mask)).first->second;
}

}  // namespace

void PrepareFont(const TFontSpec& fontSpec)
{
    TTextSystem& system = System();
    if (system.prepareAsked) return;
    system.prepareAsked = true;
    if (system.tried) return;  // already started on this thread
    try {
        system.preparing = std::thread([fontSpec] { Resolve(fontSpec); });
    } catch (const std::system_error&) {
        // No thread to spare: the first text drawn starts everything, as without this.
    }
}

std::string TextToUtf8(std::string_view text, UINT charSet)
{
    // Every code page here keeps ASCII as it is.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
        return std::string(text);
    std::string out;
    iconv_t cd = Converter(charSet);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char c : text) {
            if (static_cast<uint8_t>(c) < 0x80)
                out += c;
            else
                AppendReplacement(out);
        }
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // An invalid or incomplete sequence: one replacement for its first byte.
        AppendReplacement(out);
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

namespace SdlBackend {


}  // namespace SdlBackend

const TTextMask& TextMask(const TFontSpec& fontSpec, std::string_view text, bool prefix)
{
    System().Settle();
    std::string key(1, prefix ? 'p' : 'n');
    key.append(text);
    if (TResolvedFont* font = Resolve(fontSpec)) {
        const auto found = font->masks.find(key);
        if (found != font->masks.end()) return found->second;
    }
    std::vector<size_t> underlined;
    std::string shown = prefix ? StripPrefixes(text, underlined) : std::string(text);
    std::string utf8 = TextToUtf8(shown, fontSpec.charSet);
    // Underline positions move with the conversion; the code pages here are
    // stateless, so a prefix converts to the start of the whole.
    for (size_t& at : underlined) at = TextToUtf8(std::string_view(shown).substr(0, at), fontSpec.charSet).size();
    return Cached(fontSpec, std::move(key), std::move(utf8), std::move(underlined));
}

const TTextMask& TextMaskUtf8(const TFontSpec& fontSpec, const std::string& utf8)
{
    System().Settle();
    return Cached(fontSpec, "u" + utf8, utf8, {});
}

int32_t TextLineHeight(const TFontSpec& fontSpec)
{
    System().Settle();
    TResolvedFont* font = Resolve(fontSpec);
    if (!font || font->faces.empty()) return 0;
    TTF_Font* ttf = Open(font->faces[0], *font);
    return ttf ? TTF_FontHeight(ttf) : 0;
}

std::string CharSetTextToUtf8(const std::string& text, UINT charSet) { return TextToUtf8(text, charSet); }

std::string CharSetCodePage(UINT charSet) { return CharSetInfo(charSet).codePage; }

std::vector<uint32_t> MissingGlyphs(const HFONT& handle, const std::string& text, bool prefix)
{
    std::vector<uint32_t> missing;
    if (!handle) return missing;
    System().Settle();
    const TFontSpec& fontSpec = *handle;
    std::vector<size_t> underlined;
    std::string utf8 = TextToUtf8(prefix ? StripPrefixes(text, underlined) : text, fontSpec.charSet);
    Limit(utf8);
    TResolvedFont* font = Resolve(fontSpec);
    // The face the text is drawn with: the first that has all of it, else the one with the most.
    const TFace* face = font ? FaceFor(*font, fontSpec, utf8) : nullptr;
    for (FcChar32 c : CodePoints(utf8)) {
        const bool shown = c != 0xFFFD && face && face->charset && FcCharSetHasChar(face->charset, c);
        if (!shown && std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
    }
    return missing;
}
namespace PlatformTesting {

uint64_t TextRenderCount() { return renderCount; }

std::string TextFontFile(const TFontSpec& fontSpec, const std::string& utf8)
{
    System().Settle();
    TResolvedFont* font = Resolve(fontSpec);
    if (!font) return "";
    std::string text = utf8;
    Limit(text);
    TFace* face = FaceFor(*font, fontSpec, text);
    return face ? face->file : "";
}

}  // namespace PlatformTesting

}  // namespace tarnis
