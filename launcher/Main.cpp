#include "launcher/Main.h"

#include <cstdio>
#include <exception>
#include <new>

#include "launcher/Launcher.h"
#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/formats/IniFiles.h"

namespace tarnis {

TfrmMain* frmMain = nullptr;

namespace {

const char* const kDefaultErrorSummary = "Please restore the installation or reinstall the game.";

// The folder without its trailing separator; a root (E:\ or /) keeps it, so the
// skin paths below stay inside it.
std::string FolderWithoutDelimiter(const std::string& folder)
{
    const std::string cut = ExcludeTrailingPathDelimiter(folder);
    if (cut.empty() || cut.back() == ':') return folder;
    return cut;
}

// What the standard display says of an allocation that failed.
const char* const kOutOfMemory = "Out of memory";

// Shows what ended the start with the application's exception display; when
// even that finds no memory, one line on stderr says it.
void ShowStartFailure(const Exception& e) noexcept
{
    try {
        Application->ShowException(e);
    } catch (...) {
        std::fputs("The launcher ran out of memory.\n", stderr);
    }
}

}  // namespace

TfrmMain::TfrmMain(TComponent* owner) : TfrmHighlight(owner)
{
    // The form as designed; the skin replaces caption and size before it is shown.
    SetCaption("XXX");
    SetWidth(190);
    SetHeight(141);
    Color = clBtnFace;

    const std::string exeFolder = ApplicationFolder();
    // The game expects its settings file writable; a refusal changes nothing.
    // A folder the system cannot name holds nothing to change.
    if (!exeFolder.empty()) SetFileAttributesA(exeFolder + "tarnis.ini", FILE_ATTRIBUTE_NORMAL);

    LoadSkin(FindSkinDescription(exeFolder), "launcher", true, kDefaultErrorSummary);
    SetPosition(poScreenCenter);
}

std::string FindSkinDescription(const std::string& exeFolder)
{
    // The skin folder's description wins over one beside the program; a folder
    // of that name doesn't count.
    // Without a folder there is no description to find: every key keeps its
    // default (the skin is never looked for at the root of the file system).
    if (exeFolder.empty()) return std::string();
    const std::string base = FolderWithoutDelimiter(exeFolder);
    const std::string skinPath = base + "\\launcher\\launcher.ini";
    if (FileExists(skinPath)) return skinPath;
    return base + "\\launcher.ini";
}

TfrmMain::~TfrmMain()
{
    // The mutex is not released here: the system frees it with the process.
    if (frmMain == this) frmMain = nullptr;
}

std::string TfrmMain::ErrorMessage(const std::string& key, const std::string& defaultText)
{
    return ReadText("Messages", key, defaultText) + "\n\n" + errorSummary;
}

std::string TfrmMain::ErrorMessage(const SSkinKey& message)
{
    return ErrorMessage(message.key, message.defaultValue);
}

bool TfrmMain::CheckStartup()
{
    instanceMutex = AcquireInstanceMutex();
    // Another launcher, or any holder of the name, runs: end without a word.
    if (instanceMutex == nullptr) return false;

    // The value is written only for a complete installation, before the version is read.
    if (CheckInstallation("") && RegisterInstallPath("")) {
        versionText = GetGameVersion();
        if (!versionText.empty()) return true;
    }
    // The user isn't told which check failed. The mutex stays owned until the end.
    ShowMessage(ErrorMessage(SkinKey::NotInstalled));
    return false;
}

std::string TfrmMain::GetGameVersion()
{
    std::string text;
    if (GetFileVersionText(ApplicationFolder() + "tarnis.exe", text)) return text;
    return "";
}

void TfrmMain::ButtonClicked(int number)
{
    // The mutex is given up before any program starts and taken again exactly
    // when the launcher stays in the menu. Whatever a new acquisition gives is
    // kept, null included.
    switch (number) {
    case 1:
        ReleaseInstanceMutex(instanceMutex);
        if (!PlayGame()) instanceMutex = AcquireInstanceMutex();
        break;
    case 2: {
        ReleaseInstanceMutex(instanceMutex);
        Hide();
        const bool started = RunProgram(appFolder, "tnconfig.exe", "", true);
        Show();
        instanceMutex = AcquireInstanceMutex();
        // Hiding stopped every sound; the menu's music comes back.
        PlaySoundFile(backgroundSound, true);
        if (!started) ShowMessage(ErrorMessage(SkinKey::ErrorRunConfig));
        break;
    }
    case 3: {
        ReleaseInstanceMutex(instanceMutex);
        Hide();
        const bool started = RunProgram(appFolder, "tnupdate.exe", "-launch", false);
        if (started) {
            // The updater replaces the launcher's files; don't stay around.
            Close();
        } else {
            instanceMutex = AcquireInstanceMutex();
            Show();
            ShowMessage(ErrorMessage(SkinKey::ErrorRunUpdate));
        }
        break;
    }
    default:
        // Quit, whatever canClose says.
        Close();
        break;
    }
}

bool TfrmMain::PlayGame()
{
    const std::string settings = appFolder + "tarnis.ini";
    // No settings file, or no key, means never configured.
    if (GetPrivateProfileIntA("config", "firstrun", 1, settings) != 0) {
        Hide();
        if (!RunProgram(appFolder, "tnconfig.exe", "-firstrun", true)) {
            Show();
            ShowMessage(ErrorMessage(SkinKey::ErrorRunConfig));
            return false;
        }
        if (GetPrivateProfileIntA("config", "firstrun", 1, settings) != 0) {
            Show();
            // The one message without the error summary: nothing is broken.
            ShowMessage(ReadText(SkinKey::NoConfiguration));
            return false;
        }
        // Configured: the window stays hidden until the loader picture shows.
    }

    if (!RunProgram(appFolder, "tarnis.exe", "", false)) {
        Show();
        ShowMessage(ErrorMessage(SkinKey::ErrorRunGame));
        return false;
    }

    // The loader picture replaces the menu for a while; without one the
    // launcher simply ends.
    const std::string loader = ReadSkinString(skinIni, SkinKey::LoaderBackground);
    // With no delay the launcher ends at once, and nothing of the loader
    // picture may reach the screen: it is not even loaded.
    const int32_t delay = ReadSkinInteger(skinIni, SkinKey::LoaderDelay);
    if (!loader.empty() && delay > 0 && SetBackground(loader)) {
        StartExitDelay(delay);
        ClearButtons();
        versionText.clear();
        canClose = false;  // only the delay ends the loader screen
        Invalidate();
        SetPosition(poScreenCenter);  // centred again at the picture's size
        Show();
    } else {
        Close();
    }
    return true;
}

int RunLauncher()
{
    TApplication application;
    try {
        Application->SetTitle("Tarnis");
        Application->Initialize();
        Application->CreateForm(frmMain);
        // Takes a terminate request of a refused start-up, so no window shows.
        Application->ProcessMessages();
        if (!Application->Terminated()) Application->Run();
    } catch (Exception& e) {
        ShowStartFailure(e);
    } catch (const std::bad_alloc&) {
        // The standard library's failures are shown as the framework's own.
        ShowStartFailure(Exception(kOutOfMemory));
    } catch (const std::exception& e) {
        ShowStartFailure(Exception(e.what()));
    }
    return 0;
}

}  // namespace tarnis
