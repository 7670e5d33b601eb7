// The version reader on any bytes: the PE resource walk, then the root query
// of whatever block it returns.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/formats/Version.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string block;
    if (!ExtractVersionResource(data, size, block)) return 0;
    // Copied to a buffer of exactly its size, so any read past it is caught.
    auto* copy = new uint8_t[block.size()];
    std::memcpy(copy, block.data(), block.size());
    void* info = nullptr;
    UINT length = 0;
    if (VerQueryValueA(copy, "\\", &info, &length)) {
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, info, sizeof fixed);
        if (fixed.dwSignature != 0xFEEF04BDu) __builtin_trap();
    }
    delete[] copy;
    return 0;
}
