#pragma once
// The kit's pictures (previews, the contact sheet) as compressed PNG files:
// zlib makes the image data, where the kit is built with it.
#include <cstdint>
#include <string>

namespace tarnis {

// As WritePng (platform/formats/PngWriter.h), compressed.
bool WriteCompressedPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch);

}  // namespace tarnis
