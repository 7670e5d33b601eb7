// Linux backend: the program's icon for the X11 layer (x11/X11Forms.h:
// IconProperty).
//
// The icon is the launcher's own (launcher/res/tarnis.ico, the one its
// Windows build carries), built into the program (ProgramIcon.cpp, made by
// CMake from the file). Its 32-bit pictures (48, 32 and 16 pixels: the
// 256-pixel PNG one is left out) are turned into _NET_WM_ICON's form once,
// on the first window.
#include <cstddef>
#include <cstdint>

#include "platform/formats/ByteReader.h"
#include "platform/x11/X11Forms.h"

namespace tarnis {

extern const unsigned char kProgramIcon[];
extern const size_t kProgramIconSize;

namespace X11Backend {

namespace {

// One 32-bit bottom-up DIB of the icon file; false when it is another kind.
bool AddPicture(const uint8_t* data, size_t size, std::vector<long>& out)
{
    TByteReader r(data, size);
    const uint32_t header = r.U32();
    const int32_t width = r.I32();
    const int32_t height = r.I32() / 2;  // the colour picture and its mask
    r.U16();
    const uint16_t bits = r.U16();
    const uint32_t compression = r.U32();
    if (!r.Ok() || header < 40 || bits != 32 || compression != 0 || width <= 0 || height <= 0 || width > 256 ||
        height > 256 || !r.Seek(header))
        return false;
    const uint8_t* pixels = r.Take(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4);
    if (!pixels) return false;
    out.push_back(width);
    out.push_back(height);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * 4;  // blue, green, red, alpha
            out.push_back(static_cast<long>((uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]));
        }
    }
    return true;
}

std::vector<long> ReadIcon(const uint8_t* data, size_t size)
{
    std::vector<long> out;
    TByteReader r(data, size);
    r.U16();
    const uint16_t type = r.U16();
    const uint16_t count = r.U16();
    if (!r.Ok() || type != 1) return out;
    for (uint16_t i = 0; i < count && r.Ok(); ++i) {
        r.Skip(8);
        const uint32_t bytes = r.U32();
        const uint32_t offset = r.U32();
        if (r.Ok() && r.Contains(offset, bytes)) AddPicture(data + offset, bytes, out);
    }
    return out;
}

}  // namespace

const std::vector<long>& IconProperty()
{
    static const std::vector<long> property = ReadIcon(kProgramIcon, kProgramIconSize);
    return property;
}

}  // namespace X11Backend

}  // namespace tarnis
