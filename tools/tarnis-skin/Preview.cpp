/*
 * Paints the skin through the launcher's own form with no screen and keeps each state as a
 * picture. RunPreview first sets up the headless platform and the application object, then
 * RenderPreviews loads the skin once per talk table, puts the form into one state after another
 * and copies its pixels. ContactSheet sorts those renders into rows by their state text, lays them
 * out at half size and paints them on a form of its own, which is captured the same way. Every
 * picture ends up as a PNG file, and problems go to stderr.
 */
#include "tools/tarnis-skin/Preview.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/Embedding.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "tools/tarnis-skin/CompressedPng.h"
#include "tools/tarnis-skin/SkinProbe.h"

namespace tarnis {

namespace {

// The size of the form's picture: its skin size times its scale, as the
// core rounds it, read where its pixels end.
int32_t PictureEdge(TForm& form, bool across)
{
    // Walks the first row or column until Pixel gives 0xFFFFFFFF, the value outside the window. A
    // painted white is 0x00FFFFFF and does not end the walk. In a window 1000 pixels wide, x =
    // 1000 is the first outside, so the result is 1000.
    int32_t n = 0;
    while (PlatformEmbedding::Pixel(&form, across ? n : 0, across ? 0 : n) != 0xFFFFFFFFu) ++n;
    return n;
}

// The window's pixels as the launcher painted them, at its scale.
TBitmapImage Capture(TForm& form)
{
    TBitmapImage image;
    image.width = PictureEdge(form, true);
    image.height = PictureEdge(form, false);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y) * image.width + x] = PlatformEmbedding::Pixel(&form, x, y);
    return image;
}

// Half the size, each pixel the mean of four.
TBitmapImage Half(const TBitmapImage& image)
{
    TBitmapImage half;
    // An odd last row or column is dropped: a width of 5 gives 2, read from columns 0 to 3. A side
    // of one pixel stays one.
    half.width = std::max(1, image.width / 2);
    half.height = std::max(1, image.height / 2);
    half.pixels.resize(static_cast<size_t>(half.width) * static_cast<size_t>(half.height));
    for (int32_t y = 0; y < half.height; ++y) {
        for (int32_t x = 0; x < half.width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx) {
                    // The clamp matters for a side of one pixel, where dx = 1 would read past the
                    // end; the same pixel then counts twice.
                    const int32_t sx = std::min(image.width - 1, x * 2 + dx), sy = std::min(image.height - 1, y * 2 + dy);
                    const uint32_t p = image.pixels[static_cast<size_t>(sy) * image.width + sx];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                }
            // Each sum is at most 4 * 255 = 1020, so the mean fits its byte. The division rounds
            // down and the top byte stays 0.
            half.pixels[static_cast<size_t>(y) * half.width + x] = ((r / 4) << 16) | ((g / 4) << 8) | (b / 4);
        }
    }
    return half;
}

std::string Stem(const std::string& table)
{
    // Without a table the files are still named, as in "skin-menu.png".
    if (table.empty()) return "skin";
    return std::filesystem::path(table).stem().string();
}

// "1", "1.25", "1.5", "2".
std::string FactorText(double factor)
{
    char text[32];
    // %g drops trailing zeros, so the factor 1 gives "1" and not "1.000000" in states and file
    // names.
    std::snprintf(text, sizeof text, "%g", factor);
    return text;
}

}  // namespace

std::vector<SPreview> RenderPreviews(const std::string& gameFolder, const std::vector<std::string>& given,
                                     std::vector<std::string>& problems)
{
    std::vector<SPreview> previews;
    std::string folder;
    if (!EnterGameFolder(gameFolder, folder)) {
        problems.push_back(gameFolder + ": not a folder that can be entered");
        return previews;
    }
    std::vector<std::string> tables = FindTalkTables(folder, given);
    // An empty name stands for no talk table, so that the loop below still renders the skin once.
    if (tables.empty()) tables.push_back(std::string());

    for (const std::string& table : tables) {
        const std::string shown = table.empty() ? std::string() : DisplayPath(table, folder);
        SLoadedSkin loaded = LoadSkinProbe(folder, table);
        if (loaded.Stopped()) {
            // A skin that stops the launcher has nothing to paint; the other tables are still
            // tried.
            problems.push_back((shown.empty() ? std::string("the skin") : shown) +
                               ": the launcher stops with \"" + loaded.messages.front() + "\" (tarnis-skin check tells why)");
            continue;
        }
        TfrmSkinProbe& form = *loaded.form;
        const uint32_t language = form.talkTable.IsOpen() ? form.talkTable.Header().languageId : 0;
        form.Show();
        auto snap = [&](const std::string& state, const std::string& file, int32_t hot, bool pressed,
                        int32_t focus = -1) {
            // Sets every field a state depends on, so nothing is left over from the render before.
            // A pressed button is also the hot one, with the mouse button down.
            form.focusButton = focus;
            form.hotButton = hot;
            form.pressedButton = pressed ? hot : -1;
            form.mouseDown = pressed;
            // Invalidate only marks the window as stale; Update paints it at once, before Capture
            // reads the pixels.
            form.Invalidate();
            form.Update();
            previews.push_back({shown, language, state, Stem(table) + "-" + file + ".png", Capture(form),
                                PlatformEmbedding::FormScale(&form)});
        };
        snap("menu", "menu", -1, false);
        // The list may be null when the skin added no button. The index counts from 0, the names
        // in states and files from 1.
        const int32_t count = form.buttons ? static_cast<int32_t>(form.buttons->size()) : 0;
        for (int32_t i = 0; i < count; ++i)
            snap("hovered " + std::to_string(i + 1), "hovered-" + std::to_string(i + 1), i, false);
        for (int32_t i = 0; i < count; ++i)
            snap("pressed " + std::to_string(i + 1), "pressed-" + std::to_string(i + 1), i, true);
        // The keyboard focus, the mouse away.
        for (int32_t i = 0; i < count; ++i)
            snap("focused " + std::to_string(i + 1), "focused-" + std::to_string(i + 1), -1, false, i);

        // The menu at each scale, as the launcher draws it on such a screen:
        // the window that many times larger, the @2x pictures from 1.5 on.
        for (const double factor : kPreviewScales) {
            PlatformEmbedding::SetFormScale(&form, factor);
            snap("scale " + FactorText(factor), "scale-" + FactorText(factor), -1, false);
        }
        // Ends the forced factor, as the loader would otherwise be captured at the last one, 2.
        PlatformEmbedding::SetFormScale(&form, 0);

        // The loader screen as the launcher shows it once the game has started.
        const std::string loader = form.skinIni->ReadString("Loader", "background", "");
        if (!loader.empty() && form.SetBackground(loader)) {
            // Only the loader picture may remain, so the buttons and the version text go. The menu
            // can't be rendered from this form afterwards, which is why this state comes last.
            form.ClearButtons();
            form.versionText.clear();
            snap("loader", "loader", -1, false);
        } else {
            problems.push_back((shown.empty() ? std::string("the skin") : shown) + ": no loader screen to show");
        }
        form.Hide();
    }
    return previews;
}

TBitmapImage ContactSheet(const std::vector<SPreview>& previews)
{
    TBitmapImage sheet;
    if (previews.empty()) return sheet;

    // Per table four rows: the menu and every hovered button; the loader and
    // every pressed one; every focused one (a grid of cells of one size);
    // the menu at each scale (each cell as large as its render).
    struct SCell {
        const SPreview* preview;
        int32_t row, column;
    };
    constexpr int32_t kRowsPerTable = 4, kScaleRow = 3;
    std::vector<SCell> cells;
    std::vector<std::string> order;
    int32_t columns = 1, thumbW = 1, thumbH = 1;
    for (const SPreview& p : previews)
        if (std::find(order.begin(), order.end(), p.table) == order.end()) order.push_back(p.table);
    for (size_t t = 0; t < order.size(); ++t) {
        int32_t hovered = 0, pressed = 0, focused = 0, scaled = 0;
        for (const SPreview& p : previews) {
            if (p.table != order[t]) continue;
            // The second table (t = 1) starts at row 4. Column 0 is for the menu or the loader, so
            // button counts are raised before use and start at column 1.
            const int32_t base = static_cast<int32_t>(t) * kRowsPerTable;
            // Scale renders leave the loop early so that they don't count towards the cell size:
            // one at factor 2 would double every cell of the grid.
            if (p.state.rfind("scale", 0) == 0) {
                cells.push_back({&p, base + kScaleRow, scaled++});
                continue;
            }
            if (p.state == "menu") cells.push_back({&p, base, 0});
            if (p.state == "loader") cells.push_back({&p, base + 1, 0});
            if (p.state.rfind("hovered", 0) == 0) cells.push_back({&p, base, ++hovered});
            if (p.state.rfind("pressed", 0) == 0) cells.push_back({&p, base + 1, ++pressed});
            if (p.state.rfind("focused", 0) == 0) cells.push_back({&p, base + 2, ++focused});
            columns = std::max({columns, hovered + 1, pressed + 1, focused + 1});
            thumbW = std::max(thumbW, p.image.width / 2);
            thumbH = std::max(thumbH, p.image.height / 2);
        }
    }
    constexpr int32_t kGap = 8, kLabel = 18;
    const int32_t cellW = thumbW + kGap;

    // Where each cell goes: the grid's rows one cell high, a scale row as
    // high as its largest render, its cells side by side.
    std::vector<TRect> places(cells.size());
    // With thumbnails of 400x300 a cell is 408 wide, so column 1 starts at 8 + 408 = 416; a row
    // takes 300 + 18 + 8 = 326, so the second starts at y = 334.
    int32_t sheetW = kGap + columns * cellW, sheetH = kGap;
    for (size_t t = 0; t < order.size(); ++t) {
        for (int32_t r = 0; r < kRowsPerTable; ++r) {
            const int32_t row = static_cast<int32_t>(t) * kRowsPerTable + r;
            int32_t x = kGap, rowH = r == kScaleRow ? 0 : thumbH;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i].row != row) continue;
                const int32_t w = std::max(1, cells[i].preview->image.width / 2);
                const int32_t h = std::max(1, cells[i].preview->image.height / 2);
                const int32_t left = r == kScaleRow ? x : kGap + cells[i].column * cellW;
                places[i] = {left, sheetH, left + w, sheetH + kLabel + h};
                x = left + w + kGap;
                rowH = std::max(rowH, h);
            }
            sheetW = std::max(sheetW, x);
            // A grid row keeps its height even with no cells in it; a scale row with none takes no
            // space.
            if (r != kScaleRow || rowH > 0) sheetH += rowH + kLabel + kGap;
        }
    }

    // Drawn by the same canvas and text code as the launcher's window.
    TForm form(Application);
    // A TColor has red in its lowest byte: this is red 32, green 40, blue 48.
    form.Color = 0x00302820;
    form.SetWidth(sheetW);
    form.SetHeight(sheetH);
    PlatformEmbedding::SetFormScale(&form, 1);  // the sheet's pixels are the renders' own
    // One thumbnail per cell, at the same index. They must live until the form has painted, as
    // OnPaint draws from them.
    std::vector<std::unique_ptr<TBitmap>> thumbs;
    for (const SCell& c : cells) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetHandle(new TBitmapImage(Half(c.preview->image)));
        thumbs.push_back(std::move(bitmap));
    }
    TFont font;
    font.SetHandle(CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
    font.Color = clWhite;
    // The handler refers to this function's locals, so it may run only while they exist: Update
    // below calls for the paint before they go.
    form.OnPaint = [&](TObject*) {
        TCanvas* canvas = form.Canvas();
        canvas->Font()->Assign(font);
        SetBkMode(canvas->Handle(), TRANSPARENT);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int32_t x = places[i].Left, y = places[i].Top;
            const SPreview& p = *cells[i].preview;
            const std::string text = (p.table.empty() ? std::string("no talk table") : p.table) + " (language " +
                                     std::to_string(p.language) + "): " + p.state;
            // The label is as wide as its thumbnail and longer text is cut there. DT_NOPREFIX
            // keeps an "&" in a file name from being taken as an underline mark.
            TRect labelRect{x, y, places[i].Right, y + kLabel};
            DrawTextA(canvas->Handle(), text.c_str(), -1, &labelRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            canvas->Draw(x, y + kLabel, thumbs[i].get());
        }
    };
    form.Show();
    form.Invalidate();
    form.Update();
    sheet = Capture(form);
    form.Hide();
    return sheet;
}

int RunPreview(const std::string& gameFolder, const std::vector<std::string>& tables, const std::string& outFolder)
{
    // Chosen before the application object and any form exist, so that no real window is opened.
    PlatformEmbedding::UseHeadless();
#ifndef _WIN32
    setenv("SDL_AUDIODRIVER", "dummy", 1);
#endif
    TApplication application;
    application.SetTitle("Tarnis");
    application.Initialize();

    std::error_code error;
    std::filesystem::create_directories(outFolder, error);
    if (error) {
        std::fprintf(stderr, "tarnis-skin: can't make %s: %s\n", outFolder.c_str(), error.message().c_str());
        return 1;
    }
    std::vector<std::string> problems;
    const std::vector<SPreview> previews = RenderPreviews(gameFolder, tables, problems);
    // A problem alone does not fail the command: the exit code is 1 only when nothing was rendered
    // or a file could not be written.
    for (const std::string& p : problems) std::fprintf(stderr, "tarnis-skin: %s\n", p.c_str());
    int failed = 0;
    auto save = [&](const std::string& name, const TBitmapImage& image) {
        const std::string path = (std::filesystem::path(outFolder) / name).string();
        // The last argument is the row length in pixels; the rows are stored without padding.
        if (WriteCompressedPng(path, image.pixels.data(), image.width, image.height, image.width))
            std::printf("%s\n", path.c_str());
        else
            std::fprintf(stderr, "tarnis-skin: can't write %s\n", path.c_str()), ++failed;
    };
    for (const SPreview& p : previews) save(p.fileName, p.image);
    if (!previews.empty()) save("contact-sheet.png", ContactSheet(previews));
    return previews.empty() || failed ? 1 : 0;
}

}  // namespace tarnis
