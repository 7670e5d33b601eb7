// TIniFile reading every key of a 200-button skin description, against inih
// parsing the same file and storing its values.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "platform/formats/IniFiles.h"

using namespace tarnis;

namespace {

// A skin description is written once to a temporary file, both benchmarks start again from its
// path in every iteration, and main prints the ratio of their best times. SkinPath ties them
// together: its first call writes the file, and later calls only return the path. The TIniFile
// side asks for keys by name, while the inih side is handed each value through StoreValue and puts
// it into a map.
constexpr int kButtons = 200;

const std::string& SkinPath()
{
    // The lambda runs only at the first call. main makes that call before the benchmarks start, so
    // writing the file is not timed.
    static const std::string path = [] {
        std::string text =
            "[General]\nLanguage=0\nbackground=background.bmp\nBackgroundSound=background.wav\nClickSound=click.wav\n\n"
            "[Messages]\nErrorSummary=Please restore the installation or reinstall the game.\nCaption=1\n"
            "NoBackground=The background image could not be located.\nNoButtonImage=No images specified for button.\n"
            "NotInstalled=2\nErrorRunConfig=Unable to run the configuration program.\n"
            "ErrorRunUpdate=Unable to run the update program.\nErrorRunGame=Unable to start the game.\n"
            "NoConfiguration=The game must be configured prior to starting.\n\n";
        for (int i = 1; i <= kButtons; ++i) {
            const std::string n = std::to_string(i);
            // Button 3, for example, gets x=23, y=120 and label=103. x runs from 21 to 220, so it
            // can't be mistaken for the -1 with which BM_TIniFile detects the end of the buttons.
            text += "[Button" + n + "]\nx=" + std::to_string(20 + i) + "\ny=" + std::to_string(40 * i) +
                    "\ndown=buttons\\button" + n + "_down.bmp\nover=buttons\\button" + n +
                    "_over.bmp\nup=buttons\\button" + n + "_up.bmp\nlabel=" + std::to_string(100 + i) +
                    "\ntransparency=255,0,255\n\n";
        }
        text += "[Version]\nx=12\ny=460\n\n[Loader]\nbackground=loader.bmp\nDelay=15\n";
        // The process id keeps two runs at the same time from sharing a file.
        const auto p = std::filesystem::temp_directory_path() / ("tarnis-bench-" + std::to_string(getpid()) + ".ini");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone gets its path.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }();
    return path;
}

// Everything the launcher reads from its skin description, as the window does.
void BM_TIniFile(benchmark::State& state)
{
    static const char* const kMessages[] = {"ErrorSummary", "Caption",       "NoBackground",
                                            "NoButtonImage", "NotInstalled", "ErrorRunConfig",
                                            "ErrorRunUpdate", "ErrorRunGame", "NoConfiguration"};
    std::vector<std::string> sections;
    // One name more than there are buttons: Button201 is not in the file, so the reading loop ends
    // on a missing section and that failed lookup is timed too. The names are built here to keep
    // their cost out of the timing.
    for (int i = 1; i <= kButtons + 1; ++i) sections.push_back("Button" + std::to_string(i));
    for (auto _ : state) {
        const TIniFile ini(SkinPath());
        // Each value read goes into this sum, which DoNotOptimize keeps alive, so the compiler
        // can't drop the reads as unused.
        size_t sum = 0;
        sum += static_cast<size_t>(ini.ReadInteger("General", "Language", 0));
        sum += ini.ReadString("General", "background", "background.bmp").size();
        sum += ini.ReadString("General", "BackgroundSound", "background.wav").size();
        sum += ini.ReadString("General", "ClickSound", "click.wav").size();
        for (const char* key : kMessages) sum += ini.ReadString("Messages", key, "").size();
        for (const std::string& section : sections) {
            if (ini.ReadInteger(section, "x", -1) == -1) break;
            sum += static_cast<size_t>(ini.ReadInteger(section, "y", -1));
            sum += ini.ReadString(section, "down", "button_down.bmp").size();
            sum += ini.ReadString(section, "over", "button_over.bmp").size();
            sum += ini.ReadString(section, "up", "button_up.bmp").size();
            sum += ini.ReadString(section, "label", "").size();
            sum += ini.ReadString(section, "transparency", "").size();
        }
        sum += static_cast<size_t>(ini.ReadInteger("Version", "x", -1) + ini.ReadInteger("Version", "y", -1));
        sum += ini.ReadString("Loader", "background", "").size();
        sum += static_cast<size_t>(ini.ReadInteger("Loader", "Delay", 15));
        benchmark::DoNotOptimize(sum);
    }
}

// inih calls this for each name and value it parses, with user being the map that BM_Inih gave to
// ini_parse. Returning non-zero tells it to go on.
int StoreValue(void* user, const char* section, const char* name, const char* value)
{
    auto& values = *static_cast<std::unordered_map<std::string, std::string>*>(user);
    std::string key(section);
    // A newline can't occur within a section or name read from one line, so the joined keys stay
    // distinct: "a" with "bc" and "ab" with "c" would otherwise both become "abc".
    key += '\n';
    key += name;
    // The map gets its own copy of the text, because inih's pointers are good only during the
    // call. If a key comes twice, the first value stays.
    values.emplace(std::move(key), value);
    return 1;
}

void BM_Inih(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> values;
        if (ini_parse(SkinPath().c_str(), StoreValue, &values) != 0) state.SkipWithError("inih failed");
        benchmark::DoNotOptimize(values.size());
    }
}

// The reporter keeps the fastest of the five repetitions and passes over their mean, median and
// deviation. It files times under the bare function name, without the repetition suffix, so main
// can ask for plain BM_TIniFile.
BENCHMARK(BM_TIniFile)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_Inih)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SkinPath();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    // A benchmark left out by a filter has NaN as its best time, and the line then says MISSED,
    // since no comparison with NaN holds.
    PrintRatio("TIniFile reading a 200-button skin / inih parsing and storing it", reporter.Best("BM_TIniFile"),
               reporter.Best("BM_Inih"), 1.0);
    std::remove(SkinPath().c_str());
    benchmark::Shutdown();
    return 0;
}
