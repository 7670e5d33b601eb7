#pragma once
// Plain types and constants shared by the framework and the code above it.
#include <cstdint>

namespace tarnis {

using DWORD = uint32_t;
using UINT = uint32_t;
using HANDLE = void*;  // an operating-system object (mutex, process); nullptr for none

// A colour as 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clNone = 0xFF000000u;   // "no transparent colour"
constexpr TColor clSilver = 0x00C0C0C0u;
constexpr TColor clBlack = 0x00000000u;
constexpr TColor clWhite = 0x00FFFFFFu;
constexpr TColor clBtnFace = 0x00F0F0F0u;

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

// Right and bottom are exclusive.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect&) const = default;
};

// True when left <= x < right and top <= y < bottom.
inline bool PtInRect(const TRect& r, const TPoint& p)
{
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

class TObject {
public:
    virtual ~TObject() = default;
};

}  // namespace tarnis
