/*
 * Checks CTalkTable on real files: TalkTableContents describes a table, sound or spoilt,
 * WriteTalkTable turns it into bytes, and the fixture stores them in a folder of the running test.
 * The array forms of operator new and delete are replaced for the whole program, so the tests can
 * also see how much memory Open asks for. Such a test sets largestArray to 0 after writing its
 * file and reads it after Open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "talktable/TalkTable.h"
#include "writers/TalkTableWriter.h"

using namespace tarnis;

// The largest array asked for since it was last reset: the entry table is
// the reader's only large array, so this shows whether it was allocated.
static std::atomic<size_t> largestArray{0};

static void* AllocateArray(size_t size)
{
    size_t seen = largestArray.load();
    // A failed exchange loads the current value into seen, so the loop ends once another thread
    // has recorded a size at least as large; the maximum is never lowered.
    while (size > seen && !largestArray.compare_exchange_weak(seen, size)) {
    }
    // malloc(0) may return null, which would look like a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](size_t size)
{
    void* p = AllocateArray(size);
    // This form of new may not return null, so running out of memory ends the program here; the
    // nothrow form below hands the null to its caller.
    if (!p) std::abort();
    return p;
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateArray(size); }
// The memory comes from malloc, so every array form of delete has to be replaced along with new
// and end in free.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

class TalkTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() / ("tarnis-tlk-" + std::to_string(getpid()) + "-" + info->name());
        // A process that ended early may have left a folder under the same id.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string WriteBytes(const std::string& bytes)
    {
        // The counter gives each table its own file, so writing a second one leaves a file that a
        // table still holds open untouched.
        const fs::path path = folder_ / ("t" + std::to_string(files_++) + ".tlk");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string Write(const TalkTableContents& tableContents) { return WriteBytes(WriteTalkTable(tableContents)); }

    // Expects `table` to be closed: nothing to read, the header zero.
    static void ExpectClosed(CTalkTable& table)
    {
        EXPECT_FALSE(table.IsOpen());
        EXPECT_EQ(table.GetString(0), "");
        EXPECT_EQ(table.Header().stringCount, 0);
        EXPECT_EQ(table.Header().languageId, 0u);
    }

    fs::path folder_;
    int files_ = 0;
};

TEST_F(TalkTableTest, V3TableGivesEachTextByReferenceAndNothingOutsideTheRange)
{
    CTalkTable table;
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Language(4).Texts({"Play", "Configure", "Exit"}))));
    EXPECT_TRUE(table.IsOpen());
    EXPECT_EQ(table.Header().languageId, 4u);
    EXPECT_EQ(table.Header().stringCount, 3);
    EXPECT_EQ(table.GetString(0), "Play");
    EXPECT_EQ(table.GetString(1), "Configure");
    EXPECT_EQ(table.GetString(2), "Exit");
    // With three texts the references run from 0 to 2, so 3 is the first one outside.
    for (int32_t outside : {3, -1, INT32_MAX, INT32_MIN}) EXPECT_EQ(table.GetString(outside), "") << outside;
    EXPECT_EQ(table.GetString(1), "Configure");  // still usable after misses
}

TEST_F(TalkTableTest, AnyVersionButV3ReadsShortEntries)
{
    // "v3.0" shows that the comparison minds case, and the last version is four zero bytes.
    const std::string versions[] = {"V1.0", "V3.1", "v3.0", "    ", std::string(4, '\0')};
    for (const std::string& version : versions) {
        SCOPED_TRACE(version);
        const TalkTableContents tableContents = TalkTableContents().Version(version).Texts({"alpha", "beta", "gamma"});
        // A 20-byte header, three entries of 36 bytes and 5 + 4 + 5 bytes of text make 142; V3.0
        // entries take 40 bytes each.
        ASSERT_EQ(WriteTalkTable(tableContents).size(), 20u + 3 * 36 + 14);
        CTalkTable table;
        ASSERT_TRUE(table.Open(Write(tableContents)));
        EXPECT_EQ(table.GetString(0), "alpha");
        EXPECT_EQ(table.GetString(2), "gamma");
    }
}

TEST_F(TalkTableTest, OpenRefusesFilesThatAreNoTalkTable)
{
    const std::string good = WriteTalkTable(TalkTableContents().Texts({"a", "b"}));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // good has its entry table in bytes 20 to 99, so the cut at 20 + 40 + 39 = 99 bytes lacks just
    // the last byte of the second entry. A count of 2 over one text needs 100 bytes, while that
    // file has 20 + 40 + 1 = 61.
    const Case cases[] = {
        {"empty file", ""},
        {"header of 19 bytes", good.substr(0, 19)},
        {"TLK with a zero byte", WriteTalkTable(TalkTableContents().Type(std::string("TLK\0", 4)).Texts({"a"}))},
        {"lower-case type", WriteTalkTable(TalkTableContents().Type("tlk ").Texts({"a"}))},
        {"entry table cut short", good.substr(0, 20 + 40 + 39)},
        {"negative count", WriteTalkTable(TalkTableContents().Texts({"a"}).Count(-1))},
        {"count larger than the file", WriteTalkTable(TalkTableContents().Texts({"a"}).Count(2))},
        {"count far larger than the file", WriteTalkTable(TalkTableContents().Texts({"a"}).Count(INT32_MAX))},
        {"count of the smallest value", WriteTalkTable(TalkTableContents().Texts({"a"}).Count(INT32_MIN))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTalkTable table;
        EXPECT_FALSE(table.Open(WriteBytes(c.bytes)));
        ExpectClosed(table);
    }
    CTalkTable table;
    EXPECT_FALSE(table.Open((folder_ / "absent.tlk").string()));
    EXPECT_FALSE(table.Open(folder_.string()));  // a folder
    ExpectClosed(table);
}

TEST_F(TalkTableTest, CountTheFileCannotHoldIsRefusedBeforeTheEntriesAreAllocated)
{
    const std::string path = Write(TalkTableContents().Texts({"a"}).Count(INT32_MAX));
    // Set to 0 after the file is written, so that only Open is measured. The declared entries
    // would take about 86 GB in the file.
    largestArray = 0;
    CTalkTable table;
    EXPECT_FALSE(table.Open(path));
    EXPECT_LT(largestArray.load(), size_t{1} << 20);

    // The same reader does allocate for a table of that size that is there.
    std::vector<std::string> texts(100000, "t");
    // This half proves that the counter sees the entry table at all; without it the limit above
    // could hold for the wrong reason. The vector of texts does not count, as std::vector takes
    // its memory through plain operator new.
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Texts(texts))));
    // A lower bound of 800,000 bytes, not the exact size of an entry in memory.
    EXPECT_GE(largestArray.load(), texts.size() * 8);
}

TEST_F(TalkTableTest, EmptyTableOpensAndGivesNothing)
{
    CTalkTable table;
    // With a count of 0 there is no entry table to read, and even reference 0 is out of range.
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Language(2))));
    EXPECT_TRUE(table.IsOpen());
    EXPECT_EQ(table.Header().languageId, 2u);
    EXPECT_EQ(table.GetString(0), "");
    EXPECT_EQ(table.GetString(-1), "");
}

TEST_F(TalkTableTest, FailedOpenClosesTheTableOpenBefore)
{
    CTalkTable table;
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Language(1).Texts({"first"}))));
    EXPECT_FALSE(table.Open((folder_ / "absent.tlk").string()));
    ExpectClosed(table);

    ASSERT_TRUE(table.Open(Write(TalkTableContents().Language(1).Texts({"first"}))));
    // The first failure has no file to open; this one has a file, but its 8 bytes are less than a
    // header.
    EXPECT_FALSE(table.Open(WriteBytes("TLK V3.0")));
    ExpectClosed(table);
}

TEST_F(TalkTableTest, SecondOpenReplacesTheFirstTable)
{
    CTalkTable table;
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Language(1).Texts({"one", "two"}))));
    // The new table has another version, so the entry size must be taken afresh from its header;
    // with one text, reference 1 must not find the old "two".
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Version("V1.0").Language(7).Texts({"uno"}))));
    EXPECT_EQ(table.Header().languageId, 7u);
    EXPECT_EQ(table.GetString(0), "uno");
    EXPECT_EQ(table.GetString(1), "");
}

TEST_F(TalkTableTest, CloseZeroesTheHeaderAndMayRepeat)
{
    CTalkTable table;
    // Close must also work on a table that was never opened.
    table.Close();
    ExpectClosed(table);
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Language(3).Texts({"x"}))));
    table.Close();
    ExpectClosed(table);
    table.Close();
    ExpectClosed(table);
}

TEST_F(TalkTableTest, TextEndingAtTheEndOfTheFileIsReadButNotOneByteMore)
{
    CTalkTable table;
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Texts({"first", "last text"}))));
    EXPECT_EQ(table.GetString(1), "last text");
    // "last text" has 9 bytes and ends the file, so a length of 10 reaches one byte past it. The
    // lookup then gives nothing at all, not the 9 bytes that are there, and the other entry stays
    // readable.
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Texts({"first", "last text"}).EntryLength(1, 10))));
    EXPECT_EQ(table.GetString(1), "");
    EXPECT_EQ(table.GetString(0), "first");
}

TEST_F(TalkTableTest, TextKeepsExactlyItsBytes)
{
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    const std::string bytes("\0A\xFF\r\n\x80 \0", 8);
    CTalkTable table;
    ASSERT_TRUE(table.Open(Write(TalkTableContents().Texts({bytes, "tail"}))));
    EXPECT_EQ(table.GetString(0), bytes);
    EXPECT_EQ(table.GetString(0).size(), 8u);
}

TEST_F(TalkTableTest, EntriesPointingOutsideTheFileGiveTheEmptyText)
{
    struct Case {
        const char* name;
        TalkTableContents tableContents;
    };
    const TalkTableContents base = TalkTableContents().Texts({"abc", "z"});
    // base has 20 + 2 * 40 = 100 bytes before its texts, so offset -4 points to byte 96, inside
    // the file but still refused. INT32_MAX twice is 4294967294, which is -2 in 32 bits. In the
    // last case the text starts at -2147483648 and ends at -1, so a check of the end against the
    // file size alone would let it pass.
    const Case cases[] = {
        {"length 0", TalkTableContents(base).EntryLength(0, 0)},
        {"negative length", TalkTableContents(base).EntryLength(0, -1)},
        {"negative offset", TalkTableContents(base).EntryOffset(0, -4)},
        {"negative text block offset", TalkTableContents(base).DataOffset(-1)},
        {"text block past the end", TalkTableContents(base).DataOffset(INT32_MAX)},
        {"offset sum past 32 bits", TalkTableContents(base).DataOffset(INT32_MAX).EntryOffset(0, INT32_MAX)},
        {"length sum past 32 bits", TalkTableContents(base).EntryLength(0, INT32_MAX)},
        {"offset and length wrapping to the start",
         TalkTableContents(base).DataOffset(0).EntryOffset(0, INT32_MIN).EntryLength(0, INT32_MAX)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTalkTable table;
        // Open succeeds all the same: a bad entry costs only its own text, not the table.
        ASSERT_TRUE(table.Open(Write(c.tableContents)));
        EXPECT_EQ(table.GetString(0), "");
    }
}

TEST_F(TalkTableTest, TextsAreReadFromTheFileAtEachLookup)
{
    // The file is kept open, so a lookup reads the file as it is now.
    const std::string path = Write(TalkTableContents().Texts({"before"}));
    CTalkTable table;
    ASSERT_TRUE(table.Open(path));
    {
        // The inner block closes the stream, so the new bytes are in the file before the lookup.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // "before" and "after!" both have 6 bytes and the text ends the file, so the entry still
        // fits.
        f.seekp(-6, std::ios::end);
        f << "after!";
    }
    EXPECT_EQ(table.GetString(0), "after!");
}

// A table the file holds only in name (a sparse file) costs no more than a
// real one: past kMaxHeldEntries the entries are read at each lookup, so
// nothing grows with the count the header declares.
TEST_F(TalkTableTest, AHugeSparseTableIsReadOnDemandAndCostsNothingPerEntry)
{
    // The first count is just past the limit, the second the largest a header can declare, about
    // 86 GB of entries. A file system that refuses such a size skips that count.
    for (const int32_t count : {kMaxHeldEntries + 1, INT32_MAX}) {
        const std::string path = Write(TalkTableContents().Texts({"first", "second"}).Count(count));
        // The entries the header declares, as holes: no disk, no time.
        if (truncate(path.c_str(), static_cast<off_t>(20 + int64_t{count} * 40)) != 0) continue;
        largestArray = 0;
        CTalkTable table;
        ASSERT_TRUE(table.Open(path)) << count;
        EXPECT_LT(largestArray.load(), size_t{1} << 20) << count;
        EXPECT_EQ(table.Header().stringCount, count);
        EXPECT_EQ(table.GetString(0), "first");
        EXPECT_EQ(table.GetString(1), "second");
        EXPECT_EQ(table.GetString(count - 1), "");  // a hole: length 0
        EXPECT_EQ(table.GetString(-1), "");
    }
}

}  // namespace
