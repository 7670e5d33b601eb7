#pragma once
// A small writer of the kerning tables of font faces, for tests and the
// kerning reader's fuzz seeds. Values are big-endian, as in every OpenType
// table.
//
//   GposPairTable   'GPOS' with one 'kern' feature: pairs of glyphs (format 1)
//   GposClassTable  'GPOS' with one 'kern' feature: classes of glyphs (format 2)
//   KernTable       'kern' version 0 with one horizontal pair subtable
#include <cstdint>
#include <utility>
#include <vector>

struct SKernPair {
    uint16_t first, second;
    int16_t value;  // added to the advance of the first glyph, in font units
};

// With `extension`, the lookup is an extension lookup pointing to the subtable.
std::vector<uint8_t> GposPairTable(std::vector<SKernPair> pairs, bool extension = false);
// The classes of first and second glyphs, as (glyph, class); glyphs not
// listed are of class 0. `values[class1][class2]` is the adjustment.
using SGlyphClasses = std::vector<std::pair<uint16_t, uint16_t>>;
std::vector<uint8_t> GposClassTable(SGlyphClasses firstClasses, SGlyphClasses secondClasses,
                                    const std::vector<std::vector<int16_t>>& values);
// `coverage` 0x0001 is horizontal; 0x0009 adds the override flag.
std::vector<uint8_t> KernTable(const std::vector<SKernPair>& pairs, uint16_t coverage = 0x0001);
