/*
 * Renders colour functions and signed distance shapes into floating-point pixels, then rounds them
 * to an 8-bit image. Callers draw in design pixels and Centre maps each stored pixel to them, so
 * the same drawing works at either scale. Paint overwrites the whole picture, while Fill blends
 * over what is there, so the order of calls decides what ends up on top.
 */
#include "tools/demogame/Picture.h"

#include <algorithm>
#include <cmath>

Rgb Mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Hex(uint32_t v)
{
    return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f};
}

float Clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

float SmoothStep(float edge0, float edge1, float x)
{
    // The edges must differ, as their gap is the divisor. Halfway between them t is 0.5 and the
    // result 0.25 * 2 = 0.5.
    const float t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

Picture::Picture(int width, int height, Rgb fill, int scale)
    : width_(width),
      height_(height),
      scale_(scale),
      pixels_(static_cast<size_t>(width) * scale * static_cast<size_t>(height) * scale, fill)
{
}

void Picture::Paint(const std::function<Rgb(float, float)>& colour)
{
    for (int y = 0; y < PixelHeight(); ++y)
        for (int x = 0; x < PixelWidth(); ++x) At(x, y) = colour(Centre(x), Centre(y));
}

void Picture::Blend(int x, int y, Rgb colour, float alpha)
{
    if (x < 0 || y < 0 || x >= PixelWidth() || y >= PixelHeight() || alpha <= 0) return;
    Rgb& p = At(x, y);
    p = Mix(p, colour, Clamp01(alpha));
}

void Picture::Fill(const Distance& shape, const std::function<Rgb(float, float)>& colour, Box area,
                   float alpha, float softness)
{
    // Distances are in design pixels; the edge is measured in the picture's.
    const float scale = static_cast<float>(scale_);
    // A softness of 5 at scale 2 spans 10 stored pixels, still 5 of the design's; a softness of 1
    // stays one stored pixel.
    const float edge = softness == 1.0f ? 1.0f : softness * scale;
    const int left = std::max(area.left * scale_, 0), top = std::max(area.top * scale_, 0);
    const int right = std::min(area.right * scale_, PixelWidth()), bottom = std::min(area.bottom * scale_, PixelHeight());
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const float fx = Centre(x), fy = Centre(y);
            // The outline itself gets half coverage. With an edge of 1, a quarter pixel inside
            // gives 0.75 and half a pixel outside gives 0.
            const float coverage = Clamp01(0.5f - shape(fx, fy) * scale / edge);
            if (coverage > 0) Blend(x, y, colour(fx, fy), coverage * alpha);
        }
    }
}

void Picture::Fill(const Distance& shape, Rgb colour, Box area, float alpha, float softness)
{
    Fill(shape, [colour](float, float) { return colour; }, area, alpha, softness);
}

TBitmapImage Picture::ToImage() const
{
    static const float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    TBitmapImage image;
    image.width = PixelWidth();
    image.height = PixelHeight();
    image.pixels.resize(pixels_.size());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Thresholds run from 0.03125 to 0.96875, so a level of 100.25 becomes 101 in 4 cells
            // of 16 and 100 in the rest. Whole levels come through unchanged, which keeps a
            // button's transparent colour exact.
            const float d = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f;
            const Rgb p = At(x, y);
            auto q = [d](float c) {
                return static_cast<uint32_t>(std::clamp(std::floor(Clamp01(c) * 255.0f + d), 0.0f, 255.0f));
            };
            image.pixels[static_cast<size_t>(y) * image.width + x] = (q(p.r) << 16) | (q(p.g) << 8) | q(p.b);
        }
    }
    return image;
}

float RoundedBoxDistance(float x, float y, float left, float top, float right, float bottom, float radius)
{
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    // The box is shrunk by the radius, which is taken off again at the end to round the corners.
    // For a 10 by 10 box of radius 2, hx is 3 and the centre gives 0 - 3 - 2 = -5.
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // A segment of no length is measured as its first point, avoiding a division by zero.
    float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
    t = Clamp01(t);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

Distance RoundedBox(float left, float top, float right, float bottom, float radius)
{
    return [=](float x, float y) { return RoundedBoxDistance(x, y, left, top, right, bottom, radius); };
}

Distance Circle(float cx, float cy, float radius)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}
