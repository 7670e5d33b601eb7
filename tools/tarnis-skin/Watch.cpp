/*
 * Shows a skin in a window and loads it again whenever its files change. Each load builds a
 * separate hidden form; if that succeeds, its contents move into the one lasting window, otherwise
 * the window keeps its picture and gets a problem text painted on top. Both outcomes are followed
 * by a full check printed to stdout. A polling loop drives this: it handles window messages, waits
 * briefly for folder changes and reloads once they have settled.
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
    // Replaces the paint handler so that the problem band is drawn after the skin and ends up on
    // top of it.
    explicit TfrmWatch(TComponent* owner) : TfrmSkinProbe(owner)
    {
        OnPaint = [this](TObject* sender) {
            FormPaint(sender);
            PaintProblem();
        };
    }

    // Expects a form whose load succeeded. Swapping hands this window's previous contents to
    // `loaded`, where they last until the caller drops that form; plain values are simply copied.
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
        talkTable.Open(table);
        SetCaption(loaded.Caption());
        // Swapping labelFont does not change what this window's canvas draws with, so the new font
        // is put there as well.
        if (labelFont) Canvas()->Font()->Assign(*labelFont);
        // The mouse state refers to the buttons just replaced and must not carry over to the new
        // set.
        hotButton = -1;
        pressedButton = -1;
        mouseDown = false;
        // The window takes the size of the picture; without one it keeps the size it had.
        if (background) {
            SetWidth(background->Width());
            SetHeight(background->Height());
        }
        problem.clear();
        Invalidate();
    }

    std::string problem;

private:
    void PaintProblem()
    {
        if (problem.empty()) return;
        TCanvas* canvas = Canvas();
        // TakeOver leaves the label font on this canvas, so its handle and colour are remembered
        // here and put back after the band is drawn.
        const HFONT savedHandle = canvas->Font()->Handle();
        const TColor savedColor = canvas->Font()->Color;
        TFont font;
        // A negative height asks for 12 pixels of character height rather than cell height, which
        // fits the 16-pixel lines below.
        font.SetHandle(CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
        font.Color = clWhite;
        canvas->Font()->Assign(font);
        // Lines that fit the window, on a dark red band as wide as the window.
        constexpr int32_t kMargin = 4, kLineHeight = 16;
        // Must follow the font change above, since the wrapping measures with the canvas's current
        // font. In a window 400 wide the text gets 392 pixels; three lines make a band 3 * 16 + 2
        // = 50 high, with text rows starting at 1, 17 and 33.
        const std::vector<std::string> lines = WrapProblem(canvas, problem, std::max<int32_t>(Width() - 2 * kMargin, 1));
        const int32_t height = static_cast<int32_t>(lines.size()) * kLineHeight + 2;
        TBitmap band;
        auto* image = new TBitmapImage();
        image->width = std::max<int32_t>(Width(), 1);
        image->height = height;
        image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(height), 0xA00000u);
        band.SetHandle(image);
        canvas->Draw(0, 0, &band);
        // Otherwise each line of text would paint its own background box over the band.
        SetBkMode(canvas->Handle(), TRANSPARENT);
        for (size_t i = 0; i < lines.size(); ++i) {
            const int32_t top = 1 + static_cast<int32_t>(i) * kLineHeight;
            TRect strip{kMargin, top, Width() - kMargin, top + kLineHeight};
            // DT_NOPREFIX keeps an "&" in a file name as it is instead of underlining the next
            // letter.
            DrawTextA(canvas->Handle(), lines[i].c_str(), -1, &strip, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        canvas->Font()->SetHandle(savedHandle);
        canvas->Font()->Color = savedColor;
    }
};

// DT_CALCRECT measures without drawing. The result holds for the font now on the canvas, and
// DT_NOPREFIX matches the drawing so that an "&" counts towards the width.
int32_t TextWidth(TCanvas* canvas, const std::string& text)
{
    TRect extent{0, 0, 0, 0};
    DrawTextA(canvas->Handle(), text.c_str(), -1, &extent, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return extent.Right;
}

}  // namespace

// Only spaces separate words, and runs of them shrink to one. Text that is empty or all spaces
// gives no lines.
std::vector<std::string> WrapProblem(TCanvas* canvas, const std::string& text, int32_t width)
{
    // Word by word; a word wider than the window is broken where it must be.
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        pos = end;
        if (word.empty()) continue;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (TextWidth(canvas, joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // At 10 pixels a letter and a width of 50, "to abcdefgh ij" first yields "to"; then
        // "abcdefgh" is cut to "abcde" and "fgh" is left over. Each round removes at least one
        // byte, so the loop ends even when a single letter is wider than the window.
        while (TextWidth(canvas, word) > width && word.size() > 1) {
            // The longest head of the word that fits, at least one byte
            // (a UTF-8 letter is not split).
            size_t cut = word.size() - 1;
            while (cut > 1 && TextWidth(canvas, word.substr(0, cut)) > width) --cut;
            while (cut > 1 && (static_cast<uint8_t>(word[cut]) & 0xC0) == 0x80) --cut;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        // The remainder stays open so that following words can still join it; in the example "fgh
        // ij" needs 60 pixels, so "ij" gets its own line.
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

namespace {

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
    // With no table named, the list stays empty and the check covers every vendra*.tlk of the game
    // folder.
    if (!table.empty()) options.talkTables.push_back(table);
    const SCheckResult result = CheckSkin(options);
    int errors = 0, warnings = 0;
    for (const SFinding& f : result.findings) {
        // Each comparison adds 0 or 1; findings of other severities are not counted but are still
        // passed to PrintFindings.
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
    // With an error code the iterator's constructor does not throw: a folder that can't be opened
    // is simply not searched, and the list still names it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, error)) {
        std::string name = entry.path().filename().string();
        // Lower-cased so that "Launcher" or "LAUNCHER" is found on a case-sensitive file system
        // too.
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
    // `folder` becomes absolute here. Later loads enter it again, which a relative path could not
    // do once the current folder has changed.
    if (!EnterGameFolder(gameFolder, folder)) {
        std::fprintf(stderr, "tarnis-skin: %s is not a folder that can be entered\n", gameFolder.c_str());
        return 1;
    }
    // The launcher reads vendra.tlk; another table only when asked for.
    const std::string table = talkTable.empty() ? folder + "vendra.tlk" : talkTable;

    TfrmWatch window(&application);
    window.onClick = [](int number) {
        std::printf("click on button %d: the launcher would %s\n", number, ButtonActionText(number).c_str());
        std::fflush(stdout);
    };
    bool shown = false;
    TFolderWatch watch(WatchedFolders(folder, table));
    // Runs once at the start and after each settled change. When the folder can't be entered it
    // returns early, without a check, and the watch keeps the folders it already had.
    auto load = [&] {
        // The folder may have been made again, or moved away and back.
        std::string again;
        if (!EnterGameFolder(folder, again)) {
            window.problem = "the game folder " + folder + " is gone: waiting for it to come back";
            window.Invalidate();
            std::printf("-- %s %s is gone: waiting for it to come back\n", Now().c_str(), folder.c_str());
            std::fflush(stdout);
            return;
        }
        // Done on each load because a launcher folder may have appeared or gone since the last
        // one.
        watch.Follow(WatchedFolders(folder, table));
        SLoadedSkin loaded = LoadSkinProbe(folder, table);
        if (loaded.Stopped()) {
            // Only the first message is shown, since the launcher would have stopped there. Its
            // line breaks become spaces because WrapProblem splits at spaces alone.
            window.problem = "the launcher stops: " + loaded.messages.front();
            for (char& c : window.problem)
                if (c == '\n') c = ' ';
            window.Invalidate();
        } else {
            window.TakeOver(*loaded.form, table);
            // The window first appears with a skin that loads; until then problems show only on
            // the terminal. TakeOver has set the size by now, so centring uses the right one.
            if (!shown) {
                window.SetPosition(poScreenCenter);
                window.Show();
                shown = true;
            }
        }
        // Passes `talkTable`, not `table`: when it is empty the check goes through all the tables,
        // though the window used only vendra.tlk.
        Report(folder, talkTable);
    };
    load();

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
            // At most 20 ms, so that window messages are still handled promptly. With 7 ms left it
            // waits 7, and once the time has passed, 0.
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 20));
        }
        if (watch.Wait(timeout)) {
            pending = true;
            // Each new change moves the reload back: changes at 0, 50 and 100 ms lead to a single
            // reload at 180.
            reloadAt = Clock::now() + std::chrono::milliseconds(kSettleMs);
        }
        if (pending && Clock::now() >= reloadAt) {
            pending = false;
            load();
        }
    }
    return 0;
}

}  // namespace tarnis
