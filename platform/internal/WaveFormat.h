#pragma once
// Framework-private: reading a RIFF WAVE image held in memory.
#include <cstddef>
#include <cstdint>

namespace tarnis {

#ifndef WAVE_FORMAT_PCM  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
#endif
#ifndef WAVE_FORMAT_ADPCM  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;  // Microsoft ADPCM
#endif
#ifndef WAVE_FORMAT_IEEE_FLOAT  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
#endif
#ifndef WAVE_FORMAT_IMA_ADPCM  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
#endif
#ifndef WAVE_FORMAT_EXTENSIBLE  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
#endif

struct TWaveInfo {
    uint16_t formatTag = 0;  // the real format (the sub-format of an extensible header)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // Where the image's bytes end: the smaller of the buffer and what the RIFF header claims.
    size_t imageSize = 0;
    // The samples, inside the buffer: a data chunk claiming more than the image
    // holds is cut to what is there, and to whole frames for PCM and float.
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// Reads the format and finds the samples of the image at `data`, never
// touching a byte at or beyond `size`. False for anything that is not a wave
// image with a format chunk before its data chunk, one to eight channels and
// a sample rate between 100 and 1000000. PCM and float formats are checked
// for sample sizes that can be played (8, 16, 24, 32 bits; float 32).
// `reason`, when given, says why an image is refused (a static text).
bool ParseWave(const uint8_t* data, size_t size, TWaveInfo& out, const char** reason = nullptr);

}  // namespace tarnis
