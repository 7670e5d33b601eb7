#pragma once
// TfrmMain: the launcher window. A skinned TfrmHighlight that finds its skin
// description, decides at start-up whether the launcher may run, and gives the
// skin's buttons their meaning (play, configure, update, quit).
#include <string>

#include "skin/Highlight.h"

namespace tarnis {

class TfrmMain : public TfrmHighlight {
public:
    explicit TfrmMain(TComponent* owner);
    ~TfrmMain() override;

    // 1 plays, 2 configures, 3 updates; any other number ends the launcher.
    void ButtonClicked(int number) override;
    // The mutex, the installation, the registry value and the game's version.
    bool CheckStartup() override;

    // Starts the game, after a first-run configuration when the game has never
    // been configured. True: the launcher is on its way out (loader screen or
    // closed). False: it stays in the menu.
    bool PlayGame();
    // The version text of the game program, or empty.
    std::string GetGameVersion();

private:
    // ReadText of a [Messages] key, then "\n\n" and the error summary.
    std::string ErrorMessage(const std::string& key, const std::string& defaultText);
    std::string ErrorMessage(const SSkinKey& message);  // with the message's default text
};

// The skin description of the launcher in `exeFolder` (with its trailing
// separator): "launcher\launcher.ini" of the skin folder when that is a file,
// else "launcher.ini" beside the program.
std::string FindSkinDescription(const std::string& exeFolder);

// The one launcher window, the application's main form.
extern TfrmMain* frmMain;

// The program's start sequence on a new application object: title, main form,
// one pass over the pending messages, and the message loop unless start-up
// already ended the program. Exceptions of the framework are shown. Returns 0.
int RunLauncher();

}  // namespace tarnis
