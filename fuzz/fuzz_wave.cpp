// The wave reader on arbitrary bytes: it must refuse, or describe an image
// whose samples lie inside the bytes it was given.
#include <cstdint>
#include <cstdlib>

#include "platform/internal/WaveFormat.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TWaveInfo wave;
    if (ParseWave(data, size, wave)) {
        if (wave.imageSize > size || wave.channels < 1 || wave.channels > 8) std::abort();
        if (wave.data < data || wave.dataSize > size || wave.data + wave.dataSize > data + wave.imageSize)
            std::abort();
    }
    return 0;
}
