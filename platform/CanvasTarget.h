#pragma once
// Framework-private: where a canvas draws. The form owns the framebuffer and
// points its canvas at it for the length of a paint, with the update area as
// the clip; outside a paint the clip is empty and drawing does nothing.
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

}  // namespace tarnis
