// Bitmaps, fonts and the software canvas that draws into a form's framebuffer.
#include "platform/Graphics.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/CanvasTarget.h"
#include "platform/Files.h"
#include "platform/Limits.h"
#include "platform/TextRaster.h"

namespace tarnis {

// ---- bitmaps --------------------------------------------------------------

namespace {

// Decoded bitmaps are shared by every handle loaded from the same file (the
// same file as the system names it, unchanged since): a skin whose buttons
// all use the same three pictures decodes each picture once. A shared image
// is freed, and its bytes given back to the load budget, with its last handle.
struct TSharedImage {
    TFileIdentity file;
    uint32_t handles = 0;
    uint64_t bytes = 0;
};

struct TImageCache {
    std::mutex lock;
    std::unordered_map<const TBitmapImage*, TSharedImage> images;
};

TImageCache& ImageCache()
{
    static TImageCache* cache = new TImageCache;  // handles may outlive static destruction
    return *cache;
}

// Decodes the open file into a new shared image, within the load budget.
HBITMAP DecodeFile(int fd, uint64_t size, const TFileIdentity& file)
{
    std::unique_ptr<TBitmapImage> image;
    try {
        std::string contents;
        if (!ReadOpenFile(fd, size, contents)) return nullptr;
        image = std::make_unique<TBitmapImage>();
        if (!DecodeBmp(reinterpret_cast<const uint8_t*>(contents.data()), contents.size(), *image)) return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;  // no memory for it: a file that can't be read
    }
    const uint64_t bytes = image->pixels.size() * sizeof(uint32_t);
    if (!ReserveLoadBytes(bytes)) return nullptr;
    TImageCache& cache = ImageCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    try {
        cache.images.emplace(image.get(), TSharedImage{file, 1, bytes});
    } catch (const std::bad_alloc&) {
        ReleaseLoadBytes(bytes);
        return nullptr;
    }
    return image.release();
}

// A handle of the image already decoded from this file, if any.
HBITMAP FindShared(const TFileIdentity& file)
{
    TImageCache& cache = ImageCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    for (auto& [image, shared] : cache.images) {
        if (shared.file == file) {
            ++shared.handles;
            return const_cast<HBITMAP>(image);
        }
    }
    return nullptr;
}

}  // namespace

HBITMAP LoadImageA(void*, const std::string& name, UINT type, int cx, int cy, UINT flags)
{
    if (type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE)) return nullptr;
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(name), kMaxMediaFileSize, size);
    if (fd < 0) return nullptr;
    TFileIdentity file;
    HBITMAP image = nullptr;
    if (GetFileIdentity(fd, file)) {
        file.size = size;
        image = FindShared(file);
        if (!image) image = DecodeFile(fd, size, file);
    }
    CloseRegularFile(fd);
    if (!image) return nullptr;
    // Bitmaps are shown at their own size; a request to stretch is not served.
    if ((cx != 0 && cx != image->width) || (cy != 0 && cy != image->height)) {
        DeleteObject(image);
        return nullptr;
    }
    return image;
}

void DeleteObject(HBITMAP bitmap)
{
    if (!bitmap) return;
    TImageCache& cache = ImageCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        const auto it = cache.images.find(bitmap);
        if (it != cache.images.end()) {
            if (--it->second.handles > 0) return;
            ReleaseLoadBytes(it->second.bytes);
            cache.images.erase(it);
        }
    }
    delete bitmap;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() { DeleteObject(image_); }

void TBitmap::SetHandle(HBITMAP image)
{
    if (image == image_) return;
    DeleteObject(image_);
    image_ = image;
}

int32_t TBitmap::Width() const { return image_ ? image_->width : 0; }
int32_t TBitmap::Height() const { return image_ ? image_->height : 0; }

// ---- fonts ----------------------------------------------------------------

namespace {

HFONT FontSpec(int height, int width, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
               const char* faceName)
{
    auto fontSpec = std::make_shared<TFontSpec>();
    fontSpec->height = height;
    fontSpec->width = width;
    fontSpec->weight = weight;
    fontSpec->italic = italic != 0;
    fontSpec->underline = underline != 0;
    fontSpec->strikeOut = strikeOut != 0;
    fontSpec->charSet = charSet;
    fontSpec->faceName = faceName ? faceName : "";
    return fontSpec;
}

}  // namespace

HFONT CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut,
                  DWORD charSet, DWORD, DWORD, DWORD, DWORD, const char* faceName)
{
    HFONT fontSpec = FontSpec(height, width, weight, italic, underline, strikeOut, charSet, faceName);
    // A font made is a text soon drawn: its face is looked for meanwhile.
    PrepareFont(*fontSpec);
    return fontSpec;
}

namespace {

// The font a new TFont starts with, as the form designer's default.
const HFONT& DefaultFont()
{
    // Every form has this one, drawn with or not: nothing is prepared for it.
    static const HFONT font = FontSpec(-11, 0, 400, 0, 0, 0, DEFAULT_CHARSET, "Tahoma");
    return font;
}

}  // namespace

TFont::TFont() : handle_(DefaultFont()) {}

void TFont::Assign(const TFont& other)
{
    handle_ = other.handle_;
    Color = other.Color;
}

// ---- canvas ---------------------------------------------------------------

namespace {

struct TSpan {
    int32_t left, top, right, bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

TSpan Intersect(const TSpan& a, const TSpan& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// A rectangle clamped to 32 bits from 64-bit edges, so that x + width never wraps.
TSpan Span(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {c(left), c(top), c(right), c(bottom)};
}

// Appends the parts of `a` not covered by `b`.
void Subtract(const TSpan& a, const TSpan& b, std::vector<TSpan>& out)
{
    const TSpan i = Intersect(a, b);
    if (i.Empty()) {
        out.push_back(a);
        return;
    }
    if (a.top < i.top) out.push_back({a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back({a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back({a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back({i.right, i.top, a.right, i.bottom});
}

// The clip as rectangles that don't overlap, inside the framebuffer, so that
// blending never touches a pixel twice. Kept for as long as the clip stays.
const std::vector<TSpan>& DisjointClip(const TCanvasTarget& target)
{
    static std::vector<TRect> lastClip;
    static TSpan lastBounds{0, 0, 0, 0};
    static std::vector<TSpan> disjoint;
    const TSpan bounds{0, 0, target.width, target.height};
    if (target.clip == lastClip && std::memcmp(&bounds, &lastBounds, sizeof bounds) == 0) return disjoint;
    lastClip = target.clip;
    lastBounds = bounds;
    disjoint.clear();
    std::vector<TSpan> pieces, rest;
    for (const TRect& r : target.clip) {
        pieces.assign(1, Intersect({r.Left, r.Top, r.Right, r.Bottom}, bounds));
        if (pieces[0].Empty()) continue;
        for (const TSpan& done : disjoint) {
            rest.clear();
            for (const TSpan& p : pieces) Subtract(p, done, rest);
            pieces.swap(rest);
            if (pieces.empty()) break;
        }
        disjoint.insert(disjoint.end(), pieces.begin(), pieces.end());
    }
    return disjoint;
}

bool Drawable(const TCanvasTarget* t)
{
    return t && t->pixels && t->width > 0 && t->height > 0 && t->pitch >= t->width && !t->clip.empty();
}

// 0x00BBGGRR to the framebuffer's 0x00RRGGBB.
uint32_t ToPixel(TColor c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

void Fill(const TCanvasTarget& t, const TSpan& area, uint32_t pixel)
{
    for (const TSpan& clip : DisjointClip(t)) {
        const TSpan s = Intersect(area, clip);
        if (s.Empty()) continue;
        for (int32_t y = s.top; y < s.bottom; ++y)
            std::fill_n(t.pixels + static_cast<size_t>(y) * t.pitch + s.left, s.right - s.left, pixel);
    }
}

// Blends the mask, placed with its top-left corner at x, y, in `pixel`.
void Blend(const TCanvasTarget& t, const TTextMask& mask, int32_t x, int32_t y, const TSpan& limit, uint32_t pixel)
{
    const TSpan area = Intersect(Span(x, y, int64_t{x} + mask.width, int64_t{y} + mask.height), limit);
    if (area.Empty()) return;
    const uint32_t cr = (pixel >> 16) & 0xFF, cg = (pixel >> 8) & 0xFF, cb = pixel & 0xFF;
    for (const TSpan& clip : DisjointClip(t)) {
        const TSpan s = Intersect(area, clip);
        if (s.Empty()) continue;
        for (int32_t row = s.top; row < s.bottom; ++row) {
            const uint8_t* a = mask.alpha.data() + static_cast<size_t>(row - y) * mask.width + (s.left - x);
            uint32_t* d = t.pixels + static_cast<size_t>(row) * t.pitch + s.left;
            for (int32_t i = 0; i < s.right - s.left; ++i) {
                const uint32_t k = a[i];
                if (k == 0) continue;
                if (k == 255) {
                    d[i] = pixel;
                    continue;
                }
                const uint32_t v = d[i], n = 255 - k;
                const uint32_t r = (cr * k + ((v >> 16) & 0xFF) * n + 127) / 255;
                const uint32_t g = (cg * k + ((v >> 8) & 0xFF) * n + 127) / 255;
                const uint32_t b = (cb * k + (v & 0xFF) * n + 127) / 255;
                d[i] = (r << 16) | (g << 8) | b;
            }
        }
    }
}

}  // namespace

TCanvas::TCanvas() : target_(std::make_unique<TCanvasTarget>()) {}
TCanvas::~TCanvas() = default;

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap* graphic)
{
    const TCanvasTarget* t = target_.get();
    if (!graphic || !graphic->Handle() || !Drawable(t)) return;
    const TBitmapImage& image = *graphic->Handle();
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return;
    const TSpan area = Span(x, y, int64_t{x} + image.width, int64_t{y} + image.height);
    // Only a plain colour can be transparent; anything else leaves the picture whole.
    const bool keyed = graphic->Transparent && (graphic->TransparentColor & 0xFF000000u) == 0;
    const uint32_t key = ToPixel(graphic->TransparentColor);
    for (const TSpan& clip : DisjointClip(*t)) {
        const TSpan s = Intersect(area, clip);
        if (s.Empty()) continue;
        const size_t count = static_cast<size_t>(s.right - s.left);
        for (int32_t row = s.top; row < s.bottom; ++row) {
            const uint32_t* src =
                image.pixels.data() + static_cast<size_t>(row - y) * image.width + static_cast<size_t>(s.left - x);
            uint32_t* dst = t->pixels + static_cast<size_t>(row) * t->pitch + s.left;
            if (!keyed) {
                std::memcpy(dst, src, count * sizeof(uint32_t));
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                const uint32_t p = src[i];
                dst[i] = (p & 0xFFFFFFu) == key ? dst[i] : p;
            }
        }
    }
}

int SetBkMode(HDC dc, int mode)
{
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = dc->BkMode;
    dc->BkMode = mode;
    return previous;
}

int DrawTextA(HDC dc, const char* text, int count, TRect* rect, UINT format)
{
    if (!dc || !text || !rect || count < -1) return 0;
    const size_t length = count == -1 ? std::strlen(text) : static_cast<size_t>(count);
    const TFont& font = *dc->Font();
    const TFontSpec& fontSpec = font.Handle() ? *font.Handle() : *DefaultFont();
    const TCanvasTarget* t = dc->Target();
    const TSpan box{rect->Left, rect->Top, rect->Right, rect->Bottom};
    // Nothing of the rectangle is painted now: measure nothing, draw nothing.
    if (!Drawable(t) || length == 0 || box.Empty()) return TextLineHeight(fontSpec);
    bool visible = false;
    for (const TSpan& clip : DisjointClip(*t)) visible = visible || !Intersect(box, clip).Empty();
    if (!visible) return TextLineHeight(fontSpec);

    const TTextMask& mask = TextMask(fontSpec, std::string_view(text, length), !(format & DT_NOPREFIX));
    int64_t x = rect->Left, y = rect->Top;
    if (format & DT_CENTER)
        x = (int64_t{rect->Left} + rect->Right - mask.width) / 2;
    else if (format & DT_RIGHT)
        x = int64_t{rect->Right} - mask.width;
    if (format & DT_VCENTER)
        y = (int64_t{rect->Top} + rect->Bottom - mask.height) / 2;
    else if (format & DT_BOTTOM)
        y = int64_t{rect->Bottom} - mask.height;
    const TSpan limit = (format & DT_NOCLIP) ? Span(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX) : box;
    const TSpan cell = Intersect(Span(x, y, x + mask.width, y + mask.height), limit);
    if (dc->BkMode == OPAQUE && !cell.Empty()) Fill(*t, cell, ToPixel(dc->BkColor));
    Blend(*t, mask, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
          static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)), limit, ToPixel(font.Color));
    return mask.height;
}

}  // namespace tarnis
