#pragma once
// Framework-private: the samples of a wave image as a sound device takes
// them. The Linux backend plays what this decodes; on Windows the system
// decodes every format itself.
//
// Decoded: PCM of 8, 16, 24 and 32 bits, IEEE float of 32 and 64 bits,
// A-law, mu-law, IMA ADPCM and Microsoft ADPCM, one to eight channels at
// 100 Hz to 1 MHz. Fuzzed by fuzz/fuzz_wavedecode.cpp.
#include <cstdint>
#include <vector>

#include "platform/formats/internal/WaveFormat.h"

namespace tarnis {

enum class ESampleFormat : uint8_t { U8, S16, S32, F32 };  // little-endian

struct TDecodedWave {
    ESampleFormat format = ESampleFormat::S16;
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<uint8_t> samples;  // whole frames, channels interleaved
};

// Whether DecodeWave takes the image's format; false with a short reason (a
// static text) when it doesn't.
bool WaveDecodable(const TWaveInfo& wave, const char** reason = nullptr);

// The most bytes DecodeWave can produce for the image (to be reserved before).
uint64_t DecodedWaveBytes(const TWaveInfo& wave);

// Whether the image's own samples are what DecodeWave would make of them
// (PCM of 8, 16 and 32 bits, whole frames from `wave.data` on): a player can
// read them from the image itself, with no decoded copy. `out` then gets
// their format, channels and rate; its `samples` are left empty. False for
// the other formats, and where there is no whole frame to play.
bool WaveSamplesAsDecoded(const TWaveInfo& wave, TDecodedWave& out);

// The image's samples, decoded: at most WaveFrames(wave) frames (a block cut
// short or a bad block ends the sound where it is). False when the format is
// not decodable or nothing is left. Reads nothing outside `wave`'s format
// chunk and samples. Throws std::bad_alloc when there is no memory for it.
bool DecodeWave(const TWaveInfo& wave, TDecodedWave& out);

}  // namespace tarnis
