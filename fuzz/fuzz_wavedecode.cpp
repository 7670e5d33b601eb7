// The wave decoder on arbitrary bytes: whatever the image claims, it reads
// only the image, produces no more than it said it would, in whole frames,
// and never a float sample a converter can't take.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/formats/internal/WaveDecoder.h"
#include "platform/formats/internal/WaveFormat.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TWaveInfo wave;
    if (!ParseWave(data, size, wave) || !WaveDecodable(wave)) return 0;
    (void)WaveDurationMs(wave);
    const uint64_t most = DecodedWaveBytes(wave);
    TDecodedWave decoded;
    if (!DecodeWave(wave, decoded)) return 0;
    const size_t sampleBytes = decoded.format == ESampleFormat::U8 ? 1 : decoded.format == ESampleFormat::S16 ? 2 : 4;
    if (decoded.samples.size() > most || decoded.samples.empty()) std::abort();
    if (decoded.channels != wave.channels || decoded.rate != wave.sampleRate) std::abort();
    if (decoded.samples.size() % (sampleBytes * decoded.channels) != 0) std::abort();
    if (decoded.format == ESampleFormat::F32) {
        for (size_t i = 0; i < decoded.samples.size(); i += 4) {
            float f;
            std::memcpy(&f, &decoded.samples[i], 4);
            if (!(std::fabs(f) <= 2.0f)) std::abort();
        }
    }
    return 0;
}
