/*
 * Builds big-endian kerning tables in memory by appending fields to a TTable and patching offsets
 * once their targets have a position. GposPairTable and GposClassTable build one pair subtable
 * with offsets counted from its own start, then hand it to Gpos, which puts header, feature and
 * lookup in front; relative offsets let the subtable move there unchanged. KernTable stands apart
 * and writes its whole table in one forward pass.
 */
#include "writers/KerningWriter.h"

#include <algorithm>
#include <map>

namespace {

struct TTable {
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }
    void U16(uint32_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    void U32(uint32_t v)
    {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Tag(const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }
    // Overwrites two bytes that must already exist, so callers first append a zero as a
    // placeholder.
    void SetU16(size_t at, uint32_t v)
    {
        bytes[at] = static_cast<uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<uint8_t>(v);
    }
    void SetU32(size_t at, uint32_t v)
    {
        SetU16(at, v >> 16);
        SetU16(at + 2, v & 0xFFFF);
    }
    void Append(const std::vector<uint8_t>& other) { bytes.insert(bytes.end(), other.begin(), other.end()); }
};

// The table around one pair subtable: an empty script list, the 'kern'
// feature, one lookup (type 2, or 9 pointing to it).
std::vector<uint8_t> Gpos(const std::vector<uint8_t>& subtable, bool extension)
{
    TTable t;
    t.U16(1);
    t.U16(0);
    t.U16(10);  // scripts
    t.U16(12);  // features
    t.U16(0);   // lookups, set below
    t.U16(0);   // no scripts
    // Feature list at 12: one record, its feature right after it.
    t.U16(1);
    t.Tag("kern");
    t.U16(8);
    t.U16(0);  // feature parameters
    t.U16(1);
    t.U16(0);  // lookup 0
    // This is 26: 10 bytes of header, 2 of scripts and 14 of features.
    const size_t lookups = t.Size();
    t.SetU16(8, static_cast<uint32_t>(lookups));
    t.U16(1);
    t.U16(4);  // the lookup, right after the list
    t.U16(extension ? 9 : 2);
    t.U16(0);
    t.U16(1);
    t.U16(8);  // its subtable, right after the lookup
    if (extension) {
        // An extension subtable: format 1, the real lookup type, and an offset from its own start.
        // It is 8 bytes long, so offset 8 lands on the pair subtable appended next.
        t.U16(1);
        t.U16(2);
        t.U32(8);
    }
    t.Append(subtable);
    return t.bytes;
}

// Format 1 is a plain glyph list that must be ascending; both callers pass it sorted.
void Coverage(TTable& t, const std::vector<uint16_t>& glyphs)
{
    t.U16(1);
    t.U16(static_cast<uint32_t>(glyphs.size()));
    for (uint16_t g : glyphs) t.U16(g);
}

// Format 2: one range for each glyph.
void ClassDef(TTable& t, SGlyphClasses classes)
{
    std::sort(classes.begin(), classes.end());
    t.U16(2);
    t.U16(static_cast<uint32_t>(classes.size()));
    for (const auto& [glyph, cls] : classes) {
        t.U16(glyph);
        t.U16(glyph);
        t.U16(cls);
    }
}

}  // namespace

std::vector<uint8_t> GposPairTable(std::vector<SKernPair> pairs, bool extension)
{
    // The map iterates by ascending first glyph. Set offsets and coverage both follow that order
    // and must agree, since the nth covered glyph uses the nth set.
    std::map<uint16_t, std::vector<SKernPair>> sets;
    for (const SKernPair& p : pairs) sets[p.first].push_back(p);
    TTable t;
    t.U16(1);
    t.U16(0);  // coverage, set below
    t.U16(4);  // value of the first glyph: x advance
    t.U16(0);
    t.U16(static_cast<uint32_t>(sets.size()));
    const size_t offsets = t.Size();
    for (size_t i = 0; i < sets.size(); ++i) t.U16(0);
    size_t index = 0;
    for (auto& [first, set] : sets) {
        std::sort(set.begin(), set.end(), [](const SKernPair& a, const SKernPair& b) { return a.second < b.second; });
        // With two first glyphs the offsets sit at 10 and 12 and the first set at 14. If that set
        // holds one pair it takes 6 bytes, so the second offset is 20.
        t.SetU16(offsets + index++ * 2, static_cast<uint32_t>(t.Size()));
        t.U16(static_cast<uint32_t>(set.size()));
        for (const SKernPair& p : set) {
            t.U16(p.second);
            t.U16(static_cast<uint16_t>(p.value));
        }
    }
    t.SetU16(2, static_cast<uint32_t>(t.Size()));
    std::vector<uint16_t> firsts;
    for (const auto& entry : sets) firsts.push_back(entry.first);
    Coverage(t, firsts);
    return Gpos(t.bytes, extension);
}

std::vector<uint8_t> GposClassTable(SGlyphClasses firstClasses, SGlyphClasses secondClasses,
                                    const std::vector<std::vector<int16_t>>& values)
{
    TTable t;
    t.U16(2);
    t.U16(0);  // coverage
    t.U16(4);
    t.U16(0);
    t.U16(0);  // class definitions
    t.U16(0);
    // The width comes from the first row, so every row must have that length or later values shift
    // to other classes.
    const size_t count2 = values.empty() ? 0 : values[0].size();
    t.U16(static_cast<uint32_t>(values.size()));
    t.U16(static_cast<uint32_t>(count2));
    for (const auto& row : values)
        for (int16_t v : row) t.U16(static_cast<uint16_t>(v));
    t.SetU16(2, static_cast<uint32_t>(t.Size()));
    std::vector<uint16_t> firsts;
    // Only covered first glyphs are adjusted, so one meant for class 0 must still be listed. This
    // must run before firstClasses is moved from.
    for (const auto& entry : firstClasses) firsts.push_back(entry.first);
    std::sort(firsts.begin(), firsts.end());
    Coverage(t, firsts);
    t.SetU16(8, static_cast<uint32_t>(t.Size()));
    ClassDef(t, std::move(firstClasses));
    t.SetU16(10, static_cast<uint32_t>(t.Size()));
    ClassDef(t, std::move(secondClasses));
    return Gpos(t.bytes, false);
}

std::vector<uint8_t> KernTable(const std::vector<SKernPair>& pairs, uint16_t coverage)
{
    TTable t;
    t.U16(0);
    t.U16(1);
    t.U16(0);
    // 14 bytes of fixed fields plus 6 per pair: 26 for two pairs.
    t.U16(static_cast<uint32_t>(14 + pairs.size() * 6));
    t.U16(coverage);
    t.U16(static_cast<uint32_t>(pairs.size()));
    t.U16(0);  // search fields: not needed by a reader that checks its input
    t.U16(0);
    t.U16(0);
    for (const SKernPair& p : pairs) {
        t.U16(p.first);
        t.U16(p.second);
        t.U16(static_cast<uint16_t>(p.value));
    }
    return t.bytes;
}
