#pragma once
// Framework-private: reading a RIFF WAVE image held in memory, and how long
// it plays. Fuzzed by fuzz/fuzz_wave.cpp.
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
#ifndef WAVE_FORMAT_ALAW  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
#endif
#ifndef WAVE_FORMAT_MULAW  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
#endif
#ifndef WAVE_FORMAT_IMA_ADPCM  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
#endif
#ifndef WAVE_FORMAT_GSM610  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
#endif
#ifndef WAVE_FORMAT_MPEGLAYER3  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
#endif
#ifndef WAVE_FORMAT_EXTENSIBLE  // a macro of <mmreg.h>
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
#endif

struct TWaveInfo {
    uint16_t formatTag = 0;  // the real format (the sub-format of an extensible header)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;  // as the header claims: only an estimate
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // The format chunk's body inside the buffer (a codec's own fields follow
    // the common 16 bytes), cut to what the image holds.
    const uint8_t* format = nullptr;
    size_t formatSize = 0;
    // Frames in the whole sound, from a "fact" chunk before the samples.
    bool hasFact = false;
    uint32_t factFrames = 0;
    // Where the image's bytes end: the smaller of the buffer and what the RIFF header claims.
    size_t imageSize = 0;
    // The samples, inside the buffer: a data chunk claiming more than the image
    // holds is cut to what is there, and to whole frames for formats whose
    // frames are of one size (PCM, float, A-law, mu-law).
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// Reads the format and finds the samples of the image at `data`, never
// touching a byte at or beyond `size`. False for anything that is not a wave
// image with a format chunk before its data chunk, at least one channel and a
// sample rate; the format itself may be any (what plays it decides).
// `reason`, when given, says why an image is refused (a static text).
bool ParseWave(const uint8_t* data, size_t size, TWaveInfo& out, const char** reason = nullptr);

// Bytes per frame of a format whose frames are all of one size (PCM, float,
// A-law, mu-law); 0 for the others.
uint32_t WaveFrameBytes(const TWaveInfo& wave);

// Frames per block of IMA or Microsoft ADPCM (from the block size, as the
// decoder reads it); 0 when the block can hold no frame, or another format.
uint32_t AdpcmFramesPerBlock(const TWaveInfo& wave);

// The frames the samples hold: counted from the frame size of PCM, float,
// A-law and mu-law; from the block size of ADPCM, never more than a "fact"
// chunk says (the last block is padded); else the "fact" chunk's count; 0
// when nothing tells.
uint64_t WaveFrames(const TWaveInfo& wave);

// How long the sound plays, in milliseconds: its frames at its rate, else
// (a format of unknown layout, without a "fact" chunk) the header's bytes per
// second; 0 when nothing tells.
uint64_t WaveDurationMs(const TWaveInfo& wave);

}  // namespace tarnis
