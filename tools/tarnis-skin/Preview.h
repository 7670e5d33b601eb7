#pragma once
// `tarnis-skin preview`: the skin as the launcher paints it, as PNG files.
#include <string>
#include <vector>

#include "platform/BmpDecoder.h"

namespace tarnis {

// One render: the talk table it was made with, the state, and the picture.
struct SPreview {
    std::string table;     // as shown ("vendra-pl.tlk"), empty without a table
    uint32_t language = 0;
    std::string state;     // "menu", "hovered 2", "pressed 2", "loader"
    std::string fileName;  // "vendra-pl-hovered-2.png"
    TBitmapImage image;
};

// Every render of the skin of `gameFolder` with each talk table (`tables`, or
// every vendra*.tlk there). Needs the application object; enters the game
// folder. `problems` gets what kept a table from being rendered.
std::vector<SPreview> RenderPreviews(const std::string& gameFolder, const std::vector<std::string>& tables,
                                     std::vector<std::string>& problems);

// The renders side by side, each labelled with its table, language and state.
TBitmapImage ContactSheet(const std::vector<SPreview>& previews);

// The command: writes every render and contact-sheet.png into `outFolder`.
int RunPreview(const std::string& gameFolder, const std::vector<std::string>& tables, const std::string& outFolder);

}  // namespace tarnis
