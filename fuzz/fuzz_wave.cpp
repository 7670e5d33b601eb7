// The wave reader on arbitrary bytes: it must refuse, or describe an image
// whose samples lie inside the bytes it was given. Any channel count but 0 is
// taken (the system decides what it plays; the decoder has its own limits).
#include <cstdint>
#include <cstdlib>

#include "platform/formats/internal/WaveFormat.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TWaveInfo wave;
    if (ParseWave(data, size, wave)) {
        if (wave.imageSize > size || wave.channels < 1) std::abort();
        if (wave.data < data || wave.dataSize > size || wave.data + wave.dataSize > data + wave.imageSize)
            std::abort();
    }
    return 0;
}
