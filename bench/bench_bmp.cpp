// Decoding an 800x600 skin bitmap into 0x00RRGGBB pixels: our decoder against
// SDL's loader followed by its conversion to SDL_PIXELFORMAT_RGB888, the same
// result, both from memory. Four kinds of file: 24-bit, 8-bit, RLE8, 32-bit.
#include "bench/BenchRatio.h"
#include "platform/formats/BmpDecoder.h"
#include "writers/BmpWriter.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace tarnis;

namespace {

// Prepare builds the four files in memory, then Ours and Sdl decode the same bytes under paired
// names such as ours/rle8 and sdl/rle8, and main looks up each pair in the reporter to print one
// ratio per kind. Files() is the state they share. It has to be filled before a benchmark runs,
// because looking up a kind that is not there inserts an empty file.
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

// A skin-like picture: flat panels and gradients (long runs) with busy detail.
TBitmapImage SkinPicture(uint32_t colours)
{
    TBitmapImage img;
    img.width = kWidth;
    img.height = kHeight;
    img.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            uint32_t c;
            // uy / 8 stays the same for eight rows, so a panel is one colour along a row: row 16
            // gives 0x203040 + 2 * 0x010101 = 0x223242. The last panel row, 449, adds 56 to each
            // channel, so none carries into the next.
            if (y < 80 || (x > 200 && x < 600 && y > 200 && y < 450))
                c = 0x203040 + (uy / 8) * 0x010101;  // panels: runs
            else
                c = ((ux * 3 + uy) & 0xFF) << 16 | ((ux ^ uy) & 0xFF) << 8 | ((ux * uy / 7) & 0xFF);
            // Zero keeps full colour. Otherwise the pixel is folded to an index k below colours
            // and recoloured from k alone, so 256 leaves no more colours than an 8-bit palette
            // holds. For k = 3 the channels are 291 & 0xFF = 0x23, 0x9F and 0x57.
            if (colours) {
                const uint32_t k = ((c >> 16) * 7 + (c >> 8 & 0xFF) * 3 + (c & 0xFF)) % colours;
                c = (k * 97 & 0xFF) << 16 | (k * 53 & 0xFF) << 8 | (k * 29 & 0xFF);
            }
            img.pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = c;
        }
    return img;
}

std::map<std::string, std::string>& Files()
{
    static std::map<std::string, std::string> files;
    return files;
}

void Prepare()
{
    SBmpOptions o;
    o.bits = 24;
    Files()["24bit"] = WriteBmp(SkinPicture(0), o);
    o.bits = 8;
    Files()["8bit"] = WriteBmp(SkinPicture(256), o);
    // bits is still 8 here, as RLE8 requires, and the picture is that of the plain 8-bit file, so
    // the two kinds differ only in compression.
    o.compression = EBmpCompression::Rle8;
    Files()["rle8"] = WriteBmp(SkinPicture(256), o);
    // Starts from fresh options, so that the RLE8 setting does not carry over to the 32-bit file.
    o = SBmpOptions{};
    o.bits = 32;
    Files()["32bit"] = WriteBmp(SkinPicture(0), o);
}

void Ours(benchmark::State& state, const std::string& kind)
{
    const std::string& file = Files()[kind];
    for (auto _ : state) {
        // Declared inside the loop, so that each pass pays for its own pixel storage, as SDL does
        // for its surfaces.
        TBitmapImage image;
        if (!DecodeBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size(), image))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void Sdl(benchmark::State& state, const std::string& kind)
{
    const std::string& file = Files()[kind];
    for (auto _ : state) {
        // The final 1 makes SDL close the stream itself, even when loading fails, so neither path
        // below has to.
        SDL_Surface* loaded = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
        if (!loaded) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
        benchmark::DoNotOptimize(converted ? converted->pixels : nullptr);
        SDL_FreeSurface(converted);
        SDL_FreeSurface(loaded);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Prepare();
    const char* kinds[] = {"24bit", "8bit", "rle8", "32bit"};
    for (const char* kind : kinds) {
        benchmark::RegisterBenchmark((std::string("ours/") + kind).c_str(), Ours, std::string(kind))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("sdl/") + kind).c_str(), Sdl, std::string(kind))
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    // CPU time: the wall clock of a shared machine counts other programs too.
    BestTimeReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const char* kind : kinds) {
        const double ours = reporter.Best(std::string("ours/") + kind);
        const double sdl = reporter.Best(std::string("sdl/") + kind);
        if (std::isnan(ours) || std::isnan(sdl)) continue;  // filtered out or failed
        const std::string what = std::string("decode ") + kind + " 800x600 (ours / SDL_LoadBMP_RW+SDL_ConvertSurfaceFormat)";
        PrintRatio(what.c_str(), ours, sdl, 1.0);
    }
    return 0;
}
