#pragma once
// How the launcher reads a colour of the skin description (a button's
// transparent colour): "red,green,blue", each read as a number and kept
// modulo 256, a part it can't read left 0. The check tells the author when
// that is not what the value says.
#include <optional>
#include <string>

#include "platform/Types.h"

namespace tarnis {

// A TColor as the skin writes it: "255,0,255".
std::string RgbText(TColor colour);

struct SColourMisreading {
    std::string becomes;  // "0,0,0": what the launcher reads
    std::string why;      // "#RRGGBB is not read: ..."
    std::string hint;     // "write 255,0,255", or how to write one
};

// Nothing when the launcher reads `value` as it is written (an empty value is
// no colour at all).
std::optional<SColourMisreading> MisreadColour(const std::string& value);

}  // namespace tarnis
