/*
 * Hands WritePng a zlib compressor where TARNIS_HAVE_ZLIB is defined and calls it without one
 * elsewhere, behind the same function.
 */
#include "tools/tarnis-skin/CompressedPng.h"

#include "platform/formats/PngWriter.h"

#ifdef TARNIS_HAVE_ZLIB
#include <zlib.h>
#endif

namespace tarnis {

namespace {

#ifdef TARNIS_HAVE_ZLIB
bool Compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out)
{
    // compressBound gives the worst case; compress2 then sets `size` to the length used, to which
    // `out` is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    out.resize(size);
    return true;
}
#endif

}  // namespace

bool WriteCompressedPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
#ifdef TARNIS_HAVE_ZLIB
    return WritePng(path, pixels, width, height, pitch, Compress);
#else
    return WritePng(path, pixels, width, height, pitch);
#endif
}

}  // namespace tarnis
