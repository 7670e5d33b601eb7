// The BMP decoder on arbitrary bytes: it must refuse or decode, never read
// outside the input, and a decoded picture must have the size it claims.
#include "platform/formats/BmpDecoder.h"

#include <cstdlib>

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TBitmapImage image;
    if (DecodeBmp(data, size, image)) {
        if (image.width <= 0 || image.height <= 0 || image.width > kMaxBitmapSide || image.height > kMaxBitmapSide ||
            image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            std::abort();
        for (uint32_t p : image.pixels)
            if (p >> 24) std::abort();
    }
    return 0;
}
