// CTalkTable against the plain reads it is built on:
//  - Open of a 1,000,000-entry "V3.0" table against one fread of the same
//    entry bytes into a fresh buffer;
//  - GetString of random references against one pread of the same bytes;
//  - memory an open table holds per entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatio.h"
#include "talktable/TalkTable.h"
#include "writers/TalkTableWriter.h"

using namespace tarnis;

namespace {

// A table of generated texts is written to a temporary file, and Open and GetString are each timed
// beside a plain read of the same bytes. TheFixture holds what both sides share: the path, the
// random references, and the place of each referenced text, worked out from the file layout. main
// builds it before the benchmarks, so that its cost is not timed, then measures the heap an open
// table holds and removes the file at the end.
constexpr int32_t kEntries = 1000000;

struct Fixture {
    std::string path;
    std::vector<int32_t> refs;  // random references
    // places[k] describes the text of refs[k]. This pairing makes BM_GetString and BM_Pread go
    // through the same texts in the same order.
    std::vector<std::pair<int64_t, int32_t>> places;  // file offset and length of each reference's text
};

Fixture& TheFixture()
{
    static Fixture f = [] {
        Fixture fx;
        TalkTableContents tableContents;
        tableContents.version = "V3.0";
        tableContents.texts.reserve(kEntries);
        for (int32_t i = 0; i < kEntries; ++i) tableContents.texts.push_back("Text number " + std::to_string(i) + " of the table");
        fx.path = (std::filesystem::temp_directory_path() / ("tarnis-bench-" + std::to_string(getpid()) + ".tlk")).string();
        if (!WriteTalkTableFile(fx.path, tableContents)) {
            std::fprintf(stderr, "can't write %s\n", fx.path.c_str());
            std::exit(1);
        }
        // The texts begin after a 20-byte header and 40 bytes for each entry, at 40,000,020.
        // BM_FreadEntries relies on the same two sizes.
        const int64_t dataOffset = 20 + int64_t{kEntries} * 40;
        std::vector<int64_t> offsets(kEntries);
        int64_t at = dataOffset;
        for (int32_t i = 0; i < kEntries; ++i) {
            // The texts lie back to back in reference order. "Text number 0 of the table" has 26
            // bytes, so text 1 begins at 40,000,046.
            offsets[i] = at;
            at += static_cast<int64_t>(tableContents.texts[i].size());
        }
        // The fixed seed repeats the same references from run to run, so that results can be
        // compared.
        std::mt19937 random(42);
        std::uniform_int_distribution<int32_t> pick(0, kEntries - 1);
        // The count is a power of two, so the benchmarks can wrap their index with & 4095 instead
        // of a division. Another count would need another mask.
        for (int i = 0; i < 4096; ++i) {
            const int32_t r = pick(random);
            fx.refs.push_back(r);
            fx.places.emplace_back(offsets[r], static_cast<int32_t>(tableContents.texts[r].size()));
        }
        return fx;
    }();
    return f;
}

void BM_Open(benchmark::State& state)
{
    const Fixture& fx = TheFixture();
    for (auto _ : state) {
        // Made and destroyed within the iteration, so releasing the table's memory is timed too,
        // just as the baseline times its free and fclose.
        CTalkTable table;
        if (!table.Open(fx.path)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(table.Header().stringCount);
    }
}

void BM_FreadEntries(benchmark::State& state)
{
    const Fixture& fx = TheFixture();
    const size_t bytes = size_t{kEntries} * 40;
    for (auto _ : state) {
        FILE* f = std::fopen(fx.path.c_str(), "rb");
        auto* buffer = static_cast<char*>(std::malloc(bytes));
        std::fseek(f, 20, SEEK_SET);
        if (std::fread(buffer, 40, kEntries, f) != static_cast<size_t>(kEntries)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer);
        // With the buffer's address passed to DoNotOptimize, this makes the compiler assume that
        // its contents are read, so the fread counts as needed work.
        benchmark::ClobberMemory();
        std::free(buffer);
        std::fclose(f);
    }
}

void BM_GetString(benchmark::State& state)
{
    const Fixture& fx = TheFixture();
    // Opened once outside the loop, so that only the lookups are timed.
    CTalkTable table;
    if (!table.Open(fx.path)) state.SkipWithError("open failed");
    size_t i = 0;
    for (auto _ : state) {
        std::string text = table.GetString(fx.refs[i++ & 4095]);
        benchmark::DoNotOptimize(text);
    }
}

void BM_Pread(benchmark::State& state)
{
    const Fixture& fx = TheFixture();
    const int fd = open(fx.path.c_str(), O_RDONLY);
    // Ample for these texts: the longest, such as number 999999, has 31 bytes.
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        // The index goes on counting and the mask wraps it, so the pass after place 4095 uses
        // place 0 again.
        const auto& [offset, length] = fx.places[i++ & 4095];
        benchmark::DoNotOptimize(pread(fd, buffer, static_cast<size_t>(length), offset));
        benchmark::ClobberMemory();
    }
    close(fd);
}

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_FreadEntries)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GetString)->Repetitions(5);
BENCHMARK(BM_Pread)->Repetitions(5);

// Heap bytes an open table holds, from the allocator's own count.
double BytesPerEntry()
{
    const Fixture& fx = TheFixture();
    const struct mallinfo2 before = mallinfo2();
    // Allocated with new so that the object itself counts as heap, along with what Open allocates.
    auto* table = new CTalkTable;
    if (!table->Open(fx.path)) return -1;
    const struct mallinfo2 after = mallinfo2();
    // uordblks counts bytes in use within the heap and hblkhd those in separately mapped blocks,
    // where glibc puts large allocations. Both are needed, or a big array could go unseen. A
    // growth of 10,000,000 bytes would be 10 per entry.
    const double held = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    delete table;
    return held / kEntries;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TheFixture();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double perEntry = BytesPerEntry();
    std::printf("\n");
    PrintRatio("Open / fread of the entries", reporter.Best("BM_Open"), reporter.Best("BM_FreadEntries"), 1.1);
    PrintRatio("GetString / pread of the text", reporter.Best("BM_GetString"), reporter.Best("BM_Pread"), 1.2);
    std::printf("memory of an open %d-entry table: %.2f bytes per entry (goal <= 10) %s\n", kEntries, perEntry,
                perEntry <= 10 ? "ok" : "MISSED");
    std::remove(TheFixture().path.c_str());
    benchmark::Shutdown();
    return 0;
}
