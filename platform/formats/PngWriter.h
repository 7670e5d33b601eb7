#pragma once
// A small PNG writer for framebuffers (screenshots of headless windows):
// 8-bit RGB, the image data in stored deflate blocks, so it needs no zlib.
// A program that has a compressor hands it in and gets compressed files.
#include <cstdint>
#include <string>
#include <vector>

namespace tarnis {

// Writes `width` x `height` pixels of 0x00RRGGBB, rows `pitch` pixels apart.
// False when the size is empty or the file can't be written completely.
bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch);

// Makes `zlib`, a whole zlib stream (header, deflate data, Adler-32), of
// `raw`; false when it can't.
using TPngCompressor = bool (*)(const std::vector<uint8_t>& raw, std::vector<uint8_t>& zlib);

// The same, each row filtered for the compressor as PNG encoders choose
// (the filter whose bytes are smallest in sum), and compressed by it. Stored
// as above when the compressor fails.
bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
              TPngCompressor compressor);

}  // namespace tarnis
