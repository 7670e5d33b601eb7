#pragma once
// Framework-private: where a canvas draws. The form owns the framebuffer and
// points its canvas at it for the length of a paint, with the update area as
// the clip; outside a paint the clip is empty and drawing does nothing.
#include <algorithm>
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
};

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
