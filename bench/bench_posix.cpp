// Costs of the Linux services that the launcher pays at every start:
//  - resolving a path that exists as written, against the one stat it needs;
//  - resolving a path written in the wrong case, against one scan of its
//    largest folder (the least a case-blind lookup can cost);
//  - reading the version of a large game program, against reading the whole
//    file (our reader reads only the headers, the resource directories on the
//    way and the version block);
//  - reading the version of a program with a 100 MB resource section, against
//    that of a small program.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "platform/Files.h"
#include "platform/formats/Version.h"
#include "writers/PeWriter.h"

using namespace tarnis;

namespace {

struct Fixture {
    std::string root;
    std::string existing;  // Game/Launcher/launcher.ini as written
    std::string miscased;  // the same in the wrong case
    std::string bigFolder; // Game, with many entries
    std::string program;   // a 32 MiB program with a version resource at its end
    std::string bigResources;    // a program with a 100 MB resource section
    std::string smallProgram;    // a program of 4 KiB

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnis-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        bigFolder = root + "/Game";
        std::filesystem::create_directories(bigFolder + "/Launcher");
        for (int i = 0; i < 2000; ++i) std::fclose(std::fopen((bigFolder + "/file" + std::to_string(i) + ".dat").c_str(), "w"));
        existing = bigFolder + "/Launcher/launcher.ini";
        std::fclose(std::fopen(existing.c_str(), "w"));
        miscased = root + "\\GAME\\launcher\\LAUNCHER.INI";
        PeOptions options;
        options.pe32Plus = true;
        options.codeSize = 32u << 20;
        program = bigFolder + "/tarnis.exe";
        if (!WritePe(options).SaveTo(program)) std::abort();
        PeOptions big;
        big.resourcePadding = 100'000'000;
        bigResources = root + "/big-resources.exe";
        smallProgram = root + "/small.exe";
        if (!WritePe(big).SaveTo(bigResources) || !WritePe().SaveTo(smallProgram)) std::abort();
    }
    ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void BM_StatBaseline(benchmark::State& state)
{
    struct stat st;
    for (auto _ : state) benchmark::DoNotOptimize(stat(Files().existing.c_str(), &st));
}
BENCHMARK(BM_StatBaseline);

void BM_ResolveExisting(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ResolvePath(Files().existing));
}
BENCHMARK(BM_ResolveExisting);

void BM_ScanFolderBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        DIR* dir = opendir(Files().bigFolder.c_str());
        size_t count = 0;
        while (readdir(dir)) ++count;
        closedir(dir);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ScanFolderBaseline);

void BM_ResolveMiscased(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ResolvePath(Files().miscased));
}
BENCHMARK(BM_ResolveMiscased);

// The whole program, past the text-file limit that ReadWholeFile applies by
// default; a read that stops short is an error, not a faster baseline.
void BM_ReadWholeProgramBaseline(benchmark::State& state)
{
    const uint64_t size = std::filesystem::file_size(Files().program);
    std::string contents;
    for (auto _ : state) {
        if (!ReadWholeFile(Files().program, contents, size) || contents.size() != size) {
            state.SkipWithError("the whole program was not read");
            break;
        }
        benchmark::DoNotOptimize(contents.data());
    }
}
BENCHMARK(BM_ReadWholeProgramBaseline)->Unit(benchmark::kMicrosecond);

// The launcher's way to a version: the size, the block, the root query.
void ReadVersion(benchmark::State& state, const std::string& program)
{
    std::vector<uint8_t> block(4096);
    for (auto _ : state) {
        const DWORD size = GetFileVersionInfoSizeA(program, nullptr);
        const bool ok = size && GetFileVersionInfoA(program, 0, static_cast<DWORD>(block.size()), block.data());
        void* info = nullptr;
        UINT length = 0;
        if (!ok || !VerQueryValueA(block.data(), "\\", &info, &length)) state.SkipWithError("no version");
        benchmark::DoNotOptimize(info);
    }
}

void BM_ReadVersion(benchmark::State& state) { ReadVersion(state, Files().program); }
BENCHMARK(BM_ReadVersion)->Unit(benchmark::kMicrosecond);

void BM_ReadVersionSmallProgram(benchmark::State& state) { ReadVersion(state, Files().smallProgram); }
BENCHMARK(BM_ReadVersionSmallProgram)->Unit(benchmark::kMicrosecond);

void BM_ReadVersionBigResources(benchmark::State& state) { ReadVersion(state, Files().bigResources); }
BENCHMARK(BM_ReadVersionBigResources)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Files();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio("ResolvePath of an existing path / one stat", reporter.Best("BM_ResolveExisting"),
               reporter.Best("BM_StatBaseline"), 1.5);
    PrintRatio("ResolvePath of a miscased path / one scan of its largest folder", reporter.Best("BM_ResolveMiscased"),
               reporter.Best("BM_ScanFolderBaseline"), 2.0);
    PrintRatio("version of a 32 MiB program / reading the whole file", reporter.Best("BM_ReadVersion"),
               reporter.Best("BM_ReadWholeProgramBaseline"), 0.05);
    PrintRatio("version of a program with a 100 MB resource section / of a 4 KiB program",
               reporter.Best("BM_ReadVersionBigResources"), reporter.Best("BM_ReadVersionSmallProgram"), 1.2);
    benchmark::Shutdown();
    return 0;
}
