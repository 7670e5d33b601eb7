/*
 * Shows a skin in a window and reloads it whenever its files change. Each load goes into a fresh
 * probe form first; only when no message box came up does the visible window take over its
 * contents, otherwise the old picture stays under a strip with the problem. Both outcomes are
 * followed by a full check printed to stdout. One loop in RunWatch handles window messages, folder
 * changes and the delay before a reload, so everything happens in turn on the same thread.
 */
#include "tools/tarnis-skin/Watch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "tools/tarnis-skin/FolderWatch.h"
#include "tools/tarnis-skin/SkinCheck.h"
#include "tools/tarnis-skin/SkinProbe.h"

namespace tarnis {

namespace {

// Editors write a file in several steps; a reload waits until the skin has
// been quiet this long.
constexpr int kSettleMs = 80;

// The window on screen. A reload that works takes the new skin over; one that
// fails keeps the last good picture and names the problem across its top.
class TfrmWatch : public TfrmSkinProbe {
public:
    explicit TfrmWatch(TComponent* owner) : TfrmSkinProbe(owner)
    {
        // The skin is painted first and the strip second, or the background would cover the
        // message.
        OnPaint = [this](TObject* sender) {
            FormPaint(sender);
            PaintProblem();
        };
    }

    // Swapping hands the old picture, fonts and sounds to the loaded form, which frees them when
    // it is destroyed at the end of the load. The window itself stays, and so does its place on
    // the screen.
    void TakeOver(TfrmSkinProbe& loaded, const std::string& table)
    {
        // Whatever sounds play come from buffers that are about to go.
        std::swap(background, loaded.background);
        std::swap(labelFont, loaded.labelFont);
        std::swap(skinIni, loaded.skinIni);
        std::swap(buttons, loaded.buttons);
        std::swap(sounds, loaded.sounds);
        iniFileName = loaded.iniFileName;
        appFolder = loaded.appFolder;
        skinFolder = loaded.skinFolder;
        clickSound = loaded.clickSound;
        backgroundSound = loaded.backgroundSound;
        versionText = loaded.versionText;
        versionX = loaded.versionX;
        versionY = loaded.versionY;
        errorSummary = loaded.errorSummary;
        talkTableName = table;
        // The table is opened anew by name; the loaded form keeps its own until it goes.
        talkTable.Open(table);
        SetCaption(loaded.Caption());
        if (labelFont) Canvas()->Font()->Assign(*labelFont);
        // These are indexes into the old button list, and the new skin may have fewer buttons, so
        // no hover or press carries over.
        hotButton = -1;
        pressedButton = -1;
        mouseDown = false;
        if (background) {
            SetWidth(background->Width());
            SetHeight(background->Height());
        }
        // A good load removes the strip left by an earlier failure; the repaint must be asked for
        // after that.
        problem.clear();
        Invalidate();
    }

    // Empty while the last load succeeded; otherwise the text painted across the top.
    std::string problem;

private:
    void PaintProblem()
    {
        if (problem.empty()) return;
        TCanvas* canvas = Canvas();
        // TakeOver puts the label font into this same canvas font, so handle and colour are put
        // back below; otherwise the next labels would be drawn in the strip's bold white.
        const HFONT savedHandle = canvas->Font()->Handle();
        const TColor savedColor = canvas->Font()->Color;
        TFont font;
        font.SetHandle(CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
        font.Color = clWhite;
        canvas->Font()->Assign(font);
        SetBkMode(canvas->Handle(), OPAQUE);
        canvas->BkColor = 0x000000A0;  // dark red
        TRect strip{0, 0, Width(), 18};
        // DT_NOPREFIX shows an "&" in a message as it is instead of underlining the next letter.
        // The spaces at both ends widen the filled area, since OPAQUE fills only behind the text.
        DrawTextA(canvas->Handle(), (" " + problem + " ").c_str(), -1, &strip, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SetBkMode(canvas->Handle(), TRANSPARENT);
        canvas->Font()->SetHandle(savedHandle);
        canvas->Font()->Color = savedColor;
    }
};

std::string Now()
{
    char text[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
    return text;
}

void Report(const std::string& folder, const std::string& table)
{
    SCheckOptions options;
    options.gameFolder = folder;
    // With no table named the list stays empty, which makes the check cover every vendra*.tlk of
    // the game folder.
    if (!table.empty()) options.talkTables.push_back(table);
    const SCheckResult result = CheckSkin(options);
    int errors = 0, warnings = 0;
    for (const SFinding& f : result.findings) {
        // A comparison adds 0 or 1; findings of any other severity are printed below but not
        // counted.
        errors += f.severity == ESeverity::Error;
        warnings += f.severity == ESeverity::Warning;
    }
    std::printf("-- %s %s: %d error(s), %d warning(s)\n", Now().c_str(), result.skinDescription.c_str(), errors, warnings);
    PrintFindings(stdout, result.findings);
    std::fflush(stdout);
}

// The folders that hold the skin's files: the game folder, the skin folder
// and the talk table's folder.
std::vector<std::string> WatchedFolders(const std::string& folder, const std::string& table)
{
    std::vector<std::string> folders{folder};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, error)) {
        std::string name = entry.path().filename().string();
        // The name is folded because "Launcher" and "launcher" differ on a case-sensitive file
        // system; the path that gets watched keeps its real spelling.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "launcher" && entry.is_directory(error)) folders.push_back(entry.path().string());
    }
    if (!table.empty()) folders.push_back(std::filesystem::path(table).parent_path().string());
    return folders;
}

}  // namespace

int RunWatch(const std::string& gameFolder, const std::string& talkTable)
{
    TApplication application;
    application.SetTitle("Tarnis");
    application.Initialize();
    application.ProcessMessages();
    if (application.Terminated()) return 1;  // no display: told on stderr already

    std::string folder;
    if (!EnterGameFolder(gameFolder, folder)) {
        std::fprintf(stderr, "tarnis-skin: %s is not a folder that can be entered\n", gameFolder.c_str());
        return 1;
    }
    // The launcher reads vendra.tlk; another table only when asked for.
    const std::string table = talkTable.empty() ? folder + "vendra.tlk" : talkTable;

    // Declared after the application, so it is destroyed before it.
    TfrmWatch window(&application);
    window.onClick = [](int number) {
        std::printf("click on button %d: the launcher would %s\n", number, ButtonActionText(number).c_str());
        std::fflush(stdout);
    };
    bool shown = false;
    auto load = [&] {
        SLoadedSkin loaded = LoadSkinProbe(folder, table);
        if (loaded.Stopped()) {
            // Only the first message is shown, as the launcher would have stopped there.
            window.problem = "the launcher stops: " + loaded.messages.front();
            // The strip is a single line, so line breaks become spaces.
            for (char& c : window.problem)
                if (c == '\n') c = ' ';
            window.Invalidate();
        } else {
            window.TakeOver(*loaded.form, table);
            // Centred and shown only once; later loads leave the window where the user has moved
            // it.
            if (!shown) {
                window.SetPosition(poScreenCenter);
                window.Show();
                shown = true;
            }
        }
        // Passes the argument as given and not the default path, so the report can cover more
        // tables than the one on screen.
        Report(folder, talkTable);
    };
    load();

    TFolderWatch watch(WatchedFolders(folder, table));
    if (!watch.Watching()) std::fprintf(stderr, "tarnis-skin: can't watch %s for changes\n", folder.c_str());
    using Clock = std::chrono::steady_clock;
    Clock::time_point reloadAt{};
    bool pending = false;
    // Until the window is closed (Escape, Alt+F4, the window manager); before
    // the first skin that loads, until interrupted.
    while (!shown || window.Visible()) {
        application.ProcessMessages();
        int timeout = 20;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reloadAt - Clock::now()).count();
            // At most 20 ms, so that the window keeps responding, and less when the reload is
            // nearer: with 7 ms left it waits 7, and an overdue reload gives 0.
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 20));
        }
        if (watch.Wait(timeout)) {
            pending = true;
            // Each new change pushes the reload back: changes at 0, 50 and 110 ms lead to one load
            // at about 190 ms, not to three.
            reloadAt = Clock::now() + std::chrono::milliseconds(kSettleMs);
        }
        if (pending && Clock::now() >= reloadAt) {
            // Cleared before the load, so the next change starts a delay of its own.
            pending = false;
            load();
        }
    }
    return 0;
}

}  // namespace tarnis
