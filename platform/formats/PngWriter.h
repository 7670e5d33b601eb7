#pragma once
// A small PNG writer for framebuffers (screenshots of headless windows):
// 8-bit RGB, the image data in stored deflate blocks, so it needs no zlib.
#include <cstdint>
#include <string>

namespace tarnis {

// Writes `width` x `height` pixels of 0x00RRGGBB, rows `pitch` pixels apart.
// False when the size is empty or the file can't be written completely.
bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch);

}  // namespace tarnis
