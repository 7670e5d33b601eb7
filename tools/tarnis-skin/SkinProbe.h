#pragma once
// The launcher's skinned window without the launcher around it: it takes no
// mutex, writes no registry and starts no program. The skin author's tools
// load, paint and show skins through it, so what they report is what the
// launcher's own code makes of the skin.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skin/Highlight.h"

namespace tarnis {

class TfrmSkinProbe : public TfrmHighlight {
public:
    explicit TfrmSkinProbe(TComponent* owner);

    // What a click on button `number` would start; also told to onClick.
    void ButtonClicked(int number) override;
    // Always true. The version text is the game program's, or a sample one
    // when the folder holds no game program with a version.
    bool CheckStartup() override;

    std::function<void(int number)> onClick;
};

// The version text shown when the game folder has no game program.
extern const char* const kSampleVersion;
// The error summary the launcher passes to LoadSkin.
extern const char* const kLauncherErrorSummary;

// What a click on button `number` makes the launcher do, in words.
std::string ButtonActionText(int number);

// Makes the process look like the launcher started in `folder`: the current
// folder and the program's path. `absolute` gets the folder's absolute path
// with a trailing "/". False when the folder can't be entered.
bool EnterGameFolder(const std::string& folder, std::string& absolute);

// `given`, or else every "vendra*.tlk" of the game folder (by name order).
std::vector<std::string> FindTalkTables(const std::string& gameFolder, const std::vector<std::string>& given);

// A path as the author reads it: "/" separated, relative to the game folder
// when it lies below it.
std::string DisplayPath(const std::string& path, const std::string& gameFolder);

// A skin loaded by the launcher's LoadSkin, with the talk table `talkTable`
// (none when empty). `messages` gets the message boxes the launcher would
// have shown; the launcher stops after any of them.
struct SLoadedSkin {
    std::unique_ptr<TfrmSkinProbe> form;
    std::vector<std::string> messages;
    bool Stopped() const { return !messages.empty(); }
};
SLoadedSkin LoadSkinProbe(const std::string& gameFolder, const std::string& talkTable);

}  // namespace tarnis
