// The kerning pairs of a font face, from its 'GPOS' or 'kern' table
// (internal/Kerning.h). OpenType values are big-endian; every read goes
// through the bounded reader, and a structure that reaches outside its table
// is skipped as a whole. Fuzzed by fuzz/fuzz_kerning.cpp.
#include "platform/formats/internal/Kerning.h"

#include <algorithm>
#include <bit>

#include "platform/formats/ByteReader.h"

namespace tarnis {

namespace {

constexpr uint32_t Tag(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint8_t>(d);
}

// Pair subtables kept at most: no real face has nearly as many.
constexpr size_t kMaxSubtables = 1024;
// 'kern' subtables read at most (as FreeType reads them).
constexpr uint32_t kMaxKernSubtables = 32;

// Where the glyph is in a coverage table, or -1.
int64_t CoverageIndex(TByteReader& r, uint64_t coverage, uint32_t glyph)
{
    const uint32_t format = r.U16BeAt(coverage), count = r.U16BeAt(coverage + 2);
    uint32_t lo = 0, hi = count;
    while (lo < hi && r.Ok()) {
        const uint32_t mid = (lo + hi) / 2;
        if (format == 1) {
            const uint32_t g = r.U16BeAt(coverage + 4 + uint64_t{mid} * 2);
            if (g == glyph) return mid;
            if (g < glyph) lo = mid + 1; else hi = mid;
        } else if (format == 2) {
            const uint64_t range = coverage + 4 + uint64_t{mid} * 6;
            if (glyph < r.U16BeAt(range)) hi = mid;
            else if (glyph > r.U16BeAt(range + 2)) lo = mid + 1;
            else return static_cast<int64_t>(r.U16BeAt(range + 4)) + (glyph - r.U16BeAt(range));
        } else {
            return -1;
        }
    }
    return -1;
}

uint32_t ClassOf(TByteReader& r, uint64_t classDef, uint32_t glyph)
{
    const uint32_t format = r.U16BeAt(classDef);
    if (format == 1) {
        const uint32_t start = r.U16BeAt(classDef + 2), count = r.U16BeAt(classDef + 4);
        return glyph >= start && glyph - start < count ? r.U16BeAt(classDef + 6 + uint64_t{glyph - start} * 2) : 0;
    }
    if (format == 2) {
        uint32_t lo = 0, hi = r.U16BeAt(classDef + 2);
        while (lo < hi && r.Ok()) {
            const uint32_t mid = (lo + hi) / 2;
            const uint64_t range = classDef + 4 + uint64_t{mid} * 6;
            if (glyph < r.U16BeAt(range)) hi = mid;
            else if (glyph > r.U16BeAt(range + 2)) lo = mid + 1;
            else return r.U16BeAt(range + 4);
        }
    }
    return 0;
}

int32_t Signed(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The x advance in a value record of the given format, at `at`.
int32_t XAdvance(TByteReader& r, uint64_t at, uint32_t format)
{
    if (!(format & 0x4)) return 0;
    return Signed(r.U16BeAt(at + 2 * static_cast<uint64_t>(std::popcount(format & 0x3u))));
}

// The pair adjustment subtable's value for the pair, if it has one.
bool PairValue(TByteReader& r, uint64_t sub, uint32_t first, uint32_t second, int32_t& value)
{
    const uint32_t format = r.U16BeAt(sub);
    const int64_t index = CoverageIndex(r, sub + r.U16BeAt(sub + 2), first);
    if (index < 0) return false;
    const uint32_t format1 = r.U16BeAt(sub + 4), format2 = r.U16BeAt(sub + 6);
    const uint64_t recordSize = 2 * static_cast<uint64_t>(std::popcount(format1 & 0xFFu) + std::popcount(format2 & 0xFFu));
    if (format == 1) {
        if (index >= r.U16BeAt(sub + 8)) return false;
        const uint64_t set = sub + r.U16BeAt(sub + 10 + static_cast<uint64_t>(index) * 2);
        // Pair records are sorted by the second glyph.
        uint32_t lo = 0, hi = r.U16BeAt(set);
        while (lo < hi && r.Ok()) {
            const uint32_t mid = (lo + hi) / 2;
            const uint64_t record = set + 2 + uint64_t{mid} * (2 + recordSize);
            const uint32_t g = r.U16BeAt(record);
            if (g == second) {
                value = XAdvance(r, record + 2, format1);
                return true;
            }
            if (g < second) lo = mid + 1; else hi = mid;
        }
        return false;
    }
    if (format == 2) {
        const uint32_t class1 = ClassOf(r, sub + r.U16BeAt(sub + 8), first);
        const uint32_t class2 = ClassOf(r, sub + r.U16BeAt(sub + 10), second);
        const uint32_t count1 = r.U16BeAt(sub + 12), count2 = r.U16BeAt(sub + 14);
        if (class1 >= count1 || class2 >= count2) return false;
        value = XAdvance(r, sub + 16 + (uint64_t{class1} * count2 + class2) * recordSize, format1);
        return true;
    }
    return false;
}

}  // namespace

bool TPairKerning::LoadPositions(std::vector<uint8_t> table)
{
    table_.clear();
    subtables_.clear();
    if (table.size() < 10 || table.size() > kMaxTableBytes) return false;
    table_ = std::move(table);
    FindPairSubtables();
    if (subtables_.empty()) table_.clear();
    table_.shrink_to_fit();
    return !subtables_.empty();
}

void TPairKerning::FindPairSubtables()
{
    TByteReader header(table_.data(), table_.size());
    const uint64_t features = header.U16BeAt(6), lookups = header.U16BeAt(8);
    if (!features || !lookups) return;
    const uint32_t lookupCount = header.U16BeAt(lookups);
    const uint32_t featureCount = header.U16BeAt(features);
    if (!header.Ok()) return;
    std::vector<bool> kern(lookupCount, false);  // the lookups of every 'kern' feature, each once
    uint32_t budget = 1u << 16;  // lookup indexes read in all: a table that lists more is not a real one
    for (uint32_t i = 0; i < featureCount && budget > 0; ++i) {
        TByteReader r(table_.data(), table_.size());
        const uint64_t record = features + 2 + uint64_t{i} * 6;
        if (r.U32BeAt(record) != Tag('k', 'e', 'r', 'n')) {
            if (!r.Ok()) break;  // the feature list ends outside the table
            continue;
        }
        const uint64_t feature = features + r.U16BeAt(record + 4);
        const uint32_t count = r.U16BeAt(feature + 2);
        std::vector<uint32_t> indexes;
        for (uint32_t j = 0; j < count && budget > 0 && r.Ok(); ++j, --budget)
            indexes.push_back(r.U16BeAt(feature + 4 + uint64_t{j} * 2));
        if (!r.Ok()) continue;
        for (uint32_t index : indexes)
            if (index < lookupCount) kern[index] = true;
    }
    for (uint32_t index = 0; index < lookupCount && subtables_.size() < kMaxSubtables; ++index) {
        if (!kern[index]) continue;
        TByteReader r(table_.data(), table_.size());
        const uint64_t lookup = lookups + r.U16BeAt(lookups + 2 + uint64_t{index} * 2);
        const uint32_t type = r.U16BeAt(lookup);
        const uint32_t count = r.U16BeAt(lookup + 4);
        for (uint32_t k = 0; k < count && r.Ok() && subtables_.size() < kMaxSubtables; ++k) {
            TByteReader s(table_.data(), table_.size());
            uint64_t sub = lookup + r.U16BeAt(lookup + 6 + uint64_t{k} * 2);
            // An extension subtable points to the real one with a 32-bit offset.
            const uint32_t subType = type == 9 && s.U16BeAt(sub) == 1 ? s.U16BeAt(sub + 2) : type;
            if (type == 9) sub += s.U32BeAt(sub + 4);
            if (r.Ok() && s.Ok() && subType == 2 && sub < table_.size()) subtables_.push_back(TSubtable{index, sub});
        }
    }
}

bool TPairKerning::LoadKernTable(const std::vector<uint8_t>& table)
{
    pairs_.clear();
    if (table.size() > kMaxTableBytes) return false;
    TByteReader r(table.data(), table.size());
    // Version 0 (the Windows form); Apple's version 1 tables are not read, as by FreeType.
    if (r.U16BeAt(0) != 0) return false;
    const uint32_t count = std::min<uint32_t>(r.U16BeAt(2), kMaxKernSubtables);
    uint64_t at = 4;
    for (uint32_t i = 0; i < count && r.Contains(at, 6); ++i) {
        const uint64_t length = r.U16BeAt(at + 2);
        const uint32_t coverage = r.U16BeAt(at + 4);
        if (length <= 14) break;  // the header of a pair subtable alone is 14 bytes
        const uint64_t limit = std::min<uint64_t>(at + length, table.size());
        // Format 0, horizontal, neither minimum nor cross-stream values (the override flag allowed).
        if ((coverage & ~8u) == 0x0001 && at + 14 <= limit) {
            const uint64_t pairs = std::min<uint64_t>(r.U16BeAt(at + 6), (limit - (at + 14)) / 6);
            TKernSubtable sub;
            sub.override = (coverage & 8u) != 0;
            sub.pairs.reserve(pairs);
            for (uint64_t k = 0; k < pairs; ++k) {
                const uint64_t p = at + 14 + k * 6;
                sub.pairs.push_back(uint64_t{r.U16BeAt(p)} << 32 | uint64_t{r.U16BeAt(p + 2)} << 16 | r.U16BeAt(p + 4));
            }
            // Sorted by the pair, the first of equal pairs first, as a search of the table in order finds it.
            std::stable_sort(sub.pairs.begin(), sub.pairs.end(),
                             [](uint64_t a, uint64_t b) { return (a >> 16) < (b >> 16); });
            if (!sub.pairs.empty()) pairs_.push_back(std::move(sub));
        }
        at += length;
    }
    return !pairs_.empty();
}

int32_t TPairKerning::Adjustment(uint32_t first, uint32_t second) const
{
    if (!subtables_.empty()) return PositionAdjustment(first, second);
    return KernTableAdjustment(first, second);
}

int32_t TPairKerning::PositionAdjustment(uint32_t first, uint32_t second) const
{
    int32_t sum = 0;
    uint32_t lookup = UINT32_MAX;
    bool lookupDone = false;
    for (const TSubtable& s : subtables_) {
        if (s.lookup != lookup) {
            lookup = s.lookup;
            lookupDone = false;
        }
        if (lookupDone) continue;
        TByteReader r(table_.data(), table_.size());
        int32_t value = 0;
        if (PairValue(r, s.offset, first, second, value) && r.Ok()) {
            sum += value;
            lookupDone = true;  // the first subtable of a lookup that applies is the only one
        }
    }
    return sum;
}

int32_t TPairKerning::KernTableAdjustment(uint32_t first, uint32_t second) const
{
    if (first > 0xFFFF || second > 0xFFFF) return 0;
    const uint64_t key = uint64_t{first} << 16 | second;
    int32_t sum = 0;
    for (const TKernSubtable& sub : pairs_) {
        const auto found = std::lower_bound(sub.pairs.begin(), sub.pairs.end(), key,
                                            [](uint64_t pair, uint64_t k) { return (pair >> 16) < k; });
        if (found == sub.pairs.end() || (*found >> 16) != key) continue;
        const int32_t value = Signed(static_cast<uint32_t>(*found & 0xFFFF));
        sum = sub.override ? value : sum + value;
    }
    return sum;
}

}  // namespace tarnis
