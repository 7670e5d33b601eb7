/*
 * Loads a skin into a probe window and settles the paths and wording that the tools around it use.
 * EnterGameFolder has to run first: it sets the current folder and the program path, and the
 * absolute folder it gives, with its trailing separator, is what the other functions take as the
 * game folder. LoadSkinProbe then turns message boxes into strings, so a failed load comes back as
 * data and not as a dialog.
 */
#include "tools/tarnis-skin/SkinProbe.h"

#include <algorithm>
#include <filesystem>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Embedding.h"
#include "platform/Files.h"

namespace tarnis {

const char* const kSampleVersion = "v1.00";
const char* const kLauncherErrorSummary = "Please restore the installation or reinstall the game.";

TfrmSkinProbe::TfrmSkinProbe(TComponent* owner) : TfrmHighlight(owner) {}

void TfrmSkinProbe::ButtonClicked(int number)
{
    // Calling an empty std::function throws, so a form without a listener has to skip the call.
    if (onClick) onClick(number);
}

bool TfrmSkinProbe::CheckStartup()
{
    std::string text;
    // The && binds tighter than the ?:, so the sample text serves both when the read fails and
    // when it succeeds with an empty text.
    versionText = GetFileVersionText(appFolder + "tarnis.exe", text) && !text.empty() ? text : kSampleVersion;
    return true;
}

std::string ButtonActionText(int number)
{
    switch (number) {
    case 1: return "play: tnconfig.exe -firstrun while tarnis.ini says firstrun, then tarnis.exe, then the loader picture";
    case 2: return "configure: tnconfig.exe (no arguments), waiting for it";
    case 3: return "update: tnupdate.exe -launch, then the launcher closes";
    default: return "quit: the launcher closes";
    }
}

bool EnterGameFolder(const std::string& folder, std::string& absolute)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
    if (error || !std::filesystem::is_directory(path, error)) return false;
    std::filesystem::current_path(path, error);
    if (error) return false;
    // Read back after the change of folder, and written only on success: a caller's string stays
    // as it was when false is returned.
    absolute = std::filesystem::current_path().string();
    absolute = IncludeTrailingPathDelimiter(absolute);
    // The launcher lies in the game folder and is started from there.
#ifdef _WIN32
    PlatformEmbedding::SetExeName(absolute + "tarnis-launcher.exe");
#else
    PlatformEmbedding::SetExeName(absolute + "tarnis-launcher");
#endif
    return true;
}

std::vector<std::string> FindTalkTables(const std::string& gameFolder, const std::vector<std::string>& given)
{
    if (!given.empty()) return given;
    std::vector<std::string> tables;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(gameFolder, error)) {
        const std::string name = entry.path().filename().string();
        std::string folded = name;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The shortest match is "vendra.tlk" with its 10 characters. Only the folded copy is
        // compared, so "Vendra2.TLK" is found too and keeps its own spelling in the result.
        if (folded.rfind("vendra", 0) == 0 && folded.size() >= 10 && folded.compare(folded.size() - 4, 4, ".tlk") == 0 &&
            entry.is_regular_file(error))
            tables.push_back(gameFolder + name);
    }
    // A directory is listed in no particular order; sorting makes runs repeatable.
    std::sort(tables.begin(), tables.end());
    return tables;
}

std::string DisplayPath(const std::string& path, const std::string& gameFolder)
{
    std::string shown = ResolvePath(path);
    // The trailing separator keeps neighbours apart: with "/games/tarnis/" the path
    // "/games/tarnis/launcher/a.bmp" becomes "launcher/a.bmp", while "/games/tarnis2/a.bmp" stays
    // whole.
    if (!gameFolder.empty() && shown.compare(0, gameFolder.size(), gameFolder) == 0) shown.erase(0, gameFolder.size());
    return shown;
}

SLoadedSkin LoadSkinProbe(const std::string& gameFolder, const std::string& talkTable)
{
    SLoadedSkin loaded;
    std::vector<std::string>* messages = &loaded.messages;
    PlatformEmbedding::SetMessageBoxHandler(
        [messages](const std::string& text, const std::string&) { messages->push_back(text); });
    loaded.form = std::make_unique<TfrmSkinProbe>(Application);
    // The empty name opens nothing: the table stays closed, as without a vendra.tlk.
    loaded.form->talkTableName = talkTable;
    loaded.form->LoadSkin(FindSkinDescription(gameFolder), "launcher", true, kLauncherErrorSummary);
    // The handler holds a pointer into the local result, so it must be gone before the function
    // returns.
    PlatformEmbedding::SetMessageBoxHandler(nullptr);
    return loaded;
}

}  // namespace tarnis
