#pragma once
// Framework-private: the kerning pairs of a font face, read from its own
// tables (outside bytes: every read is checked, and a malformed table kerns
// nothing). Modern faces keep their pairs in the pair adjustments of the
// OpenType position table ('GPOS', feature 'kern'); older ones in the 'kern'
// table. Only the horizontal advance of the first glyph of a pair is used:
// left-to-right labels need nothing more. Fuzzed by fuzz/fuzz_kerning.cpp.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnis {

class TPairKerning {
public:
    // Longest table read; a larger one is no real font's.
    static constexpr size_t kMaxTableBytes = 16u << 20;

    // The face's 'GPOS' table. False when it holds no pair adjustment of a
    // 'kern' feature (it is then not kept).
    bool LoadPositions(std::vector<uint8_t> table);
    // The face's 'kern' table (version 0): its horizontal pair subtables.
    // False when it has none.
    bool LoadKernTable(const std::vector<uint8_t>& table);

    bool Empty() const { return subtables_.empty() && pairs_.empty(); }

    // The adjustment of the advance of glyph `first` before glyph `second`,
    // in font units: from the position table when it has pairs, else from
    // the 'kern' table.
    int32_t Adjustment(uint32_t first, uint32_t second) const;

private:
    struct TSubtable {
        uint32_t lookup;
        uint64_t offset;
    };
    struct TKernSubtable {
        std::vector<uint64_t> pairs;  // (first << 48 | second << 32 | value), sorted by the glyphs
        bool override = false;
    };

    void FindPairSubtables();
    int32_t PositionAdjustment(uint32_t first, uint32_t second) const;
    int32_t KernTableAdjustment(uint32_t first, uint32_t second) const;

    std::vector<uint8_t> table_;  // the position table
    std::vector<TSubtable> subtables_;
    std::vector<TKernSubtable> pairs_;
};

}  // namespace tarnis
