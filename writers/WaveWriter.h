#pragma once
// A small writer of RIFF WAVE images for test fixtures, the demo's sounds and
// benchmarks.
//
//   WriteWave(samples, options)   PCM, 8 or 16 bits, any channels and rate
//   SineSamples / ConstantSamples synthesized samples to write
//
// Samples are signed 16-bit values, channels interleaved; 8-bit output keeps
// their high byte (stored unsigned, as the format wants).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SWaveOptions {
    int bits = 16;          // 8 or 16
    int channels = 1;
    uint32_t rate = 22050;
    std::string prefix;     // bytes before "RIFF" (as some wave files carry)
    std::string extraChunk; // a whole chunk placed between "fmt " and "data"
    // Sizes stored instead of the true ones, for malformed images.
    std::optional<uint32_t> riffSize;
    std::optional<uint32_t> dataSize;
    std::optional<uint16_t> formatTag;  // instead of 1 (PCM)
};

// A whole image: prefix, RIFF header, "fmt " chunk, extra chunk, "data" chunk.
std::string WriteWave(const std::vector<int16_t>& samples, const SWaveOptions& options = {});

// `frames` frames of a sine of `hz` at `rate`, the same in every channel.
std::vector<int16_t> SineSamples(uint32_t frames, int channels, uint32_t rate, double hz, int16_t amplitude = 12000);
// `frames` frames holding `value` in every channel.
std::vector<int16_t> ConstantSamples(uint32_t frames, int channels, int16_t value);

// Writes the bytes to a file; false when that fails.
bool SaveWaveFile(const std::string& path, const std::string& bytes);
