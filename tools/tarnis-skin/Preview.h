#pragma once
// `tarnis-skin preview`: the skin as the launcher paints it, as PNG files.
#include <string>
#include <vector>

#include "platform/formats/BmpDecoder.h"

namespace tarnis {

// The scale factors the menu is rendered at (the window's size and the
// pictures drawn as on a screen of that many times 96 dpi).
inline constexpr double kPreviewScales[] = {1, 1.25, 1.5, 2};

// One render: the talk table it was made with, the state, and the picture.
struct SPreview {
    std::string table;     // as shown ("vendra-pl.tlk"), empty without a table
    uint32_t language = 0;
    std::string state;     // "menu", "hovered 2", "pressed 2", "focused 2", "loader", "scale 1.5"
    std::string fileName;  // "vendra-pl-hovered-2.png", "vendra-pl-scale-1.5.png"
    TBitmapImage image;    // in the window's pixels: at a scale, that many per skin pixel
    double scale = 1;
};

// Every render of the skin of `gameFolder` with each talk table (`tables`, or
// every vendra*.tlk there). Needs the application object; enters the game
// folder. `problems` gets what kept a table from being rendered.
std::vector<SPreview> RenderPreviews(const std::string& gameFolder, const std::vector<std::string>& tables,
                                     std::vector<std::string>& problems);

// The renders side by side, each labelled with its table, language and state:
// per table a row of the menu and each button hovered, one of the loader and
// each button pressed, one of each button focused, and one of the menu at
// each scale. Each render is shown at half its size (so the scales keep
// their proportions).
TBitmapImage ContactSheet(const std::vector<SPreview>& previews);

// The command: writes every render and contact-sheet.png into `outFolder`.
int RunPreview(const std::string& gameFolder, const std::vector<std::string>& tables, const std::string& outFolder);

}  // namespace tarnis
