#pragma once
// A stroke font of our own for the demo artwork: each capital is a few
// polylines in a box one unit high, drawn as round-capped strokes.
#include <string>
#include <vector>

#include "tools/demogame/Picture.h"

struct Segment {
    float ax, ay, bx, by;
};

// A line of text laid out in pixels.
struct StrokeText {
    std::vector<Segment> segments;
    float halfWidth = 0;  // half the stroke width
    Box bounds{};         // pixels the strokes may touch (without any outline)

    // Distance to the strokes' edge, negative inside.
    float operator()(float x, float y) const;
};

// Width of `text` at cap height `height` with `tracking` extra pixels
// between letters. Letters without a glyph take the width of a blank.
float MeasureStrokeText(const std::string& text, float height, float tracking);

// `text` with the top-left corner of its first capital at x, y.
StrokeText LayoutStrokeText(const std::string& text, float x, float y, float height, float strokeWidth,
                            float tracking);

// The same, centred horizontally on `centreX`.
StrokeText LayoutCentred(const std::string& text, float centreX, float y, float height, float strokeWidth,
                         float tracking);
