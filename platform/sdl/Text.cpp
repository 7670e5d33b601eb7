// Linux backend: fonts and text glyphs.
// Provides: internal/TextRaster.h; TextRenderCount, TextFontFile (Testing.h);
// MissingGlyphs, CharSetTextToUtf8, CharSetCodePage. The canvas that blends
// the masks is the core's (platform/Graphics.cpp).
//
// Faces found by fontconfig (the match for the font's face name, with the
// language of the character set, so CJK labels find a font with their
// glyphs), rasterised by FreeType, texts converted from the character set's
// code page with iconv. Labels run left to right one glyph after another,
// with the face's kerning: no shaping, which the code pages of the character
// sets here never need.
// Fontconfig reads its configuration (which takes several milliseconds) on a
// helper thread started as the display opens, and finds the first font made
// there too, while the window is still being built; a program without a
// display starts it with the first font made, or the first text drawn.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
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
// Faces tried for characters that the main face lacks.
constexpr int kMaxFallbacks = 64;
// The glyphs of one face are dropped all at once when they grow past this.
constexpr size_t kMaxGlyphBytes = 4u << 20;

uint64_t renderCount = 0;

// ---- code pages -----------------------------------------------------------

void AppendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// ---- pair kerning ----------------------------------------------------------
//
// Modern faces keep their kerning in the pair adjustments of the OpenType
// position table ('GPOS', feature 'kern'), which FreeType itself does not
// read; older ones in the 'kern' table, which it does. Only the horizontal
// advance of the first glyph of a pair is used: left-to-right labels need
// nothing more. Every read is checked against the table; a malformed table
// kerns nothing.

class TPairKerning {
public:
    void Load(FT_Face face)
    {
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'P', 'O', 'S'), 0, nullptr, &length) != 0 || length < 10 ||
            length > (16u << 20))
            return;
        table_.resize(length);
        if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'P', 'O', 'S'), 0, table_.data(), &length) != 0) {
            table_.clear();
            return;
        }
        FindPairSubtables();
        if (subtables_.empty()) table_.clear();
        table_.shrink_to_fit();
    }

    bool Empty() const { return subtables_.empty(); }

    // The adjustment of the advance of `first` before `second`, in font units.
    int32_t Adjustment(FT_UInt first, FT_UInt second) const
    {
        int32_t sum = 0;
        size_t lookup = SIZE_MAX;
        bool lookupDone = false;
        for (const TSubtable& s : subtables_) {
            if (s.lookup != lookup) {
                lookup = s.lookup;
                lookupDone = false;
            }
            if (lookupDone) continue;
            int32_t value = 0;
            if (PairValue(s.offset, first, second, value)) {
                sum += value;
                lookupDone = true;  // the first subtable of a lookup that applies is the only one
            }
        }
        return sum;
    }

private:
    struct TSubtable {
        size_t lookup;
        size_t offset;
    };

    uint32_t U16(size_t at) const { return at + 2 <= table_.size() ? (table_[at] << 8) | table_[at + 1] : 0; }
    uint32_t U32(size_t at) const { return (U16(at) << 16) | U16(at + 2); }

    void FindPairSubtables()
    {
        const size_t features = U16(6), lookups = U16(8);
        if (!features || !lookups) return;
        const uint32_t lookupCount = U16(lookups);
        std::vector<bool> kern(lookupCount, false);  // the lookups of every 'kern' feature, each once
        const uint32_t featureCount = U16(features);
        uint32_t budget = 1u << 16;  // lookup indexes read in all: a table that lists more is not a real one
        for (uint32_t i = 0; i < featureCount && budget > 0; ++i) {
            const size_t record = features + 2 + i * 6;
            if (U32(record) != FT_MAKE_TAG('k', 'e', 'r', 'n')) continue;
            const size_t feature = features + U16(record + 4);
            const uint32_t count = U16(feature + 2);
            for (uint32_t j = 0; j < count && budget > 0; ++j, --budget) {
                const uint32_t index = U16(feature + 4 + j * 2);
                if (index < lookupCount) kern[index] = true;
            }
        }
        for (size_t index = 0; index < lookupCount; ++index) {
            if (!kern[index]) continue;
            const size_t lookup = lookups + U16(lookups + 2 + index * 2);
            const uint32_t type = U16(lookup);
            const uint32_t count = U16(lookup + 4);
            for (uint32_t k = 0; k < count && subtables_.size() < 1024; ++k) {
                size_t sub = lookup + U16(lookup + 6 + k * 2);
                // An extension subtable points to the real one with a 32-bit offset.
                const uint32_t subType = type == 9 && U16(sub) == 1 ? U16(sub + 2) : type;
                if (type == 9) sub += U32(sub + 4);
                if (subType == 2 && sub < table_.size()) subtables_.push_back(TSubtable{index, sub});
            }
        }
    }

    // Where the glyph is in a coverage table, or -1.
    int64_t CoverageIndex(size_t coverage, FT_UInt glyph) const
    {
        const uint32_t format = U16(coverage), count = U16(coverage + 2);
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (format == 1) {
                const uint32_t g = U16(coverage + 4 + mid * 2);
                if (g == glyph) return mid;
                if (g < glyph) lo = mid + 1; else hi = mid;
            } else if (format == 2) {
                const size_t range = coverage + 4 + mid * 6;
                if (glyph < U16(range)) hi = mid;
                else if (glyph > U16(range + 2)) lo = mid + 1;
                else return static_cast<int64_t>(U16(range + 4)) + (glyph - U16(range));
            } else {
                return -1;
            }
        }
        return -1;
    }

    uint32_t ClassOf(size_t classDef, FT_UInt glyph) const
    {
        const uint32_t format = U16(classDef);
        if (format == 1) {
            const uint32_t start = U16(classDef + 2), count = U16(classDef + 4);
            return glyph >= start && glyph - start < count ? U16(classDef + 6 + (glyph - start) * 2) : 0;
        }
        if (format == 2) {
            uint32_t lo = 0, hi = U16(classDef + 2);
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                const size_t range = classDef + 4 + mid * 6;
                if (glyph < U16(range)) hi = mid;
                else if (glyph > U16(range + 2)) lo = mid + 1;
                else return U16(range + 4);
            }
        }
        return 0;
    }

    static int32_t Signed(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

    // The x advance in a value record of the given format, at `at`.
    int32_t XAdvance(size_t at, uint32_t format) const
    {
        if (!(format & 0x4)) return 0;
        return Signed(U16(at + 2 * std::popcount(format & 0x3u)));
    }

    bool PairValue(size_t sub, FT_UInt first, FT_UInt second, int32_t& value) const
    {
        const uint32_t format = U16(sub);
        if (CoverageIndex(sub + U16(sub + 2), first) < 0) return false;
        const uint32_t format1 = U16(sub + 4), format2 = U16(sub + 6);
        const size_t recordSize = 2 * (std::popcount(format1 & 0xFFu) + std::popcount(format2 & 0xFFu));
        if (format == 1) {
            const int64_t index = CoverageIndex(sub + U16(sub + 2), first);
            if (index >= U16(sub + 8)) return false;
            const size_t set = sub + U16(sub + 10 + index * 2);
            // Pair records are sorted by the second glyph.
            uint32_t lo = 0, hi = U16(set);
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                const size_t record = set + 2 + mid * (2 + recordSize);
                const uint32_t g = U16(record);
                if (g == second) {
                    value = XAdvance(record + 2, format1);
                    return true;
                }
                if (g < second) lo = mid + 1; else hi = mid;
            }
            return false;
        }
        if (format == 2) {
            const uint32_t class1 = ClassOf(sub + U16(sub + 8), first);
            const uint32_t class2 = ClassOf(sub + U16(sub + 10), second);
            const uint32_t count1 = U16(sub + 12), count2 = U16(sub + 14);
            if (class1 >= count1 || class2 >= count2) return false;
            value = XAdvance(sub + 16 + (static_cast<size_t>(class1) * count2 + class2) * recordSize, format1);
            return true;
        }
        return false;
    }

    std::vector<uint8_t> table_;
    std::vector<TSubtable> subtables_;
};

// ---- faces ----------------------------------------------------------------

constexpr int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }
constexpr int32_t Floor26(FT_Pos v) { return static_cast<int32_t>(v >> 6); }

// One glyph as FreeType drew it: coverage rows and where they go from the pen.
struct TGlyph {
    int32_t left = 0, top = 0;  // from the pen on the baseline, y upwards
    int32_t width = 0, rows = 0;
    FT_Pos advance = 0;  // 26.6
    std::vector<uint8_t> coverage;
};

struct TFace {
    std::string file;
    int index = 0;
    bool emboldenSynthetic = false;
    bool slantSynthetic = false;
    FcCharSet* charset = nullptr;  // owned reference
    FT_Face ft = nullptr;          // opened on first use
    bool openFailed = false;
    bool sized = false;
    // The cell in pixels, rows from its top: the baseline is row `ascent`.
    int32_t ascent = 0, height = 0;
    int32_t underlineTop = 0, strikeTop = 0, lineThickness = 1;
    std::unordered_map<FT_UInt, TGlyph> glyphs;
    size_t glyphBytes = 0;
    TPairKerning kerning;
};

struct TResolvedFont {
    TResolvedFont() = default;
    TResolvedFont(const TResolvedFont&) = delete;
    TResolvedFont& operator=(const TResolvedFont&) = delete;
    ~TResolvedFont()
    {
        for (TFace& face : faces) {
            if (face.ft) FT_Done_Face(face.ft);
            if (face.charset) FcCharSetDestroy(face.charset);
        }
        if (query) FcPatternDestroy(query);
    }

    FcPattern* query = nullptr;
    std::vector<TFace> faces;  // [0] the best match; then the fallbacks, once asked for
    bool fallbacksAdded = false;
    int em = 13;
    bool underline = false, strikeOut = false;
    TMaskCache<std::string> masks;
};

// Everything the text service holds, released at exit so that nothing of
// fontconfig, FreeType or iconv is left behind.
struct TTextSystem {
    bool tried = false;
    bool started = false;
    FT_Library library = nullptr;
    std::map<UINT, iconv_t> converters;
    std::unordered_map<std::string, std::unique_ptr<TResolvedFont>> fonts;
    std::string lastKey;
    TResolvedFont* last = nullptr;
    // Reads the font configuration, and finds the first font made, while the
    // program goes on; everything below but the converters is its own until
    // Settle() has waited for it.
    std::thread preparing;
    bool prepareAsked = false;
    // What the helper started with the display waits for once the
    // configuration is read: the first font made, or the word that no font
    // will come to it (the first text is drawn).
    std::mutex prepareLock;
    std::condition_variable prepareWake;
    std::unique_ptr<TFontSpec> prepareSpec;
    bool prepareClosed = false;

    void Settle()
    {
        if (!preparing.joinable()) return;
        {
            std::lock_guard<std::mutex> guard(prepareLock);
            prepareClosed = true;
        }
        prepareWake.notify_all();
        preparing.join();
    }

    ~TTextSystem()
    {
        Settle();
        fonts.clear();
        for (auto& entry : converters)
            if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
        if (library) FT_Done_FreeType(library);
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
            s.started = FT_Init_FreeType(&s.library) == 0;
            if (!s.started) {
                s.library = nullptr;
                FcFini();
            }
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

// Sets the face to `pixels` per em and takes its cell from the metrics.
bool SetSize(TFace& face, int pixels)
{
    FT_Face ft = face.ft;
    if (FT_IS_SCALABLE(ft)) {
        if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
        const FT_Fixed scale = ft->size->metrics.y_scale;
        face.ascent = Ceil26(FT_MulFix(ft->ascender, scale));
        face.height = std::max(1, Ceil26(FT_MulFix(ft->ascender - ft->descender, scale)));
        face.lineThickness = std::max(1, Floor26(FT_MulFix(ft->underline_thickness, scale)));
        // The underline's centre sits underline_position below the baseline.
        face.underlineTop = face.ascent - Floor26(FT_MulFix(ft->underline_position, scale)) - 1 - face.lineThickness / 2;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        const FT_Pos strike = os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0
                                  ? FT_MulFix(os2->yStrikeoutPosition, scale)
                                  : FT_MulFix(ft->ascender, scale) * 3 / 10;
        face.strikeTop = face.ascent - Ceil26(strike) - face.lineThickness / 2 + 1;
    } else {
        // A bitmap face: the strike nearest the size asked for.
        if (ft->num_fixed_sizes <= 0) return false;
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i)
            if (std::abs(ft->available_sizes[i].height - pixels) < std::abs(ft->available_sizes[best].height - pixels))
                best = i;
        if (FT_Select_Size(ft, best) != 0) return false;
        face.ascent = Ceil26(ft->size->metrics.ascender);
        face.height = std::max(1, face.ascent - Ceil26(ft->size->metrics.descender));
        face.lineThickness = 1;
        face.underlineTop = face.ascent + 1;
        face.strikeTop = face.ascent * 2 / 3;
    }
    face.underlineTop = std::clamp(face.underlineTop, 0, std::max(0, face.height - face.lineThickness));
    face.strikeTop = std::clamp(face.strikeTop, 0, std::max(0, face.height - face.lineThickness));
    face.glyphs.clear();
    face.glyphBytes = 0;
    return true;
}

bool OpenFile(TFace& face)
{
    if (face.ft || face.openFailed) return face.ft != nullptr;
    if (FT_New_Face(System().library, face.file.c_str(), face.index, &face.ft) != 0) {
        face.ft = nullptr;
        face.openFailed = true;
        return false;
    }
    face.kerning.Load(face.ft);
    return true;
}

FT_Face Open(TFace& face, const TResolvedFont& font)
{
    if (face.sized) return face.ft;
    if (!OpenFile(face)) return nullptr;
    if (!SetSize(face, font.em)) {
        FT_Done_Face(face.ft);
        face.ft = nullptr;
        face.openFailed = true;
        return nullptr;
    }
    face.sized = true;
    return face.ft;
}

const TGlyph& GlyphOf(TFace& face, FT_UInt index)
{
    const auto found = face.glyphs.find(index);
    if (found != face.glyphs.end()) return found->second;
    if (face.glyphBytes > kMaxGlyphBytes) {
        face.glyphs.clear();
        face.glyphBytes = 0;
    }
    TGlyph glyph;
    FT_Face ft = face.ft;
    if (FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT) == 0) {
        FT_GlyphSlot slot = ft->glyph;
        if (face.slantSynthetic) FT_GlyphSlot_Oblique(slot);
        if (face.emboldenSynthetic) FT_GlyphSlot_Embolden(slot);
        glyph.advance = slot->advance.x;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pitch >= 0) {
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<int32_t>(bitmap.width);
            glyph.rows = static_cast<int32_t>(bitmap.rows);
            glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
            for (int32_t y = 0; y < glyph.rows; ++y) {
                const uint8_t* row = bitmap.buffer + static_cast<size_t>(y) * static_cast<size_t>(bitmap.pitch);
                uint8_t* out = glyph.coverage.data() + static_cast<size_t>(y) * glyph.width;
                for (int32_t x = 0; x < glyph.width; ++x) {
                    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                        out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                    else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays > 1)
                        out[x] = static_cast<uint8_t>(row[x] * 255 / (bitmap.num_grays - 1));
                    else
                        out[x] = 0;
                }
            }
        }
    }
    face.glyphBytes += glyph.coverage.size() + sizeof(TGlyph);
    return face.glyphs.emplace(index, std::move(glyph)).first->second;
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
        font->underline = fontSpec.underline;
        font->strikeOut = fontSpec.strikeOut;
        if (fontSpec.height > 0 && !font->faces.empty()) {
            TFace& main = font->faces[0];
            if (OpenFile(main) && SetSize(main, std::clamp(fontSpec.height, 1, 1000))) {
                const int cell = std::max(1, main.height);
                font->em = std::clamp((fontSpec.height * fontSpec.height + cell / 2) / cell, 1, 1000);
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

// The characters of a UTF-8 text and where each begins; a byte that starts
// no character stands for U+FFFD.
struct TChar {
    FcChar32 code;
    size_t at;
};

std::vector<TChar> Chars(const std::string& utf8)
{
    std::vector<TChar> out;
    for (size_t i = 0; i < utf8.size();) {
        FcChar32 c = 0;
        const int n = FcUtf8ToUcs4(reinterpret_cast<const FcChar8*>(utf8.data() + i), &c,
                                   static_cast<int>(utf8.size() - i));
        if (n <= 0) {
            out.push_back(TChar{0xFFFD, i++});
            continue;
        }
        out.push_back(TChar{c, i});
        i += static_cast<size_t>(n);
    }
    return out;
}

std::vector<FcChar32> CodePoints(const std::string& utf8)
{
    std::vector<FcChar32> out;
    for (const TChar& c : Chars(utf8))
        if (c.code > 0x20) out.push_back(c.code);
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

void FillRows(TTextMask& mask, int32_t top, int32_t rows, int32_t x0, int32_t x1)
{
    x0 = std::clamp(x0, 0, mask.width);
    x1 = std::clamp(x1, x0, mask.width);
    for (int32_t y = std::max(top, 0); y < std::min(top + rows, mask.height); ++y)
        std::fill(mask.alpha.begin() + static_cast<ptrdiff_t>(y) * mask.width + x0,
                  mask.alpha.begin() + static_cast<ptrdiff_t>(y) * mask.width + x1, 255);
}

// Lays the glyphs out one after another on the baseline, kerned where the
// face says so. The mask spans the advance and any ink that reaches past it,
// sideways and above or below the cell, so that no accent is cut.
TTextMask Render(TFace& face, const TResolvedFont& font, const std::string& utf8, const std::vector<size_t>& underlineAt)
{
    TTextMask mask;
    ++renderCount;
    mask.height = face.height;
    if (utf8.empty()) return mask;
    FT_Face ft = face.ft;
    const bool pairs = !face.kerning.Empty();
    const bool legacy = !pairs && FT_HAS_KERNING(ft);
    struct TPlaced {
        const TGlyph* glyph;
        int32_t x;    // the pen, in whole pixels
        int32_t end;  // the pen after the advance
        size_t at;
    };
    std::vector<TPlaced> placed;
    const std::vector<TChar> chars = Chars(utf8);
    placed.reserve(chars.size());
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    int32_t minX = 0, maxX = 0, above = 0, below = 0;
    for (const TChar& c : chars) {
        const FT_UInt index = FT_Get_Char_Index(ft, c.code);
        if (previous && index) {
            FT_Pos delta = 0;
            if (pairs) {
                delta = FT_MulFix(face.kerning.Adjustment(previous, index), ft->size->metrics.x_scale);
            } else if (legacy) {
                FT_Vector v{0, 0};
                if (FT_Get_Kerning(ft, previous, index, FT_KERNING_UNFITTED, &v) == 0) delta = v.x;
            }
            pen += delta;
        }
        const TGlyph& glyph = GlyphOf(face, index);
        const int32_t x = Floor26(pen);
        pen += glyph.advance;
        placed.push_back(TPlaced{&glyph, x, Floor26(pen), c.at});
        if (glyph.width > 0 && glyph.rows > 0) {
            minX = std::min(minX, x + glyph.left);
            maxX = std::max(maxX, x + glyph.left + glyph.width);
            above = std::max(above, glyph.top - face.ascent);
            below = std::max(below, glyph.rows - glyph.top - (face.height - face.ascent));
        }
        previous = index;
    }
    const int32_t origin = -minX;
    const int32_t baseline = face.ascent + above;
    mask.width = std::max(maxX, Floor26(pen)) + origin;
    mask.height = face.height + above + below;
    mask.alpha.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);
    for (const TPlaced& p : placed) {
        const TGlyph& g = *p.glyph;
        const int32_t left = origin + p.x + g.left;
        const int32_t top = baseline - g.top;
        for (int32_t y = std::max(0, -top); y < g.rows && top + y < mask.height; ++y) {
            const uint8_t* in = g.coverage.data() + static_cast<size_t>(y) * g.width;
            uint8_t* out = mask.alpha.data() + static_cast<size_t>(top + y) * mask.width;
            for (int32_t x = std::max(0, -left); x < g.width && left + x < mask.width; ++x)
                out[left + x] = std::max(out[left + x], in[x]);
        }
    }
    if (font.underline) FillRows(mask, above + face.underlineTop, face.lineThickness, 0, mask.width);
    if (font.strikeOut) FillRows(mask, above + face.strikeTop, face.lineThickness, 0, mask.width);
    // Prefix underlines: one line just below the baseline, under the character.
    for (size_t at : underlineAt)
        for (const TPlaced& p : placed)
            if (p.at == at) FillRows(mask, std::min(baseline + 1, mask.height - 1), 1, origin + p.x, origin + p.end);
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
    if (const TTextMask* known = font->masks.Find(key)) return *known;
    Limit(utf8);
    underlineAt.erase(std::remove_if(underlineAt.begin(), underlineAt.end(), [&](size_t at) { return at >= utf8.size(); }),
                      underlineAt.end());
    TFace* face = FaceFor(*font, fontSpec, utf8);
    if (!face) return Empty();
    return font->masks.Add(std::move(key), Render(*face, *font, utf8, underlineAt));
}

}  // namespace

void PrepareFont(const TFontSpec& fontSpec)
{
    TTextSystem& system = System();
    if (system.prepareAsked) return;
    system.prepareAsked = true;
    if (system.preparing.joinable()) {
        // The helper started with the display finds it once the configuration is read.
        {
            std::lock_guard<std::mutex> guard(system.prepareLock);
            if (!system.prepareClosed) system.prepareSpec = std::make_unique<TFontSpec>(fontSpec);
        }
        system.prepareWake.notify_all();
        return;
    }
    if (system.tried) return;  // already started on this thread
    try {
        system.preparing = std::thread([fontSpec] { Resolve(fontSpec); });
    } catch (const std::system_error&) {
        // No thread to spare: the first text drawn starts everything, as without this.
    }
}

void SdlBackend::PrepareText()
{
    TTextSystem& system = System();
    if (system.prepareAsked || system.tried || system.preparing.joinable()) return;
    try {
        system.preparing = std::thread([&system] {
            Started();
            std::unique_lock<std::mutex> lock(system.prepareLock);
            system.prepareWake.wait(lock, [&] { return system.prepareSpec || system.prepareClosed; });
            if (!system.prepareSpec) return;
            const TFontSpec fontSpec = *system.prepareSpec;
            lock.unlock();
            Resolve(fontSpec);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first font made, or the first text drawn, starts everything.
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
        if (const TTextMask* known = font->masks.Find(key)) return *known;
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
    return Open(font->faces[0], *font) ? font->faces[0].height : 0;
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
