#pragma once
// Framework-private: where a canvas draws. The form owns the framebuffer and
// points its canvas at it for the length of a paint, with the update area as
// the clip; outside a paint the clip is empty and drawing does nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

namespace tarnis {

struct TCanvasTarget {
    uint32_t* pixels = nullptr;  // 0x00RRGGBB, rows top-down
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // pixels per row
    // Drawing is limited to the union of these rectangles (already inside the
    // framebuffer); overlapping rectangles are allowed.
    std::vector<TRect> clip;
    // Device pixels per skin pixel: what the form draws is placed in skin
    // pixels (its own size), the pixels and the clip are device pixels.
    double scale = 1.0;
};

// ---- skin pixels and device pixels -------------------------------------------
// A device pixel shows the skin pixel its centre falls in, so a skin edge e
// lies at device edge ceil(e * scale - 0.5), and pictures placed side by side
// stay side by side at every scale. At scale 1 every mapping is the identity.

inline int32_t DeviceEdge(int64_t skin, double scale)
{
    if (scale == 1.0) return static_cast<int32_t>(std::clamp<int64_t>(skin, INT32_MIN, INT32_MAX));
    const double d = std::ceil(static_cast<double>(skin) * scale - 0.5);
    return static_cast<int32_t>(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
}

// The device pixels that show the skin pixels of `r`.
inline TRect DeviceRect(const TRect& r, double scale)
{
    if (scale == 1.0) return r;
    return {DeviceEdge(r.Left, scale), DeviceEdge(r.Top, scale), DeviceEdge(r.Right, scale),
            DeviceEdge(r.Bottom, scale)};
}

// The device pixels that may show anything of the skin pixels of `r`
// (rounded outward): what an update area of `r` covers.
inline TRect DeviceRectOutward(const TRect& r, double scale)
{
    if (scale == 1.0) return r;
    auto c = [](double v) { return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
    return {c(std::floor(r.Left * scale)), c(std::floor(r.Top * scale)), c(std::ceil(r.Right * scale)),
            c(std::ceil(r.Bottom * scale))};
}

// The skin pixel a device pixel shows (the inverse of DeviceEdge).
inline int32_t SkinCoordinate(int32_t device, double scale)
{
    if (scale == 1.0) return device;
    const double s = std::floor((static_cast<double>(device) + 0.5) / scale);
    return static_cast<int32_t>(std::clamp(s, double(INT32_MIN), double(INT32_MAX)));
}

// A colour (0x00BBGGRR) as a framebuffer pixel (0x00RRGGBB).
constexpr uint32_t ColorToPixel(TColor color)
{
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// True when the rectangle holds no pixel.
constexpr bool RectEmpty(const TRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }

// The pixels both rectangles hold; an empty rectangle when there are none.
inline TRect RectIntersection(const TRect& a, const TRect& b)
{
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    return RectEmpty(r) ? TRect{} : r;
}

// True when `inner` lies wholly within `outer`.
constexpr bool RectContains(const TRect& outer, const TRect& inner)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

// Cuts every rectangle of the list to `bounds`, dropping those left empty.
inline void ClipRects(std::vector<TRect>& rects, const TRect& bounds)
{
    std::vector<TRect> kept;
    kept.reserve(rects.size());
    for (const TRect& r : rects) {
        const TRect inside = RectIntersection(r, bounds);
        if (!RectEmpty(inside)) kept.push_back(inside);
    }
    rects.swap(kept);
}

// Adds `rect`, cut to `bounds`, to an update area kept as exact rectangles:
// nothing when a rectangle of the area already holds it; the rectangles it
// holds give way to it. Returns the part added (empty when nothing was).
inline TRect AddToUpdateArea(std::vector<TRect>& area, const TRect& rect, const TRect& bounds)
{
    const TRect r = RectIntersection(rect, bounds);
    if (RectEmpty(r)) return TRect{};
    for (const TRect& known : area)
        if (RectContains(known, r)) return TRect{};
    area.erase(std::remove_if(area.begin(), area.end(), [&](const TRect& known) { return RectContains(r, known); }),
               area.end());
    area.push_back(r);
    return r;
}

}  // namespace tarnis
