#pragma once
// A small floating-point RGB picture with the few drawing operations the
// demo artwork needs: gradients by function, and shapes given as signed
// distance functions, which gives smooth edges for free.
//
// The artwork is drawn in the design's own pixels (the 1x picture's) and
// the picture holds `scale` pixels for each of them on both sides: the same
// drawing at a scale of 2 gives the @2x picture, every shape computed again
// at its pixels rather than enlarged.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/formats/BmpDecoder.h"

using namespace tarnis;

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, float t);
Rgb Hex(uint32_t rrggbb);
float Clamp01(float v);
float SmoothStep(float edge0, float edge1, float x);

// A shape: signed distance in pixels from the point to the shape's edge,
// negative inside.
using Distance = std::function<float(float x, float y)>;

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

class Picture {
public:
    // `width` x `height` design pixels, each `scale` x `scale` pixels.
    Picture(int width, int height, Rgb fill = {}, int scale = 1);

    // The size in design pixels; coordinates given to the drawing are in them.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The picture's own pixels.
    int PixelWidth() const { return width_ * scale_; }
    int PixelHeight() const { return height_ * scale_; }
    Rgb& At(int x, int y) { return pixels_[static_cast<size_t>(y) * PixelWidth() + x]; }
    Rgb At(int x, int y) const { return pixels_[static_cast<size_t>(y) * PixelWidth() + x]; }
    // The centre of pixel column `x` (or row), in design pixels.
    float Centre(int x) const { return (x + 0.5f) / static_cast<float>(scale_); }

    // Sets every pixel from its centre's coordinates.
    void Paint(const std::function<Rgb(float x, float y)>& colour);
    // Blends `colour(x, y)` over the pixels that `shape` covers, with the
    // coverage of a smooth edge times `alpha`. The edge is one pixel of the
    // picture wide (sharper at a larger scale); a `softness` other than 1 is
    // part of the design (a blurred shadow, a halo), so many design pixels
    // wide at every scale. `area` (design pixels) bounds the work.
    void Fill(const Distance& shape, const std::function<Rgb(float x, float y)>& colour, Box area,
              float alpha = 1.0f, float softness = 1.0f);
    void Fill(const Distance& shape, Rgb colour, Box area, float alpha = 1.0f, float softness = 1.0f);
    // Pixel `x`, `y` of the picture's own.
    void Blend(int x, int y, Rgb colour, float alpha);

    // 0x00RRGGBB pixels, rows top-down, rounded to 8 bits with a little
    // ordered dither so that gradients show no bands.
    TBitmapImage ToImage() const;

private:
    int width_, height_, scale_;
    std::vector<Rgb> pixels_;
};

// Distance functions.
float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom, float radius);
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by);
Distance RoundedBox(float left, float top, float right, float bottom, float radius);
Distance Circle(float cx, float cy, float radius);
