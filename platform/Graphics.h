#pragma once
// Bitmaps, fonts and the canvas, in the shape of the system's graphics calls.
//
// The canvas draws into the form's own framebuffer (0x00RRGGBB pixels),
// clipped to the area being painted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "platform/formats/BmpDecoder.h"

namespace tarnis {

// ---- bitmaps --------------------------------------------------------------

// Owned by whoever holds it; DeleteObject releases it. Handles loaded from the
// same unchanged file share one decoded image, which nobody changes.
using HBITMAP = TBitmapImage*;

#ifndef IMAGE_BITMAP  // <windows.h> defines these as macros, with the same values
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
#endif

// Loads a bitmap file at its own size (only IMAGE_BITMAP with LR_LOADFROMFILE).
// nullptr when the file is missing, no regular file, not a bitmap this system
// can read, or beyond the limits and the load budget of platform/Limits.h.
HBITMAP LoadImageA(void* instance, const std::string& name, UINT type, int cx, int cy, UINT flags);
void DeleteObject(HBITMAP bitmap);

struct TFoundFile;  // platform/Files.h

class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Takes ownership of the image (the previous one is freed, and with it
    // any twice-as-large picture).
    void SetHandle(HBITMAP image);
    HBITMAP Handle() const { return image_; }
    // Width and Height are those of the bitmap's own picture, in skin pixels,
    // whatever is drawn at a scale.
    int32_t Width() const;
    int32_t Height() const;

    // Loads a bitmap file (LoadImageA). Its twice-as-large picture beside it
    // (DoubleSizeName, exactly twice the size on both sides) is read the
    // first time the bitmap is drawn at a scale of 1.5 or more, and drawn in
    // its place from then on; below 1.5 it is never read. False, with no
    // picture, when the file can't be loaded.
    bool LoadFromFile(const std::string& path);
    // The same for a file found and opened at `path` already (TFileFinder):
    // it is read from there, not looked up again; `path` names it for the
    // twice-as-large picture beside it.
    bool LoadFromFile(const std::string& path, const TFoundFile& file);
    // Takes the other bitmap's picture, its file and its transparency. The
    // decoded picture is shared, not copied, and so is the twice-as-large
    // one: it is looked for once for all the bitmaps that share it.
    void Assign(const TBitmap& source);
    // The twice-as-large picture, read now if it was not looked for yet;
    // null when there is none (or the bitmap was not loaded from a file).
    HBITMAP DoubleSize() const;
    // True once the twice-as-large picture was looked for.
    bool DoubleSizeLooked() const { return double_ && double_->looked; }

    // With Transparent set, pixels of exactly TransparentColor are left out when drawn.
    TColor TransparentColor = clNone;
    bool Transparent = false;

private:
    // After a load: true with the file noted when there is a picture.
    bool Loaded(const std::string& path);

    // The twice-as-large picture of a file, looked for at most once.
    struct TDoubleSize {
        HBITMAP image = nullptr;
        bool looked = false;
        TDoubleSize() = default;
        TDoubleSize(const TDoubleSize&) = delete;
        TDoubleSize& operator=(const TDoubleSize&) = delete;
        ~TDoubleSize();
    };

    HBITMAP image_ = nullptr;
    std::string file_;  // where image_ came from (LoadFromFile)
    // Shared by the bitmaps that share image_ by Assign; none without a file.
    std::shared_ptr<TDoubleSize> double_;
};

// ---- fonts ----------------------------------------------------------------

#ifndef ANSI_CHARSET  // <windows.h> defines these as macros, with the same values
constexpr UINT ANSI_CHARSET = 0;
constexpr UINT DEFAULT_CHARSET = 1;
constexpr UINT SHIFTJIS_CHARSET = 128;
constexpr UINT HANGUL_CHARSET = 129;
constexpr UINT CHINESEBIG5_CHARSET = 136;
constexpr UINT EASTEUROPE_CHARSET = 238;
constexpr int FW_BOLD = 700;
#endif

// What a font was asked for; the face is matched by the system.
struct TFontRequest {
    int32_t height = 0;  // negative: character height in pixels
    int32_t width = 0;
    int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    UINT charSet = ANSI_CHARSET;
    std::string faceName;
};
using HFONT = std::shared_ptr<const TFontRequest>;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outputPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName);

class TFont : public TObject {
public:
    TFont();
    void SetHandle(HFONT font) { handle_ = std::move(font); }
    const HFONT& Handle() const { return handle_; }
    // Takes the other font's handle and colour (the fonts stay independent objects).
    void Assign(const TFont& other);

    TColor Color = clBlack;

private:
    HFONT handle_;
};

// ---- canvas ---------------------------------------------------------------

class TCanvas;
using HDC = TCanvas*;

#ifndef TRANSPARENT  // <windows.h> defines these as macros, with the same values
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
#endif

#ifndef DT_LEFT  // <windows.h> defines these as macros, with the same values
constexpr UINT DT_LEFT = 0x00;
constexpr UINT DT_TOP = 0x00;
constexpr UINT DT_CENTER = 0x01;
constexpr UINT DT_RIGHT = 0x02;
constexpr UINT DT_VCENTER = 0x04;
constexpr UINT DT_BOTTOM = 0x08;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
#endif

struct TCanvasTarget;  // the framebuffer and clip the canvas draws into (framework-private)

class TCanvas : public TObject {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Draws the bitmap at its own size with its top-left corner at x, y
    // (skin pixels; at a scale other than 1 the canvas enlarges or reduces
    // it: pixel for pixel at whole factors, filtered at the others, and from
    // a scale of 1.5 on from its twice-as-large picture when it has one).
    void Draw(int32_t x, int32_t y, const TBitmap* graphic);
    // The canvas font (a copy: changing the source later changes nothing here).
    TFont* Font() { return &font_; }
    HDC Handle() { return this; }

    // Framework use: where drawing goes.
    TCanvasTarget* Target() const { return target_.get(); }

    int BkMode = OPAQUE;
    TColor BkColor = clWhite;  // filled behind text in OPAQUE mode

private:
    TFont font_;
    std::unique_ptr<TCanvasTarget> target_;
};

int SetBkMode(HDC dc, int mode);
// Draws `text` (the first `count` bytes, or up to its end when count is -1)
// in `rect` as `format` says, in the canvas font and its colour, clipped to
// `rect` (unless DT_NOCLIP). One line, left, centred or right, top,
// vertically centred or bottom. Without DT_NOPREFIX, "&" underlines the
// character after it and "&&" shows one "&". In OPAQUE mode the text's cell
// is filled with the canvas's BkColor first. Returns the text's height.
// With DT_CALCRECT nothing is drawn: `rect` keeps its left and top and gets
// the text's width and height.
int DrawTextA(HDC dc, const char* text, int count, TRect* rect, UINT format);
// The text DrawTextA shows for `text` without DT_NOPREFIX: its "&" marks
// taken out ("&&" shows one "&").
std::string TextAsShown(const std::string& text);

// A text in the code page of a character set, as UTF-8; bytes that do not
// convert become U+FFFD. And that code page's name ("CP1250").
std::string CharSetTextToUtf8(const std::string& text, UINT charSet);
std::string CharSetCodePage(UINT charSet);

// The characters of `text` (bytes in the code page of the font's character
// set, read as DrawTextA reads them: with `prefix`, "&" marks are dropped)
// that the face the text is drawn with has no glyph for: Unicode code points,
// each once, in text order. A byte that is no character of the code page
// counts as U+FFFD.
std::vector<uint32_t> MissingGlyphs(const HFONT& font, const std::string& text, bool prefix = true);

}  // namespace tarnis
