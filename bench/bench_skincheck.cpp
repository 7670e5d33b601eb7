// tarnis-skin check on skins of 1,000, 10,000 and 100,000 buttons: the time
// grows with the skin's size, not with its square.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "BenchRatio.h"
#include "platform/Forms.h"
#include "platform/Testing.h"
#include "tests/support/SkinWriter.h"
#include "tools/tarnis-skin/SkinCheck.h"

using namespace tarnis;

namespace {

// Skin writes a skin to disk the first time its size is asked for, BM_CheckSkin times CheckSkin on
// it, and main compares the largest size with ten times the middle one. Time that grew with the
// square of the size would make that ratio about 10, far above the goal of 1.5. The headless
// platform and the application are set up in main before the benchmarks run.
constexpr int kSide = 8;      // each button is 8x8 pixels, side by side
constexpr int kColumns = 400;  // a 3200-pixel-wide background

// A skin of `buttons` buttons, made once per size.
const SkinFolder& Skin(int buttons)
{
    static std::map<int, std::unique_ptr<SkinFolder>> skins;
    // A new size gets a null pointer here, which marks a skin not made yet. Keeping the skins
    // matters because the library may call a benchmark several times to settle its iteration
    // count. Later insertions don't move a folder, so returned references stay valid.
    auto& folder = skins[buttons];
    if (folder) return *folder;
    folder = std::make_unique<SkinFolder>();
    // Rounds up so that a partly filled last row counts: 1,000 buttons give 1399 / 400 = 3 rows, a
    // background 24 pixels high.
    const int rows = (buttons + kColumns - 1) / kColumns;
    std::string ini = "[General]\nbackground=background.bmp\n";
    for (int n = 1; n <= buttons; ++n) {
        const int i = n - 1;
        // Evaluated from left to right, as column times side. Button 402 has i = 401, so it lies
        // at x = 8, y = 8.
        ini += "[Button" + std::to_string(n) + "]\nx=" + std::to_string(i % kColumns * kSide) + "\ny=" +
               std::to_string(i / kColumns * kSide) + "\nup=up.bmp\nover=over.bmp\ndown=down.bmp\nlabel=" +
               std::to_string(n) + "\ntransparency=255,0,255\n";
    }
    ini += "[Version]\nx=10\ny=10\n";
    TBitmapImage look = SolidImage(kSide, kSide, 0x808080);
    // One corner pixel has the 255,0,255 that each button names as its transparency, so that
    // colour does occur in the images.
    look.pixels[0] = 0xFF00FF;
    if (!folder->WriteIni(ini) || !folder->WriteBitmap("launcher/background.bmp", kColumns * kSide, rows * kSide, 0x204060) ||
        !folder->WriteBitmap("launcher/up.bmp", look) || !folder->WriteBitmap("launcher/over.bmp", look) ||
        !folder->WriteBitmap("launcher/down.bmp", look))
        std::fprintf(stderr, "bench_skincheck: can't write the skin\n");
    return *folder;
}

void BM_CheckSkin(benchmark::State& state, int buttons)
{
    const SkinFolder& folder = Skin(buttons);
    const auto previous = std::filesystem::current_path();
    size_t findings = 0;
    for (auto _ : state) {
        SCheckOptions options;
        options.gameFolder = folder.Root();
        const SCheckResult result = CheckSkin(options);
        findings = result.findings.size();
        benchmark::DoNotOptimize(findings);
    }
    // Puts the working directory back, so that a change to it during the checks can't affect what
    // runs next.
    std::filesystem::current_path(previous);
    state.counters["findings"] = static_cast<double>(findings);
}
// Each size has its own function because the reporter files times by function name without
// arguments. Sizes given as arguments to one benchmark would share an entry, and the quickest
// would stand for all.
void BM_Check1000(benchmark::State& state) { BM_CheckSkin(state, 1000); }
void BM_Check10000(benchmark::State& state) { BM_CheckSkin(state, 10000); }
void BM_Check100000(benchmark::State& state) { BM_CheckSkin(state, 100000); }
BENCHMARK(BM_Check1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PlatformTesting::UseHeadless();
    TApplication application;
    application.SetTitle("Tarnis");
    application.Initialize();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Linear: ten times the buttons take about ten times as long.
    PrintRatio("check, 100,000 buttons against 10 x 10,000", reporter.Best("BM_Check100000"),
               10 * reporter.Best("BM_Check10000"), 1.5);
    benchmark::Shutdown();
    return 0;
}
