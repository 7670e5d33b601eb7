#pragma once
// `tarnis-skin check`: goes through a skin as the launcher would, with the
// launcher's own reader, resolver, decoders and fonts, but does not stop at
// the first problem.
#include <string>
#include <vector>

#include "tools/tarnis-skin/Findings.h"

namespace tarnis {

struct SCheckOptions {
    std::string gameFolder;               // the current folder when empty
    std::vector<std::string> talkTables;  // empty: every vendra*.tlk of the game folder
    bool verbose = false;                 // also notes on every file found, and where
};

struct SCheckResult {
    std::string gameFolder;  // absolute, with a trailing "/"
    std::string skinDescription;  // as shown in the findings
    std::vector<std::string> talkTables;  // as shown
    std::vector<SFinding> findings;       // by file, then line
    bool ok = true;  // false: the game folder could not be entered (findings say why)
};

// Needs the application object (headless is enough); enters the game folder.
SCheckResult CheckSkin(const SCheckOptions& options);

}  // namespace tarnis
