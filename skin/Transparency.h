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

// One number of that scan from `pos` ("%d": blanks, an optional sign, at
// least one digit): false when none stands there; else `pos` is moved past
// it and `number` is what it is read as, kept modulo 2^32 (the exact value
// for every number that fits 32 bits).
bool ScanTransparencyNumber(const std::string& text, size_t& pos, uint32_t& number);

}  // namespace tarnis
