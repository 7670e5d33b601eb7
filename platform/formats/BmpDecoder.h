#pragma once
// Our own decoder of Windows bitmap (BMP) files: a reader of outside bytes,
// as every file of platform/formats/ is (fuzz/fuzz_bmp.cpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Limits.h"

namespace tarnis {

// A decoded picture: rows top-down, each pixel 0x00RRGGBB (the canvas format).
struct TBitmapImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height
};

// Largest side accepted, in pixels; the picture as a whole holds at most
// kMaxBitmapPixels (platform/Limits.h).
constexpr int32_t kMaxBitmapSide = 16384;

// Decodes a whole BMP file held in memory. Core, info, V4 and V5 headers;
// 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_RLE4, BI_RLE8, BI_BITFIELDS;
// bottom-up and top-down. False, with `out` untouched, for anything malformed;
// `reason`, when given, then says why in a few words (a static text).
bool DecodeBmp(const uint8_t* data, size_t size, TBitmapImage& out, const char** reason = nullptr);

}  // namespace tarnis
