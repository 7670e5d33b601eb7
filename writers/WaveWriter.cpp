/*
 * Turns samples into a little-endian RIFF image held in a string, generates simple test signals,
 * and saves images to disk. WriteWave encodes the samples first, then builds everything after the
 * RIFF size field as one body, because both stored sizes depend on finished content.
 */
#include "writers/WaveWriter.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::string WriteWave(const std::vector<int16_t>& samples, const SWaveOptions& o)
{
    const uint32_t bytesPerSample = o.bits == 8 ? 1 : 2;
    std::string data;
    for (int16_t s : samples) {
        if (o.bits == 8)
            data += static_cast<char>(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) ^ 0x80));
        else
            Put16(data, static_cast<uint16_t>(s));
    }
    std::string body = "WAVE";
    body += "fmt ";
    Put32(body, 16);
    Put16(body, o.formatTag.value_or(1));
    Put16(body, static_cast<uint32_t>(o.channels));
    Put32(body, o.rate);
    Put32(body, o.rate * bytesPerSample * static_cast<uint32_t>(o.channels));
    Put16(body, bytesPerSample * static_cast<uint32_t>(o.channels));
    Put16(body, static_cast<uint32_t>(o.bits));
    body += o.extraChunk;
    body += "data";
    Put32(body, o.dataSize.value_or(static_cast<uint32_t>(data.size())));
    body += data;
    // Chunks are padded to an even length. The pad byte counts in the RIFF size but not in the
    // data size.
    if (data.size() & 1) body += '\0';
    std::string out = o.prefix + "RIFF";
    // Counts from "WAVE" on, without the prefix: three 8-bit samples and no extra chunk give 4 +
    // 24 + 8 + 3 + 1 = 40.
    Put32(out, o.riffSize.value_or(static_cast<uint32_t>(body.size())));
    return out + body;
}

std::vector<int16_t> SineSamples(uint32_t frames, int channels, uint32_t rate, double hz, int16_t amplitude)
{
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
        for (int c = 0; c < channels; ++c) out.push_back(v);
    }
    return out;
}

std::vector<int16_t> ConstantSamples(uint32_t frames, int channels, int16_t value)
{
    return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

bool SaveWaveFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
