#pragma once
// The transparent colour of a button's images, from the skin's "transparency" value.
#include <string>

#include "platform/Types.h"

namespace tarnis {

// "r,g,b" as the C scan "%d,%d,%d" reads it into three numbers that start at 0:
// blanks may precede each number, each comma must follow its number directly,
// and the scan stops at the first mismatch, leaving the rest 0. The colour is
// the low 8 bits of each number as 0x00BBGGRR; the empty text gives clNone.
// A number too large for 32 bits keeps its low 32 bits.
TColor ParseTransparentColor(const std::string& value);

}  // namespace tarnis
