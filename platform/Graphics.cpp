// Bitmaps, fonts and the software canvas that draws into a form's framebuffer.
#include "platform/Graphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/internal/CanvasTarget.h"
#include "platform/Files.h"
#include "platform/Limits.h"
#include "platform/internal/TextRaster.h"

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

// One more handle of the same picture: the shared image itself, or a copy of
// a picture that was not loaded from a file; null when there is no memory.
HBITMAP AnotherHandle(HBITMAP image)
{
    if (!image) return nullptr;
    {
        TImageCache& cache = ImageCache();
        std::lock_guard<std::mutex> guard(cache.lock);
        const auto it = cache.images.find(image);
        if (it != cache.images.end()) {
            ++it->second.handles;
            return image;
        }
    }
    try {
        return new TBitmapImage(*image);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::atomic<uint64_t> bitmapFilesOpened{0};

}  // namespace

namespace PlatformTesting {
uint64_t BitmapFilesOpened() { return bitmapFilesOpened.load(); }
}  // namespace PlatformTesting

namespace {

// The picture of a file open for reading: the image decoded from the same
// file already, or the file decoded now. Null beyond the media limit.
HBITMAP LoadOpenImage(int fd, uint64_t size, const TFileIdentity& identity)
{
    if (size > kMaxMediaFileSize) return nullptr;
    ++bitmapFilesOpened;
    TFileIdentity file = identity;
    file.size = size;
    HBITMAP image = FindShared(file);
    return image ? image : DecodeFile(fd, size, file);
}

}  // namespace

HBITMAP LoadImageA(void*, const std::string& name, UINT type, int cx, int cy, UINT flags)
{
    if (type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE)) return nullptr;
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(name), kMaxMediaFileSize, size);
    if (fd < 0) return nullptr;
    TFileIdentity file;
    HBITMAP image = GetFileIdentity(fd, file) ? LoadOpenImage(fd, size, file) : nullptr;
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

TBitmap::TDoubleSize::~TDoubleSize() { DeleteObject(image); }

TBitmap::TBitmap() = default;
TBitmap::~TBitmap()
{
    double_.reset();
    DeleteObject(image_);
}

void TBitmap::SetHandle(HBITMAP image)
{
    if (image == image_) return;
    double_.reset();
    file_.clear();
    DeleteObject(image_);
    image_ = image;
}

bool TBitmap::LoadFromFile(const std::string& path)
{
    SetHandle(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    return Loaded(path);
}

bool TBitmap::LoadFromFile(const std::string& path, const TFoundFile& file)
{
    SetHandle(file.fd >= 0 && file.identified ? LoadOpenImage(file.fd, file.size, file.identity) : nullptr);
    return Loaded(path);
}

bool TBitmap::Loaded(const std::string& path)
{
    if (!image_) return false;
    file_ = path;
    try {
        double_ = std::make_shared<TDoubleSize>();
    } catch (const std::bad_alloc&) {
        double_.reset();  // drawn without its twice-as-large picture
    }
    return true;
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this) return;
    TransparentColor = source.TransparentColor;
    Transparent = source.Transparent;
    if (source.image_ != image_) SetHandle(AnotherHandle(source.image_));
    if (!image_) return;
    file_ = source.file_;
    double_ = source.double_;
}

HBITMAP TBitmap::DoubleSize() const
{
    if (!double_ || !image_) return nullptr;
    if (double_->looked) return double_->image;
    double_->looked = true;
    // Exactly twice the size, or the bitmap's own picture is drawn instead.
    if (image_->width > INT32_MAX / 2 || image_->height > INT32_MAX / 2) return nullptr;
    double_->image = LoadImageA(nullptr, DoubleSizeName(file_), IMAGE_BITMAP, image_->width * 2,
                                image_->height * 2, LR_LOADFROMFILE);
    return double_->image;
}

int32_t TBitmap::Width() const { return image_ ? image_->width : 0; }
int32_t TBitmap::Height() const { return image_ ? image_->height : 0; }

// ---- fonts ----------------------------------------------------------------

namespace {

HFONT NewFont(int height, int width, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
               const char* faceName)
{
    auto fontRequest = std::make_shared<TFontRequest>();
    fontRequest->height = height;
    fontRequest->width = width;
    fontRequest->weight = weight;
    fontRequest->italic = italic != 0;
    fontRequest->underline = underline != 0;
    fontRequest->strikeOut = strikeOut != 0;
    fontRequest->charSet = charSet;
    fontRequest->faceName = faceName ? faceName : "";
    return fontRequest;
}

}  // namespace

HFONT CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut,
                  DWORD charSet, DWORD, DWORD, DWORD, DWORD, const char* faceName)
{
    HFONT fontRequest = NewFont(height, width, weight, italic, underline, strikeOut, charSet, faceName);
    // A font made is a text soon drawn: its face is looked for meanwhile.
    PrepareFont(*fontRequest);
    return fontRequest;
}

namespace {

// The font a new TFont starts with, as the form designer's default.
const HFONT& DefaultFont()
{
    // Every form has this one, drawn with or not: nothing is prepared for it.
    static const HFONT font = NewFont(-11, 0, 400, 0, 0, 0, DEFAULT_CHARSET, "Tahoma");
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

// A rectangle clamped to 32 bits from 64-bit edges, so that x + width never wraps.
TRect Span(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {c(left), c(top), c(right), c(bottom)};
}

// Appends the parts of `a` not covered by `b`.
void Subtract(const TRect& a, const TRect& b, std::vector<TRect>& out)
{
    const TRect i = RectIntersection(a, b);
    if (RectEmpty(i)) {
        out.push_back(a);
        return;
    }
    if (a.Top < i.Top) out.push_back({a.Left, a.Top, a.Right, i.Top});
    if (i.Bottom < a.Bottom) out.push_back({a.Left, i.Bottom, a.Right, a.Bottom});
    if (a.Left < i.Left) out.push_back({a.Left, i.Top, i.Left, i.Bottom});
    if (i.Right < a.Right) out.push_back({i.Right, i.Top, a.Right, i.Bottom});
}

// The clip as rectangles that don't overlap, inside the framebuffer, so that
// blending never touches a pixel twice. Kept for as long as the clip stays.
const std::vector<TRect>& DisjointClip(const TCanvasTarget& target)
{
    static std::vector<TRect> lastClip;
    static TRect lastBounds{0, 0, 0, 0};
    static std::vector<TRect> disjoint;
    const TRect bounds{0, 0, target.width, target.height};
    if (target.clip == lastClip && bounds == lastBounds) return disjoint;
    lastClip = target.clip;
    lastBounds = bounds;
    disjoint.clear();
    std::vector<TRect> pieces, rest;
    for (const TRect& r : target.clip) {
        pieces.assign(1, RectIntersection(r, bounds));
        if (RectEmpty(pieces[0])) continue;
        for (const TRect& done : disjoint) {
            rest.clear();
            for (const TRect& p : pieces) Subtract(p, done, rest);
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

void Fill(const TCanvasTarget& t, const TRect& area, uint32_t pixel)
{
    for (const TRect& clip : DisjointClip(t)) {
        const TRect s = RectIntersection(area, clip);
        if (RectEmpty(s)) continue;
        for (int32_t y = s.Top; y < s.Bottom; ++y)
            std::fill_n(t.pixels + static_cast<size_t>(y) * t.pitch + s.Left, s.Right - s.Left, pixel);
    }
}

// Blends the mask, placed with its top-left corner at x, y, in `pixel`.
void Blend(const TCanvasTarget& t, const TTextMask& mask, int32_t x, int32_t y, const TRect& limit, uint32_t pixel)
{
    const TRect area = RectIntersection(Span(x, y, int64_t{x} + mask.width, int64_t{y} + mask.height), limit);
    if (RectEmpty(area)) return;
    const uint32_t cr = (pixel >> 16) & 0xFF, cg = (pixel >> 8) & 0xFF, cb = pixel & 0xFF;
    for (const TRect& clip : DisjointClip(t)) {
        const TRect s = RectIntersection(area, clip);
        if (RectEmpty(s)) continue;
        for (int32_t row = s.Top; row < s.Bottom; ++row) {
            const uint8_t* a = mask.alpha.data() + static_cast<size_t>(row - y) * mask.width + (s.Left - x);
            uint32_t* d = t.pixels + static_cast<size_t>(row) * t.pitch + s.Left;
            for (int32_t i = 0; i < s.Right - s.Left; ++i) {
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

// A picture with a size, and all of its pixels there.
bool WholePicture(const TBitmapImage& image)
{
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

// Draws a picture of `graphic` at a scale other than 1: its 1x size at x, y
// (skin pixels) covers the device pixels DeviceRect gives. At a whole number
// of device pixels per picture pixel each device pixel shows the picture
// pixel its centre falls in (pixel for pixel, the transparent colour left
// out as at 1); at any other factor the four nearest picture pixels are
// mixed, a transparent one counting as no colour at all (so no fringe of
// it), and what they leave uncovered shows what lies below.
void DrawScaled(const TCanvasTarget& t, int32_t x, int32_t y, const TBitmap& graphic)
{
    const TBitmapImage& own = *graphic.Handle();
    if (!WholePicture(own)) return;
    const TBitmapImage* image = &own;
    int32_t density = 1;  // picture pixels per skin pixel
    if (t.scale >= 1.5) {
        if (const TBitmapImage* sharp = graphic.DoubleSize(); sharp && WholePicture(*sharp)) {
            image = sharp;
            density = 2;
        }
    }
    const double scale = t.scale;
    const double factor = scale / density;  // device pixels per picture pixel
    const TRect area = DeviceRect(Span(x, y, int64_t{x} + own.width, int64_t{y} + own.height), scale);
    const bool keyed = graphic.Transparent && (graphic.TransparentColor & 0xFF000000u) == 0;
    const uint32_t key = ColorToPixel(graphic.TransparentColor);
    const int32_t w = image->width;
    const int32_t h = image->height;
    const uint32_t* pixels = image->pixels.data();
    const bool whole = factor >= 1.0 && factor == std::floor(factor) && scale == std::floor(scale);
    std::vector<int32_t> col0, col1;
    std::vector<uint32_t> colWeight;  // of the right-hand pixel, in 1/256
    for (const TRect& clip : DisjointClip(t)) {
        const TRect s = RectIntersection(area, clip);
        if (RectEmpty(s)) continue;
        const size_t count = static_cast<size_t>(s.Right - s.Left);
        if (whole) {
            // The picture's origin lies on a device pixel: x * scale.
            const int64_t ox = int64_t{x} * static_cast<int64_t>(scale);
            const int64_t oy = int64_t{y} * static_cast<int64_t>(scale);
            const auto f = static_cast<int64_t>(factor);
            for (int32_t row = s.Top; row < s.Bottom; ++row) {
                const int64_t sy = std::clamp<int64_t>((row - oy) / f, 0, h - 1);
                const uint32_t* src = pixels + static_cast<size_t>(sy) * static_cast<size_t>(w);
                uint32_t* dst = t.pixels + static_cast<size_t>(row) * t.pitch + s.Left;
                for (size_t i = 0; i < count; ++i) {
                    const int64_t sx = std::clamp<int64_t>((s.Left + static_cast<int64_t>(i) - ox) / f, 0, w - 1);
                    const uint32_t p = src[sx];
                    if (!keyed || (p & 0xFFFFFFu) != key) dst[i] = p & 0xFFFFFFu;
                }
            }
            continue;
        }
        // Where each column of the span samples the picture.
        col0.resize(count);
        col1.resize(count);
        colWeight.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const double u = ((s.Left + static_cast<double>(i) + 0.5) / scale - x) * density - 0.5;
            const double u0 = std::floor(u);
            col0[i] = static_cast<int32_t>(std::clamp<double>(u0, 0, w - 1));
            col1[i] = static_cast<int32_t>(std::clamp<double>(u0 + 1, 0, w - 1));
            colWeight[i] = static_cast<uint32_t>(std::lround((u - u0) * 256));
        }
        for (int32_t row = s.Top; row < s.Bottom; ++row) {
            const double v = ((row + 0.5) / scale - y) * density - 0.5;
            const double v0 = std::floor(v);
            const auto r0 = static_cast<size_t>(std::clamp<double>(v0, 0, h - 1));
            const auto r1 = static_cast<size_t>(std::clamp<double>(v0 + 1, 0, h - 1));
            const auto wy = static_cast<uint32_t>(std::lround((v - v0) * 256));
            const uint32_t* top = pixels + r0 * static_cast<size_t>(w);
            const uint32_t* bottom = pixels + r1 * static_cast<size_t>(w);
            uint32_t* dst = t.pixels + static_cast<size_t>(row) * t.pitch + s.Left;
            for (size_t i = 0; i < count; ++i) {
                const uint32_t wx = colWeight[i];
                const uint32_t p[4] = {top[col0[i]], top[col1[i]], bottom[col0[i]], bottom[col1[i]]};
                const uint32_t k[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
                uint32_t cover = 0, r = 0, g = 0, b = 0;  // in 1/65536
                for (int n = 0; n < 4; ++n) {
                    if (k[n] == 0 || (keyed && (p[n] & 0xFFFFFFu) == key)) continue;
                    cover += k[n];
                    r += ((p[n] >> 16) & 0xFF) * k[n];
                    g += ((p[n] >> 8) & 0xFF) * k[n];
                    b += (p[n] & 0xFF) * k[n];
                }
                if (cover == 0) continue;
                const uint32_t below = dst[i], rest = 65536 - cover;
                r = (r + ((below >> 16) & 0xFF) * rest + 32768) >> 16;
                g = (g + ((below >> 8) & 0xFF) * rest + 32768) >> 16;
                b = (b + (below & 0xFF) * rest + 32768) >> 16;
                dst[i] = (r << 16) | (g << 8) | b;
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
    if (t->scale != 1.0) {
        DrawScaled(*t, x, y, *graphic);
        return;
    }
    const TBitmapImage& image = *graphic->Handle();
    if (!WholePicture(image)) return;
    const TRect area = Span(x, y, int64_t{x} + image.width, int64_t{y} + image.height);
    // Only a plain colour can be transparent; anything else leaves the picture whole.
    const bool keyed = graphic->Transparent && (graphic->TransparentColor & 0xFF000000u) == 0;
    const uint32_t key = ColorToPixel(graphic->TransparentColor);
    for (const TRect& clip : DisjointClip(*t)) {
        const TRect s = RectIntersection(area, clip);
        if (RectEmpty(s)) continue;
        const size_t count = static_cast<size_t>(s.Right - s.Left);
        for (int32_t row = s.Top; row < s.Bottom; ++row) {
            const uint32_t* src =
                image.pixels.data() + static_cast<size_t>(row - y) * image.width + static_cast<size_t>(s.Left - x);
            uint32_t* dst = t->pixels + static_cast<size_t>(row) * t->pitch + s.Left;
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
    const TFontRequest& fontRequest = font.Handle() ? *font.Handle() : *DefaultFont();
    if (format & DT_CALCRECT) {
        // Measured as it would be drawn, on no pixels at all.
        if (length == 0) {
            rect->Right = rect->Left;
            rect->Bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{rect->Top} + TextLineHeight(fontRequest), INT32_MAX));
            return rect->Bottom - rect->Top;
        }
        const TTextMask& mask = TextMask(fontRequest, std::string_view(text, length), !(format & DT_NOPREFIX));
        rect->Right = static_cast<int32_t>(std::min<int64_t>(int64_t{rect->Left} + mask.width, INT32_MAX));
        rect->Bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{rect->Top} + mask.height, INT32_MAX));
        return mask.height;
    }
    const TCanvasTarget* t = dc->Target();
    const TRect skinBox{rect->Left, rect->Top, rect->Right, rect->Bottom};
    // Nothing of the rectangle is painted now: measure nothing, draw nothing.
    if (!Drawable(t) || length == 0 || RectEmpty(skinBox)) return TextLineHeight(fontRequest);
    // At a scale the text is laid out in device pixels, in the font at its
    // scaled size.
    const double scale = t->scale;
    const TRect box = DeviceRect(skinBox, scale);
    bool visible = false;
    for (const TRect& clip : DisjointClip(*t)) visible = visible || !RectEmpty(RectIntersection(box, clip));
    if (!visible) return TextLineHeight(fontRequest);

    const TFontRequest scaledRequest = scale == 1.0 ? TFontRequest{} : ScaledFont(fontRequest, scale);
    const TTextMask& mask = TextMask(scale == 1.0 ? fontRequest : scaledRequest, std::string_view(text, length),
                                     !(format & DT_NOPREFIX));
    int64_t x = box.Left, y = box.Top;
    if (format & DT_CENTER)
        x = (int64_t{box.Left} + box.Right - mask.width) / 2;
    else if (format & DT_RIGHT)
        x = int64_t{box.Right} - mask.width;
    if (format & DT_VCENTER)
        y = (int64_t{box.Top} + box.Bottom - mask.height) / 2;
    else if (format & DT_BOTTOM)
        y = int64_t{box.Bottom} - mask.height;
    const TRect limit = (format & DT_NOCLIP) ? Span(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX) : box;
    const TRect cell = RectIntersection(Span(x, y, x + mask.width, y + mask.height), limit);
    if (dc->BkMode == OPAQUE && !RectEmpty(cell)) Fill(*t, cell, ColorToPixel(dc->BkColor));
    Blend(*t, mask, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
          static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)), limit, ColorToPixel(font.Color));
    return scale == 1.0 ? mask.height : static_cast<int>(std::lround(mask.height / scale));
}

}  // namespace tarnis
