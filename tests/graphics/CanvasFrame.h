/*
 * Gives canvas tests a block of pixels in memory to draw on and read back. The constructor fills
 * the picture area, puts padding after each row and points the canvas's target at the block; tests
 * then draw through the canvas, look at pixels with At and check the padding for writes past a
 * row's end.
 */
#pragma once
// A framebuffer with a canvas pointed at it, as a form sets one up for a paint.
#include <memory>
#include <vector>

#include "platform/internal/CanvasTarget.h"
#include "platform/Graphics.h"

using namespace tarnis;

class CanvasFrame {
public:
    static constexpr uint32_t kPadding = 0xDEADBEu;  // beyond each row's width, never drawn on

    CanvasFrame(int32_t width, int32_t height, uint32_t fill) : width_(width), height_(height), pitch_(width + 3)
    {
        // The target keeps a raw pointer into this vector, so it must not be resized later.
        pixels_.assign(static_cast<size_t>(pitch_) * height, kPadding);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) pixels_[static_cast<size_t>(y) * pitch_ + x] = fill;
        TCanvasTarget* t = canvas.Target();
        t->pixels = pixels_.data();
        t->width = width;
        t->height = height;
        t->pitch = pitch_;
        // The clip starts as the whole picture; Clip replaces it.
        t->clip = {TRect{0, 0, width, height}};
    }

    void Clip(std::vector<TRect> rects) { canvas.Target()->clip = std::move(rects); }
    uint32_t At(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * pitch_ + x]; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool PaddingIntact() const
    {
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = width_; x < pitch_; ++x)
                if (At(x, y) != kPadding) return false;
        return true;
    }

    TCanvas canvas;

private:
    int32_t width_, height_, pitch_;
    std::vector<uint32_t> pixels_;
};
