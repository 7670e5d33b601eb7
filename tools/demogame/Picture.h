#pragma once
// A small floating-point RGB picture with the few drawing operations the
// demo artwork needs: gradients by function, and shapes given as signed
// distance functions, which gives smooth edges for free.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/BmpDecoder.h"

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
    Picture(int width, int height, Rgb fill = {});

    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb& At(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    Rgb At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // Sets every pixel from its centre's coordinates.
    void Paint(const std::function<Rgb(float x, float y)>& colour);
    // Blends `colour(x, y)` over the pixels that `shape` covers, with the
    // coverage of a one-pixel smooth edge (or a wider one with `softness`)
    // times `alpha`. `area` bounds the work.
    void Fill(const Distance& shape, const std::function<Rgb(float x, float y)>& colour, Box area,
              float alpha = 1.0f, float softness = 1.0f);
    void Fill(const Distance& shape, Rgb colour, Box area, float alpha = 1.0f, float softness = 1.0f);
    void Blend(int x, int y, Rgb colour, float alpha);

    // 0x00RRGGBB pixels, rows top-down, rounded to 8 bits with a little
    // ordered dither so that gradients show no bands.
    TBitmapImage ToImage() const;

private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

// Distance functions.
float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom, float radius);
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by);
Distance RoundedBox(float left, float top, float right, float bottom, float radius);
Distance Circle(float cx, float cy, float radius);
