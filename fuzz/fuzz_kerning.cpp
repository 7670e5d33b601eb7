// The kerning reader on arbitrary bytes: the first byte says whether the rest
// is a 'GPOS' (even) or a 'kern' table (odd); the pairs of a few glyphs, some
// of them taken from the input, are then looked up.
#include <cstdlib>
#include <vector>

#include "platform/formats/internal/Kerning.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::vector<uint8_t> table(data + 1, data + size);
    TPairKerning kerning;
    if (data[0] % 2 == 0)
        kerning.LoadPositions(table);
    else
        kerning.LoadKernTable(table);
    std::vector<uint32_t> glyphs = {0, 1, 36, 55, 57, 82, 0xFFFF};
    for (size_t i = 1; i + 1 < size && glyphs.size() < 16; i += size / 8 + 1)
        glyphs.push_back(static_cast<uint32_t>(data[i]) << 8 | data[i + 1]);
    for (uint32_t first : glyphs)
        for (uint32_t second : glyphs)
            if (std::abs(kerning.Adjustment(first, second)) > (1 << 26)) std::abort();  // at most 1024 values of 16 bits
    return 0;
}
