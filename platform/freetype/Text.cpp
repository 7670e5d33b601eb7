// Linux backend: fonts and text glyphs (internal/TextRaster.h, the backend's
// part: PrepareFont, OpenRasterFont, RasterLineHeight, RasterizeText,
// ShownGlyphs, RasterFaceName, SystemAnsiCodePage, CodePageToUtf8; and
// PrepareTextSystem). FreeType and fontconfig: no window system is involved,
// so every Linux window layer shares it.
//
// Faces found by fontconfig (the match for the font's face name, with the
// languages of the code page, so CJK labels find a font with their glyphs),
// rasterised by FreeType, texts converted from their code page with iconv.
// Labels run left to right one glyph after another, with the face's kerning
// (read by the core, formats/internal/Kerning.h): no shaping, which the code
// pages here never need. The system's ANSI code page is the one Wine gives the
// player's locale.
// Fontconfig reads its configuration (which takes several milliseconds) on a
// helper thread started as the display opens, and finds the first font made
// there too, while the window is still being built; a program without a
// display starts it with the first font made, or the first text drawn.
// A program with a display remembers the faces fontconfig chose
// (FontCache.h): at the next start the first frame is drawn with the
// remembered face opened directly, without fontconfig, and the choice is
// confirmed with fontconfig once that frame is on the screen; a different
// answer is drawn again and remembered. The confirmation runs in a child
// process (this program started again, which matches the fonts before its
// own start and ends): fontconfig's configuration is read and held there, not
// in the launcher, which maps fontconfig only when a text needs a face the
// remembered one lacks, or when no face is remembered (freetype/FcApi.h).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/Forms.h"
#include "platform/formats/internal/Kerning.h"
#include "platform/freetype/FcApi.h"
#include "platform/freetype/FontCache.h"
#include "platform/internal/Backend.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"

extern char** environ;

namespace tarnis {

namespace {

// What fontconfig looks for with the texts of a code page, so that CJK texts
// find faces with their glyphs.
struct TCodePageLanguages {
    UINT codePage;
    const char* languages[2];
};

constexpr TCodePageLanguages kLanguages[] = {
    {1252, {"en", nullptr}}, {1250, {"pl", "cs"}},   {949, {"ko", nullptr}},   {1361, {"ko", nullptr}},
    {950, {"zh-tw", nullptr}}, {932, {"ja", nullptr}}, {936, {"zh-cn", nullptr}}, {1253, {"el", nullptr}},
    {1254, {"tr", nullptr}}, {1258, {"vi", nullptr}}, {1255, {"he", nullptr}},   {1256, {"ar", nullptr}},
    {1257, {"lt", nullptr}}, {1251, {"ru", nullptr}}, {874, {"th", nullptr}},
};

const TCodePageLanguages& LanguagesOf(UINT codePage)
{
    for (const TCodePageLanguages& entry : kLanguages)
        if (entry.codePage == codePage) return entry;
    return kLanguages[0];
}

// Faces tried for characters that the main face lacks.
constexpr int kMaxFallbacks = 64;
// The glyphs of one face are dropped all at once when they grow past this.
constexpr size_t kMaxGlyphBytes = 4u << 20;

void AppendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// The face's kerning tables, for the core's reader.
std::vector<uint8_t> SfntTable(FT_Face face, FT_ULong tag)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0 || length > TPairKerning::kMaxTableBytes)
        return {};
    std::vector<uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return {};
    return table;
}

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

// The characters of a face as fontconfig counts them, in its pages of 256
// (a bit a character), as the check in the child process tells them.
struct TCoverage {
    std::vector<uint32_t> bases;  // ascending, multiples of 256
    std::vector<std::array<uint32_t, 8>> maps;

    bool Has(uint32_t c) const
    {
        const uint32_t base = c & ~0xFFu;
        const auto at = std::lower_bound(bases.begin(), bases.end(), base);
        if (at == bases.end() || *at != base) return false;
        const auto& map = maps[static_cast<size_t>(at - bases.begin())];
        return (map[(c & 0xFF) >> 5] >> (c & 31)) & 1;
    }
};

struct TFace {
    std::string file;
    int index = 0;
    bool emboldenSynthetic = false;
    bool slantSynthetic = false;
    FcCharSet* charset = nullptr;  // owned reference
    std::optional<TCoverage> coverage;  // in place of a character set, from the child's answer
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

}  // namespace

struct TRasterFont {
    TRasterFont() = default;
    TRasterFont(const TRasterFont&) = delete;
    TRasterFont& operator=(const TRasterFont&) = delete;
    ~TRasterFont()
    {
        for (TFace& face : faces) {
            if (face.ft) FT_Done_Face(face.ft);
            if (face.charset) FcCharSetDestroy(face.charset);
        }
        if (query) FcPatternDestroy(query);
    }

    FcPattern* query = nullptr;  // made when fontconfig is asked (a remembered face has none yet)
    std::vector<TFace> faces;    // [0] the best match; then the fallbacks, once asked for
    bool fallbacksAdded = false;
    // What the font was made for, to ask fontconfig later.
    TFontRequest request;
    UINT codePage = 0;
    std::string key;
    // The main face is the remembered one, not yet confirmed by fontconfig.
    bool fromCache = false;
    int em = 13;
    bool bold = false, italic = false;
    bool underline = false, strikeOut = false;
};

namespace {

// Everything the text service holds, released at exit so that nothing of
// fontconfig, FreeType or iconv is left behind.
struct TTextSystem {
    bool tried = false;
    bool started = false;
    bool fontconfigStarted = false;
    bool freetypeTried = false;
    FT_Library library = nullptr;
    // The remembered faces: used by a program with a display (PrepareTextSystem)
    // until its first frame is shown.
    bool cacheAllowed = false;
    bool cacheUsable = false;  // read, and made under the configuration of now
    bool firstFrameShown = false;
    bool cacheChanged = false;
    TFontCacheContents cache;
    std::map<UINT, iconv_t> converters;  // by code page
    std::vector<std::unique_ptr<TRasterFont>> fonts;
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
    std::unique_ptr<TFontRequest> prepareRequest;
    UINT prepareCodePage = 0;
    bool prepareClosed = false;
    // The font the helper found, and its key (TextFontKey).
    std::unique_ptr<TRasterFont> prepared;
    std::string preparedKey;
    // The check of the remembered faces running in a child process: its
    // answer is read from `checkFd` on a timer of the main thread, without
    // waiting for it; the fonts it was asked about are owned by `fonts`.
    pid_t checkPid = -1;
    int checkFd = -1;
    std::string checkAnswer;
    std::vector<TRasterFont*> checkFonts;
    TTimer* checkTimer = nullptr;
    uint64_t checkStarted = 0;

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
        // A check still running is not waited for. (Its timer may outlive
        // the list of timers at the process's end: it is left alone.)
        if (checkPid > 0) {
            kill(checkPid, SIGKILL);
            while (waitpid(checkPid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (checkFd >= 0) close(checkFd);
        prepared.reset();
        fonts.clear();
        for (auto& entry : converters)
            if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
        if (library) FT_Done_FreeType(library);
        if (fontconfigStarted) FcFini();
    }
};

TTextSystem& System()
{
    static TTextSystem system;
    return system;
}

// FreeType alone, for a remembered face.
bool FreeTypeStarted()
{
    TTextSystem& s = System();
    if (!s.freetypeTried) {
        s.freetypeTried = true;
        if (FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
    }
    return s.library != nullptr;
}

bool Started()
{
    TTextSystem& s = System();
    if (!s.tried) {
        s.tried = true;
        if (FcAvailable() && FcInit() == FcTrue) {
            s.fontconfigStarted = true;
            s.started = FreeTypeStarted();
        }
    }
    return s.started;
}

iconv_t Converter(UINT codePage)
{
    auto& converters = System().converters;
    const auto found = converters.find(codePage);
    if (found != converters.end()) return found->second;
    iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
    converters.emplace(codePage, cd);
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

// A font file read by FreeType through pread, a piece at a time, in place of
// its own whole-file mapping: the tables it keeps are read into its memory,
// each glyph's outline as it is drawn, and no page of the file stays mapped
// into the process.
struct TFontStream {
    FT_StreamRec rec{};
    int fd = -1;
};

unsigned long ReadFontStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    // A count of 0 asks whether the offset can be sought to: 0 for yes.
    if (count == 0) return offset > stream->size ? 1 : 0;
    const int fd = static_cast<int>(stream->descriptor.value);
    unsigned long got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<unsigned long>(n);
    }
    return got;
}

void CloseFontStream(FT_Stream stream)
{
    TFontStream* owner = reinterpret_cast<TFontStream*>(stream);
    close(owner->fd);
    delete owner;
}

bool OpenFace(const std::string& file, int index, FT_Face& ft)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > std::numeric_limits<unsigned long>::max()) {
        close(fd);
        return false;
    }
    TFontStream* stream = new (std::nothrow) TFontStream;
    if (!stream) {
        close(fd);
        return false;
    }
    stream->fd = fd;
    stream->rec.size = static_cast<unsigned long>(st.st_size);
    stream->rec.descriptor.value = fd;
    stream->rec.read = ReadFontStream;
    stream->rec.close = CloseFontStream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream->rec;
    // FreeType closes the stream (CloseFontStream) with the face, or at once when it cannot open one.
    if (FT_Open_Face(System().library, &args, index, &ft) != 0) {
        ft = nullptr;
        return false;
    }
    return true;
}

bool OpenFile(TFace& face)
{
    if (face.ft || face.openFailed) return face.ft != nullptr;
    if (!OpenFace(face.file, face.index, face.ft)) {
        face.ft = nullptr;
        face.openFailed = true;
        return false;
    }
    if (!face.kerning.LoadPositions(SfntTable(face.ft, FT_MAKE_TAG('G', 'P', 'O', 'S'))))
        face.kerning.LoadKernTable(SfntTable(face.ft, FT_MAKE_TAG('k', 'e', 'r', 'n')));
    return true;
}

FT_Face Open(TFace& face, const TRasterFont& font)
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

// The em height the font asks fontconfig for: a negative height is the em
// height; a positive one the whole cell, which is turned into an em height
// once the face is known (CellToEm).
int RequestedEm(const TFontRequest& fontRequest)
{
    return std::clamp(fontRequest.height < 0 ? -fontRequest.height : fontRequest.height > 0 ? fontRequest.height : 12, 1, 1000);
}

// What fontconfig is asked for the font.
FcPattern* MakeQuery(const TFontRequest& fontRequest, UINT codePage)
{
    FcPattern* query = FcPatternCreate();
    if (!query) return nullptr;
    if (!fontRequest.faceName.empty())
        FcPatternAddString(query, FC_FAMILY, reinterpret_cast<const FcChar8*>(fontRequest.faceName.c_str()));
    FcPatternAddInteger(query, FC_WEIGHT, FcWeightFromOpenType(fontRequest.weight > 0 ? fontRequest.weight : 400));
    FcPatternAddInteger(query, FC_SLANT, fontRequest.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(query, FC_PIXEL_SIZE, RequestedEm(fontRequest));
    FcPatternAddBool(query, FC_OUTLINE, FcTrue);
    for (const char* lang : LanguagesOf(codePage).languages)
        if (lang) FcPatternAddString(query, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcConfigSubstitute(nullptr, query, FcMatchPattern);
    FcDefaultSubstitute(query);
    return query;
}

// A positive height is the whole cell: the em height that gives it with the main face.
void CellToEm(TRasterFont& font)
{
    font.em = RequestedEm(font.request);
    if (font.request.height > 0 && !font.faces.empty()) {
        TFace& main = font.faces[0];
        if (OpenFile(main) && SetSize(main, std::clamp(font.request.height, 1, 1000))) {
            const int cell = std::max(1, main.height);
            font.em = std::clamp((font.request.height * font.request.height + cell / 2) / cell, 1, 1000);
        }
    }
}

std::unique_ptr<TRasterFont> EmptyFont(const TFontRequest& fontRequest, UINT codePage)
{
    auto font = std::make_unique<TRasterFont>();
    font->request = fontRequest;
    font->codePage = codePage;
    font->key = TextFontKey(fontRequest, codePage);
    font->em = RequestedEm(fontRequest);
    font->bold = fontRequest.weight >= 600;
    font->italic = fontRequest.italic;
    font->underline = fontRequest.underline;
    font->strikeOut = fontRequest.strikeOut;
    return font;
}

// The font's main face, found by fontconfig. Runs on the helper thread too.
std::unique_ptr<TRasterFont> MakeFont(const TFontRequest& fontRequest, UINT codePage)
{
    if (!Started()) return nullptr;
    auto font = EmptyFont(fontRequest, codePage);
    FcPattern* query = MakeQuery(fontRequest, codePage);
    if (!query) return nullptr;
    font->query = query;
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, query, &result)) {
        font->faces.push_back(FaceOf(match, font->bold, font->italic));
        FcPatternDestroy(match);
    }
    CellToEm(*font);
    return font;
}

// The font with the remembered face, opened without fontconfig; null when
// the face cannot be opened (fontconfig is asked then).
std::unique_ptr<TRasterFont> FontFromCache(const TCachedFace& cached, const TFontRequest& fontRequest, UINT codePage)
{
    if (!FreeTypeStarted()) return nullptr;
    auto font = EmptyFont(fontRequest, codePage);
    TFace face;
    face.file = cached.file;
    face.index = cached.index;
    face.emboldenSynthetic = cached.emboldenSynthetic;
    face.slantSynthetic = cached.slantSynthetic;
    font->faces.push_back(std::move(face));
    if (!OpenFile(font->faces[0])) return nullptr;
    font->fromCache = true;
    CellToEm(*font);
    return font;
}

// The query, made when the font came from the cache; false without fontconfig.
bool EnsureQuery(TRasterFont& font)
{
    if (font.query) return true;
    if (!Started()) return false;
    font.query = MakeQuery(font.request, font.codePage);
    return font.query != nullptr;
}

void AddFallbacks(TRasterFont& font)
{
    if (font.fallbacksAdded) return;
    font.fallbacksAdded = true;
    if (!EnsureQuery(font)) return;
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, font.query, FcTrue, nullptr, &result);
    if (!set) return;
    for (int i = 0; i < set->nfont && i < kMaxFallbacks; ++i) {
        TFace face = FaceOf(set->fonts[i], font.bold, font.italic);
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

// One character of UTF-8 (at most `length` bytes): the bytes it takes, or
// -1 when they start no character. Sequences of up to six bytes are read,
// as fontconfig reads them.
int DecodeUtf8(const uint8_t* s, size_t length, uint32_t& out)
{
    if (length == 0) return 0;
    const uint8_t lead = s[0];
    uint32_t result = 0;
    int extra = 0;
    if (!(lead & 0x80)) {
        result = lead;
    } else if (!(lead & 0x40)) {
        return -1;
    } else {
        // The lead byte's leading ones count the bytes: 110xxxxx two ... 1111110x six.
        extra = std::countl_one(lead) - 1;
        if (extra > 5) return -1;
        result = lead & (0x3Fu >> extra);
    }
    if (static_cast<size_t>(extra) >= length) return -1;
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        result = result << 6 | (s[i] & 0x3Fu);
    }
    out = result;
    return extra + 1;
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
        uint32_t c = 0;
        const int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(utf8.data() + i), utf8.size() - i, c);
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

// Whether the face has a glyph for the character: by fontconfig's character
// set (or the child's copy of it), or for a remembered face not yet
// confirmed, by its own character map.
bool HasChar(const TFace& face, FcChar32 c)
{
    if (face.charset) return FcCharSetHasChar(face.charset, c);
    if (face.coverage) return face.coverage->Has(c);
    return face.ft && FT_Get_Char_Index(face.ft, c) != 0;
}

// The first face that has every character of the text; failing that, the
// one with the most of them (the main face on a tie).
TFace* FaceFor(TRasterFont& font, const std::string& utf8)
{
    if (font.faces.empty()) return nullptr;
    const std::vector<FcChar32> chars = CodePoints(utf8);
    auto covered = [&](const TFace& f) {
        size_t n = 0;
        for (FcChar32 c : chars) n += HasChar(f, c);
        return n;
    };
    if (font.fromCache) Open(font.faces[0], font);
    if (covered(font.faces[0]) == chars.size() && Open(font.faces[0], font)) return &font.faces[0];
    AddFallbacks(font);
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
TTextMask Render(TFace& face, const TRasterFont& font, const std::string& utf8, const std::vector<size_t>& underlineAt)
{
    TTextMask mask;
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

// Makes the first font on the helper thread. A failure (no memory) leaves
// nothing prepared: the main thread makes the font itself when it draws.
void PrepareOnHelper(TTextSystem& system, const TFontRequest& fontRequest, UINT codePage) noexcept
{
    try {
        system.prepared = MakeFont(fontRequest, codePage);
        system.preparedKey = TextFontKey(fontRequest, codePage);
    } catch (...) {
        system.prepared.reset();
        system.preparedKey.clear();
    }
}

}  // namespace

void PrepareFont(const TFontRequest& fontRequest)
{
    TTextSystem& system = System();
    if (system.prepareAsked) return;
    system.prepareAsked = true;
    const UINT codePage = CharSetCodePageNumber(fontRequest.charSet);
    // A remembered face is opened when the font is made: nothing to find ahead.
    if (system.cacheUsable && !system.firstFrameShown &&
        UsableFace(system.cache, TextFontKey(fontRequest, codePage), FontConfigStamp()))
        return;
    if (system.preparing.joinable()) {
        // The helper started with the display finds it once the configuration is read.
        {
            std::lock_guard<std::mutex> guard(system.prepareLock);
            if (!system.prepareClosed) {
                system.prepareRequest = std::make_unique<TFontRequest>(fontRequest);
                system.prepareCodePage = codePage;
            }
        }
        system.prepareWake.notify_all();
        return;
    }
    if (system.tried) return;  // already started on this thread
    try {
        system.preparing = std::thread([&system, fontRequest, codePage] { PrepareOnHelper(system, fontRequest, codePage); });
    } catch (const std::system_error&) {
        // No thread to spare: the first text drawn starts everything, as without this.
    }
}

void PrepareTextSystem()
{
    TTextSystem& system = System();
    if (system.prepareAsked || system.tried || system.preparing.joinable()) return;
    try {
        system.cacheAllowed = true;
        system.cache = ReadFontCache(FontCachePath());
        system.cacheUsable = !system.cache.faces.empty() && system.cache.configStamp == FontConfigStamp();
    } catch (...) {
        system.cacheUsable = false;
    }
    // The faces are remembered: fontconfig waits until the first frame is shown.
    if (system.cacheUsable) return;
    try {
        system.preparing = std::thread([&system] {
            Started();
            try {
                std::unique_lock<std::mutex> lock(system.prepareLock);
                system.prepareWake.wait(lock, [&] { return system.prepareRequest || system.prepareClosed; });
                if (!system.prepareRequest) return;
                const TFontRequest fontRequest = *system.prepareRequest;
                const UINT codePage = system.prepareCodePage;
                lock.unlock();
                PrepareOnHelper(system, fontRequest, codePage);
            } catch (...) {
                // No memory for the font's description: the first text drawn makes it.
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first font made, or the first text drawn, starts everything.
    }
}

namespace {

// Remembers fontconfig's choice for the font, in place of any earlier one.
void Remember(const TRasterFont& font)
{
    TTextSystem& system = System();
    if (!system.cacheAllowed || font.faces.empty() || font.fromCache) return;
    const TFace& main = font.faces[0];
    TCachedFace entry;
    if (!RegularFileStamp(main.file, entry.stamp) || main.file.empty() || main.file[0] != '/') return;
    entry.key = font.key;
    entry.file = main.file;
    entry.index = main.index;
    entry.emboldenSynthetic = main.emboldenSynthetic;
    entry.slantSynthetic = main.slantSynthetic;
    auto& faces = system.cache.faces;
    const std::string& stamp = FontConfigStamp();
    if (system.cache.configStamp != stamp) {
        // Made under another configuration: none of it holds any more.
        faces.clear();
        system.cache.configStamp = stamp;
    }
    for (TCachedFace& known : faces)
        if (known.key == entry.key) {
            if (known.file == entry.file && known.index == entry.index && known.stamp == entry.stamp &&
                known.emboldenSynthetic == entry.emboldenSynthetic && known.slantSynthetic == entry.slantSynthetic)
                return;
            known = std::move(entry);
            system.cacheChanged = true;
            return;
        }
    faces.push_back(std::move(entry));
    system.cacheChanged = true;
}

void SaveCache()
{
    TTextSystem& system = System();
    if (!system.cacheChanged) return;
    system.cacheChanged = false;
    WriteFontCache(FontCachePath(), system.cache);
}

// fontconfig's answer for a font made with a remembered face: the same face
// is kept (with fontconfig's character set from now on); another one
// replaces it. True when the face changed.
bool Adopt(TRasterFont& font, TFace answer)
{
    font.fromCache = false;
    TFace& main = font.faces[0];
    if (answer.file == main.file && answer.index == main.index &&
        answer.emboldenSynthetic == main.emboldenSynthetic && answer.slantSynthetic == main.slantSynthetic) {
        if (!main.charset) main.charset = answer.charset;
        else if (answer.charset) FcCharSetDestroy(answer.charset);
        main.coverage = std::move(answer.coverage);
        return false;
    }
    for (TFace& face : font.faces) {
        if (face.ft) FT_Done_Face(face.ft);
        if (face.charset) FcCharSetDestroy(face.charset);
    }
    font.faces.clear();
    font.fallbacksAdded = false;
    font.faces.push_back(std::move(answer));
    CellToEm(font);
    Remember(font);
    return true;
}

// Asks fontconfig, in this process, about a font made with a remembered face.
bool Confirm(TRasterFont& font)
{
    font.fromCache = false;
    if (!EnsureQuery(font)) return false;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, font.query, &result);
    if (!match) return false;
    TFace answer = FaceOf(match, font.bold, font.italic);
    FcPatternDestroy(match);
    return Adopt(font, std::move(answer));
}

// The texts drawn with a face that changed go, and every window is drawn again.
void RedrawTexts()
{
    DropRenderedTexts();
    for (TFormWindow* w : WindowLayer().windows)
        if (w->form) w->form->Invalidate();
}

// Confirms the fonts in this process (when no child could be started, or its
// answer was not one); a font whose face changed is drawn again.
void ConfirmHere(const std::vector<TRasterFont*>& fonts)
{
    bool changed = false;
    try {
        for (TRasterFont* font : fonts)
            if (font->fromCache) changed = Confirm(*font) || changed;
        SaveCache();
    } catch (const std::bad_alloc&) {
        // No memory to confirm: the remembered faces stay, as drawn.
    }
    if (changed) RedrawTexts();
}

// ---- the check in a child process -------------------------------------------
//
// The program is started again (/proc/self/exe) with the fonts to match in
// kMatchVariable and a pipe for its standard output. Before anything else of
// it runs (MatchFontsIfAsked, a constructor), it reads fontconfig's
// configuration, writes one line for each font and "end", and ends. A line is
// "-" when nothing matched, else the face: "<index> <embolden> <slant>
// <file in hex> <pages>" and each page of the character set as "<base>:<its
// 8 words>", in hexadecimal. A child that fails, or says anything else, is
// answered by fontconfig in this process instead. The program is started
// afresh rather than forked: its other threads (the Wine job, the screen
// readers' watcher) may hold the allocator's locks at the moment of a fork.

constexpr const char* kMatchVariable = "TARNIS_FONT_MATCH";
constexpr const char* kMatchName = "tarnis-font-match";  // the child's argv[0]
// More than any real font's character set takes.
constexpr size_t kMaxAnswerBytes = 8u << 20;
// A check that has not answered by then (fontconfig scanning a large font
// collection again) is ended; the remembered faces stay.
constexpr uint64_t kCheckLimitMs = 30000;
constexpr uint32_t kFirstPollMs = 2;
constexpr uint32_t kLastPollMs = 100;
// A face's name or file in the request and the answer.
constexpr size_t kMaxFieldBytes = 1u << 16;

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(separator, at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// A number of the answer or the request, whole and in range.
bool Number(std::string_view text, int base, int64_t low, int64_t high, int64_t& out)
{
    if (text.empty() || text.size() > 20) return false;
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// What the child is asked: the font's request and code page, for each font.
std::string MatchRequest(const std::vector<TRasterFont*>& fonts)
{
    std::string asked;
    for (const TRasterFont* font : fonts) {
        if (!asked.empty()) asked += ';';
        const TFontRequest& r = font->request;
        asked += std::to_string(r.height) + ' ' + std::to_string(r.weight) + ' ' + (r.italic ? '1' : '0') + ' ' +
                 std::to_string(font->codePage) + " x" + Hex(r.faceName);
    }
    return asked;
}

// The child's side: each font of the request matched, its answer appended.
bool MatchFonts(std::string_view asked, std::string& out)
{
    if (!FcAvailable() || FcInit() != FcTrue) return false;
    for (std::string_view one : Split(asked, ';')) {
        const std::vector<std::string_view> f = Split(one, ' ');
        int64_t height = 0, weight = 0, italic = 0, codePage = 0;
        TFontRequest request;
        if (f.size() != 5 || !Number(f[0], 10, INT32_MIN, INT32_MAX, height) ||
            !Number(f[1], 10, INT32_MIN, INT32_MAX, weight) || !Number(f[2], 10, 0, 1, italic) ||
            !Number(f[3], 10, 0, UINT32_MAX, codePage) || f[4].empty() || f[4][0] != 'x' ||
            !FromHex(f[4].substr(1), request.faceName, kMaxFieldBytes))
            return false;
        request.height = static_cast<int32_t>(height);
        request.weight = static_cast<int32_t>(weight);
        request.italic = italic != 0;
        FcPattern* query = MakeQuery(request, static_cast<UINT>(codePage));
        if (!query) return false;
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, query, &result);
        FcPatternDestroy(query);
        if (!match) {
            out += "-\n";
            continue;
        }
        const TFace face = FaceOf(match, request.weight >= 600, request.italic);
        FcPatternDestroy(match);
        std::string line = std::to_string(face.index) + ' ' + (face.emboldenSynthetic ? '1' : '0') + ' ' +
                           (face.slantSynthetic ? '1' : '0') + " x" + Hex(face.file);
        if (face.charset) {
            FcChar32 map[FC_CHARSET_MAP_SIZE];
            FcChar32 next = 0;
            char page[16 + 9 * FC_CHARSET_MAP_SIZE];
            for (FcChar32 base = FcCharSetFirstPage(face.charset, map, &next); base != FC_CHARSET_DONE;
                 base = FcCharSetNextPage(face.charset, map, &next)) {
                int n = std::snprintf(page, sizeof page, " %x:", static_cast<unsigned>(base));
                for (FcChar32 word : map)
                    n += std::snprintf(page + n, sizeof page - static_cast<size_t>(n), "%08x", static_cast<unsigned>(word));
                line.append(page, static_cast<size_t>(n));
            }
        }
        out += line + '\n';
    }
    out += "end\n";
    return true;
}

// The parent's side: one answer a font asked about (none where nothing
// matched); nullopt when the text is not a whole answer.
std::optional<std::vector<std::optional<TFace>>> ParseAnswer(std::string_view text, size_t fonts)
{
    if (text.size() < 4 || text.substr(text.size() - 4) != "end\n") return std::nullopt;
    std::vector<std::string_view> lines = Split(text.substr(0, text.size() - 4), '\n');
    if (lines.empty() || !lines.back().empty()) return std::nullopt;
    lines.pop_back();
    if (lines.size() != fonts) return std::nullopt;
    std::vector<std::optional<TFace>> answers;
    for (std::string_view line : lines) {
        if (line == "-") {
            answers.emplace_back();
            continue;
        }
        const std::vector<std::string_view> f = Split(line, ' ');
        TFace face;
        int64_t index = 0, embolden = 0, slant = 0;
        if (f.size() < 4 || !Number(f[0], 10, 0, 0xFFFF, index) || !Number(f[1], 10, 0, 1, embolden) ||
            !Number(f[2], 10, 0, 1, slant) || f[3].empty() || f[3][0] != 'x' || !FromHex(f[3].substr(1), face.file, kMaxFieldBytes))
            return std::nullopt;
        face.index = static_cast<int>(index);
        face.emboldenSynthetic = embolden != 0;
        face.slantSynthetic = slant != 0;
        TCoverage coverage;
        for (size_t i = 4; i < f.size(); ++i) {
            const size_t colon = f[i].find(':');
            int64_t base = 0;
            if (colon == std::string_view::npos || f[i].size() != colon + 1 + 8 * 8 ||
                !Number(f[i].substr(0, colon), 16, 0, 0x7FFFFFFF, base) || base % 256 != 0 ||
                (!coverage.bases.empty() && static_cast<uint32_t>(base) <= coverage.bases.back()))
                return std::nullopt;
            std::array<uint32_t, 8> map{};
            for (size_t w = 0; w < 8; ++w) {
                int64_t word = 0;
                if (!Number(f[i].substr(colon + 1 + w * 8, 8), 16, 0, UINT32_MAX, word)) return std::nullopt;
                map[w] = static_cast<uint32_t>(word);
            }
            coverage.bases.push_back(static_cast<uint32_t>(base));
            coverage.maps.push_back(map);
        }
        face.coverage = std::move(coverage);
        answers.emplace_back(std::move(face));
    }
    return answers;
}

void PollCheck();

// Starts the child that checks the fonts; false when none could be started.
bool StartCheck(TTextSystem& system, std::vector<TRasterFont*> fonts)
{
    const std::string variable = std::string(kMatchVariable) + "=" + MatchRequest(fonts);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kMatchVariable, std::strlen(kMatchVariable)) != 0 ||
            (*e)[std::strlen(kMatchVariable)] != '=')
            env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string name = kMatchName;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv, env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0 || fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
        close(fds[0]);
        if (spawned == 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        return false;
    }
    system.checkPid = pid;
    system.checkFd = fds[0];
    system.checkAnswer.clear();
    system.checkFonts = std::move(fonts);
    system.checkStarted = CoreTicks();
    if (!system.checkTimer) {
        system.checkTimer = new TTimer(nullptr);
        system.checkTimer->OnTimer = [](TObject*) { PollCheck(); };
    }
    system.checkTimer->SetInterval(kFirstPollMs);
    system.checkTimer->SetEnabled(true);
    return true;
}

// Ends the check: its answer is taken when the child said all of it and
// ended well; a child that failed is answered here instead.
void EndCheck(bool saidAll, bool timedOut)
{
    TTextSystem& system = System();
    system.checkTimer->SetEnabled(false);
    close(system.checkFd);
    system.checkFd = -1;
    if (!saidAll) kill(system.checkPid, SIGKILL);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(system.checkPid, &status, 0)) < 0 && errno == EINTR) {
    }
    system.checkPid = -1;
    // (A child already reaped by another part of the program is judged by its words alone.)
    const bool endedWell = waited < 0 ? errno == ECHILD : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::vector<TRasterFont*> fonts = std::move(system.checkFonts);
    system.checkFonts.clear();
    const std::string answer = std::move(system.checkAnswer);
    system.checkAnswer.clear();
    if (timedOut) {
        for (TRasterFont* font : fonts) font->fromCache = false;
        return;
    }
    std::optional<std::vector<std::optional<TFace>>> answers;
    try {
        if (saidAll && endedWell) answers = ParseAnswer(answer, fonts.size());
    } catch (const std::bad_alloc&) {
        answers.reset();
    }
    if (!answers) {
        ConfirmHere(fonts);
        return;
    }
    bool changed = false;
    try {
        for (size_t i = 0; i < fonts.size(); ++i) {
            TRasterFont& font = *fonts[i];
            if (!font.fromCache) continue;
            if ((*answers)[i])
                changed = Adopt(font, std::move(*(*answers)[i])) || changed;
            else
                font.fromCache = false;
        }
        SaveCache();
    } catch (const std::bad_alloc&) {
        // No memory to take the answer: the remembered faces stay, as drawn.
    }
    if (changed) RedrawTexts();
}

// The timer's look at the child's answer, without waiting for it.
void PollCheck()
{
    TTextSystem& system = System();
    if (system.checkFd < 0) return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(system.checkFd, buffer, sizeof buffer);
        if (n > 0) {
            if (system.checkAnswer.size() + static_cast<size_t>(n) > kMaxAnswerBytes) return EndCheck(false, false);
            try {
                system.checkAnswer.append(buffer, static_cast<size_t>(n));
            } catch (const std::bad_alloc&) {
                return EndCheck(false, false);
            }
            continue;
        }
        if (n == 0) return EndCheck(true, false);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return EndCheck(false, false);
    }
    if (CoreTicks() - system.checkStarted > kCheckLimitMs) return EndCheck(false, true);
    // Soon at first (the answer takes a few milliseconds), then less often.
    system.checkTimer->SetInterval(std::min(system.checkTimer->Interval() * 2, kLastPollMs));
}

// In a child started by StartCheck: the fonts matched and answered, and the
// process ended, before anything else of the program runs. Anywhere else
// (not started under the child's name, or standard output not a pipe) the
// variable is not ours and is dropped. glibc gives a constructor the
// program's arguments.
__attribute__((constructor)) void MatchFontsIfAsked(int argc, char** argv, char**)
{
    const char* asked = std::getenv(kMatchVariable);
    if (!asked) return;
    struct stat st;
    if (argc != 1 || !argv || !argv[0] || std::strcmp(argv[0], kMatchName) != 0 || fstat(STDOUT_FILENO, &st) != 0 ||
        !S_ISFIFO(st.st_mode)) {
        unsetenv(kMatchVariable);
        return;
    }
    std::string out;
    bool matched = false;
    try {
        matched = MatchFonts(asked, out);
    } catch (...) {
        matched = false;
    }
    if (!matched) _exit(1);
    for (size_t at = 0; at < out.size();) {
        const ssize_t n = write(STDOUT_FILENO, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(1);
        at += static_cast<size_t>(n);
    }
    _exit(0);
}

}  // namespace

TRasterFont* OpenRasterFont(const TFontRequest& fontRequest, UINT codePage)
{
    TTextSystem& system = System();
    system.Settle();
    std::unique_ptr<TRasterFont> font;
    const std::string key = TextFontKey(fontRequest, codePage);
    if (system.prepared && system.preparedKey == key) {
        font = std::move(system.prepared);
    } else if (system.cacheUsable && !system.firstFrameShown) {
        if (const TCachedFace* cached = UsableFace(system.cache, key, FontConfigStamp()))
            font = FontFromCache(*cached, fontRequest, codePage);
    }
    if (!font) font = MakeFont(fontRequest, codePage);
    if (!font) return nullptr;
    Remember(*font);
    // After the first frame a new choice is kept at once.
    if (system.firstFrameShown) SaveCache();
    system.fonts.push_back(std::move(font));
    return system.fonts.back().get();
}

void TextAfterFirstFrame()
{
    TTextSystem& system = System();
    if (system.firstFrameShown || !system.cacheAllowed) return;
    system.firstFrameShown = true;
    // A font still being found on the helper (one not remembered) is its until then.
    system.Settle();
    std::vector<TRasterFont*> remembered;
    try {
        for (auto& font : system.fonts)
            if (font->fromCache) remembered.push_back(font.get());
        // The choices fontconfig made here already are kept now.
        SaveCache();
    } catch (const std::bad_alloc&) {
        return;  // no memory to confirm: the remembered faces stay, as drawn
    }
    if (remembered.empty()) return;
    // Confirmed by a child process, whose answer comes while the window runs;
    // without one, here.
    bool started = false;
    try {
        started = StartCheck(system, remembered);
    } catch (const std::bad_alloc&) {
        started = false;
    }
    if (!started) ConfirmHere(remembered);
}

int32_t RasterLineHeight(TRasterFont& font)
{
    if (font.faces.empty()) return 0;
    return Open(font.faces[0], font) ? font.faces[0].height : 0;
}

TTextMask RasterizeText(TRasterFont& font, const std::string& utf8, const std::vector<size_t>& underlineAt)
{
    TFace* face = FaceFor(font, utf8);
    return face ? Render(*face, font, utf8, underlineAt) : TTextMask{};
}

std::vector<bool> ShownGlyphs(TRasterFont& font, const std::string& utf8, const std::vector<uint32_t>& chars)
{
    // The face the text is drawn with: the first that has all of it, else the one with the most.
    const TFace* face = FaceFor(font, utf8);
    std::vector<bool> shown(chars.size(), false);
    for (size_t i = 0; i < chars.size(); ++i)
        shown[i] = face && HasChar(*face, chars[i]);
    return shown;
}

std::string RasterFaceName(TRasterFont& font, const std::string& utf8)
{
    TFace* face = FaceFor(font, utf8);
    return face ? face->file : "";
}

UINT SystemAnsiCodePage()
{
    // Read every time: it costs three look-ups, and tests change the locale.
    return AnsiCodePageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::string CodePageToUtf8(std::string_view text, UINT codePage)
{
    std::string out;
    iconv_t cd = Converter(codePage);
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

}  // namespace tarnis
