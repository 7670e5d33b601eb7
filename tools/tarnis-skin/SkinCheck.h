#pragma once
// `tarnis-skin check`: goes through a skin as the launcher would, with the
// launcher's own reader, resolver, decoders and fonts, but does not stop at
// the first problem.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tarnis-skin/Findings.h"

namespace tarnis {

struct SCheckOptions {
    std::string gameFolder;               // the current folder when empty
    std::vector<std::string> talkTables;  // empty: every vendra*.tlk of the game folder
    bool verbose = false;                 // also notes on every file found, and where
};

// What the skin holds in memory at one scale factor, at the moment it holds
// the most: the menu, or the loader picture being loaded while the buttons'
// looks are still held.
struct SMemoryRow {
    double factor = 1;
    const char* moment = "menu";  // "menu" or "loader"
    int32_t width = 0, height = 0;  // the window at that moment, in pixels at the factor
    uint64_t pictures = 0;  // decoded pictures, each file once (the launcher shares them)
    uint64_t canvas = 0;    // the window's canvas: width x height x 4
    uint64_t sounds = 0;    // cached sound files and the decoded samples playing
    uint64_t Budgeted() const { return pictures + sounds; }  // what the load budget counts
    uint64_t Total() const { return pictures + canvas + sounds; }
};

// The scale factors the memory is told at.
inline constexpr double kMemoryFactors[] = {1, 1.25, 1.5, 2};

struct SCheckResult {
    std::string gameFolder;  // absolute, with a trailing "/"
    std::string skinDescription;  // as shown in the findings
    std::vector<std::string> talkTables;  // as shown
    std::vector<SFinding> findings;       // by file, then line
    bool ok = true;  // false: the game folder could not be entered (findings say why)
    std::vector<SMemoryRow> memory;  // with verbose: one row per factor of kMemoryFactors
};

// Needs the application object (headless is enough); enters the game folder.
SCheckResult CheckSkin(const SCheckOptions& options);

// The memory rows as a table for the terminal, and as the members of the
// JSON document ("memory": [...]); both empty without rows.
std::string MemoryTable(const std::vector<SMemoryRow>& rows);
std::string MemoryJson(const std::vector<SMemoryRow>& rows);

}  // namespace tarnis
