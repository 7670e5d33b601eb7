// The kerning reader: the pairs of real-shaped 'GPOS' and 'kern' tables, and
// hostile tables, which kern nothing and read nothing outside themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/formats/internal/Kerning.h"
#include "writers/KerningWriter.h"

using namespace tarnis;

namespace {

// Glyph numbers as a face would have them.
constexpr uint16_t A = 36, V = 57, T = 55, o = 82, H = 43;

const std::vector<SKernPair> kPairs = {{A, V, -80}, {T, o, -120}, {A, T, -60}};

std::vector<uint8_t> ClassTable()
{
    // A and T are classes 1 and 2 as first glyphs; V, o and T classes 1, 2 and 3 as second ones.
    return GposClassTable({{A, 1}, {T, 2}}, {{V, 1}, {o, 2}, {T, 3}}, {{0, 0, 0, 0}, {0, -80, 0, -60}, {0, 0, -120, 0}});
}

// Each table with what it is.
struct TSeed {
    const char* name;
    bool positions;  // a 'GPOS' table, else a 'kern' one
    std::vector<uint8_t> table;
};

std::vector<TSeed> Seeds()
{
    return {
        {"gpos-pairs", true, GposPairTable(kPairs)},
        {"gpos-extension", true, GposPairTable(kPairs, true)},
        {"gpos-classes", true, ClassTable()},
        {"kern", false, KernTable(kPairs)},
    };
}

TPairKerning Load(const TSeed& seed)
{
    TPairKerning kerning;
    if (seed.positions)
        kerning.LoadPositions(seed.table);
    else
        kerning.LoadKernTable(seed.table);
    return kerning;
}

TEST(Kerning, PairsOfEveryFormOfTable)
{
    for (const TSeed& seed : Seeds()) {
        const TPairKerning kerning = Load(seed);
        ASSERT_FALSE(kerning.Empty()) << seed.name;
        EXPECT_EQ(kerning.Adjustment(A, V), -80) << seed.name;
        EXPECT_EQ(kerning.Adjustment(T, o), -120) << seed.name;
        EXPECT_EQ(kerning.Adjustment(A, T), -60) << seed.name;
        EXPECT_EQ(kerning.Adjustment(V, A), 0) << seed.name;  // a pair has its order
        EXPECT_EQ(kerning.Adjustment(H, H), 0) << seed.name;
        EXPECT_EQ(kerning.Adjustment(0x10000 + A, V), 0) << seed.name;
    }
}

TEST(Kerning, KernTableSubtablesAddUpOrOverride)
{
    std::vector<uint8_t> table = KernTable({{A, V, -80}});
    const std::vector<uint8_t> second = KernTable({{A, V, -30}}, 0x0009);  // the override flag
    table.insert(table.end(), second.begin() + 4, second.end());
    table[3] = 2;
    TPairKerning kerning;
    ASSERT_TRUE(kerning.LoadKernTable(table));
    EXPECT_EQ(kerning.Adjustment(A, V), -30);
    table[29] = 0x01;  // the second one without the flag: the sum
    ASSERT_TRUE(kerning.LoadKernTable(table));
    EXPECT_EQ(kerning.Adjustment(A, V), -110);
    // Vertical or cross-stream subtables are not for a line of text.
    TPairKerning vertical;
    EXPECT_FALSE(vertical.LoadKernTable(KernTable(kPairs, 0x0000)));
    EXPECT_FALSE(vertical.LoadKernTable(KernTable(kPairs, 0x0005)));
    EXPECT_TRUE(vertical.Empty());
}

void Put16(std::vector<uint8_t>& table, size_t at, uint16_t v)
{
    if (at + 1 < table.size()) {
        table[at] = static_cast<uint8_t>(v >> 8);
        table[at + 1] = static_cast<uint8_t>(v);
    }
}

// Hostile tables: offsets and counts that reach past the end, cut tables,
// tables of other versions. The reader must neither crash nor read outside
// (the sanitizers watch), and whatever it finds is bounded.
TEST(Kerning, HostileTablesKernNothingOutsideThemselves)
{
    const std::vector<uint8_t> pairs = GposPairTable(kPairs), classes = ClassTable(), kern = KernTable(kPairs);
    struct Case {
        const char* name;
        bool positions;
        std::vector<uint8_t> table;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"empty position table", true, {}, [](auto&) {}},
        {"header only", true, std::vector<uint8_t>(pairs.begin(), pairs.begin() + 10), [](auto&) {}},
        {"feature list past the end", true, pairs, [](auto& t) { Put16(t, 6, 0xFFF0); }},
        {"lookup list past the end", true, pairs, [](auto& t) { Put16(t, 8, 0xFFF0); }},
        {"huge feature count", true, pairs, [](auto& t) { Put16(t, 12, 0xFFFF); }},
        {"huge lookup count", true, pairs, [](auto& t) { Put16(t, 26, 0xFFFF); }},
        {"feature's lookup index out of range", true, pairs, [](auto& t) { Put16(t, 24, 7); }},
        {"huge subtable count", true, pairs, [](auto& t) { Put16(t, 34, 0xFFFF); }},
        {"subtable past the end", true, pairs, [](auto& t) { Put16(t, 36, 0xFFFF); }},
        {"coverage past the end", true, pairs, [](auto& t) { Put16(t, 40, 0xFFFF); }},
        {"pair set count huge", true, pairs, [](auto& t) { Put16(t, 46, 0xFFFF); }},
        {"cut in the pair sets", true, std::vector<uint8_t>(pairs.begin(), pairs.end() - 12), [](auto&) {}},
        {"extension offset far out", true, GposPairTable(kPairs, true), [](auto& t) {
             t[42] = 0xFF;
             t[43] = 0xFF;
             t[44] = 0xFF;
         }},
        {"class counts huge", true, classes, [](auto& t) {
             Put16(t, 50, 0xFFFF);
             Put16(t, 52, 0xFFFF);
         }},
        {"class definition past the end", true, classes, [](auto& t) { Put16(t, 46, 0xFFFF); }},
        {"value formats with every bit", true, pairs, [](auto& t) { Put16(t, 42, 0xFFFF); }},
        {"kern table of another version", false, kern, [](auto& t) { Put16(t, 0, 1); }},
        {"kern pair count past the end", false, kern, [](auto& t) { Put16(t, 10, 0xFFFF); }},
        {"kern subtable length past the end", false, kern, [](auto& t) { Put16(t, 6, 0xFFFF); }},
        {"kern subtable length too short", false, kern, [](auto& t) { Put16(t, 6, 3); }},
        {"kern table cut", false, std::vector<uint8_t>(kern.begin(), kern.begin() + 9), [](auto&) {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> table = c.table;
        c.spoil(table);
        TPairKerning kerning;
        if (c.positions)
            kerning.LoadPositions(table);
        else
            kerning.LoadKernTable(table);
        for (uint32_t first : {0u, 1u, uint32_t{A}, uint32_t{T}, 0xFFFFu})
            for (uint32_t second : {0u, uint32_t{V}, uint32_t{o}, 0xFFFFu}) {
                const int32_t value = kerning.Adjustment(first, second);
                EXPECT_LE(std::abs(value), 32768 * 1024) << c.name;
            }
    }
}

// The fuzz target's seeds are the writer's tables, each after the byte that
// says which table it is. TARNIS_WRITE_SEEDS=1 writes them anew.
TEST(Kerning, FuzzSeedsAreTheWritersTables)
{
    const char* source = std::getenv("TARNIS_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "TARNIS_SOURCE_DIR not set";
    const std::filesystem::path folder = std::filesystem::path(source) / "fuzz" / "corpus" / "kerning";
    const bool write = std::getenv("TARNIS_WRITE_SEEDS") != nullptr;
    if (write) std::filesystem::create_directories(folder);
    for (const TSeed& seed : Seeds()) {
        std::vector<uint8_t> bytes{static_cast<uint8_t>(seed.positions ? 0 : 1)};
        bytes.insert(bytes.end(), seed.table.begin(), seed.table.end());
        const std::filesystem::path path = folder / seed.name;
        if (write) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << path;
    }
}

}  // namespace
