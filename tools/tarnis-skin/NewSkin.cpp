/*
 * Writes a starter skin into the "launcher" folder of a given folder: a description, a list of
 * texts, and pictures drawn in code at single and double size. WriteNewSkin lists each file with a
 * function that makes its bytes, checks that none of them exists, and only then makes the folder
 * and writes them. The pictures go through Draw, which asks a function for the colour of each
 * pixel. The sizes, labels and transparent colour are shared, so the description and the pictures
 * have to agree on them.
 */
#include "tools/tarnis-skin/NewSkin.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/formats/BmpDecoder.h"
#include "writers/BmpWriter.h"

namespace tarnis {

namespace {

namespace fs = std::filesystem;

// The skin's sizes: a 480x320 window, four 160x36 buttons in a column.
constexpr int32_t kWidth = 480, kHeight = 320;
constexpr int32_t kButtonWidth = 160, kButtonHeight = 36;
// A step of 48 leaves 12 pixels between buttons 36 high. The fourth starts at 90+3*48=234 and ends
// at 270, inside the window's 320.
constexpr int32_t kButtonX = 40, kButtonTop = 90, kButtonStep = 48;
// Has to be the same colour as the "transparency=255,0,255" that SkinDescription writes, or the
// cut corners of the buttons would show.
constexpr uint32_t kTransparent = 0xFF00FF;

// In the order of the button sections: SkinDescription takes label n-1 for button n, and
// StringList numbers the same labels from 2. Both loops count to four on their own, so a change in
// the number of labels needs them changed too.
const char* const kLabels[] = {"Play", "Configure", "Update", "Exit"};

// Every section and key the launcher reads; what the skin does not set is
// written as a comment with its default. Lines end in CR LF, as the game's
// own files do.
std::string SkinDescription()
{
    std::string ini;
    // Adds the line ending itself, so the texts passed in must not have one.
    auto line = [&ini](const std::string& text) { ini += text + "\r\n"; };
    line("; The launcher's skin: the window, its buttons and texts. Lines beginning");
    line("; with \";\" are comments; a commented key shows the value the launcher");
    line("; takes when the key is missing. Names of files are looked for in this");
    line("; folder (\"launcher\" beside the launcher) first. Check the skin with");
    line(";   tarnis-skin check");
    line("; and watch it while you change it with");
    line(";   tarnis-skin watch");
    line("");
    line("; [General]: the window.");
    line(";   Language: the language of the texts when there is no talk table");
    line(";     (0 Western, 5 Central European, 128 Korean, 129/130 Chinese, 131 Japanese).");
    line(";   background: the window's picture (a 24-bit BMP file): the window takes its");
    line(";     size. A name@2x.bmp beside a picture, exactly twice its size, is drawn on");
    line(";     screens scaled 1.5 times and more.");
    line(";   BackgroundSound: a wave file played while the window shows; ClickSound:");
    line(";     one played on each click. Missing files play nothing.");
    line("[General]");
    line("Language=0");
    line("background=background.bmp");
    line(";BackgroundSound=background.wav");
    line(";ClickSound=click.wav");
    line("");
    line("; [Messages]: the texts of the caption and of the message boxes. A whole");
    line("; number above 0 names a string of the talk table (vendra.tlk in the game");
    line("; folder), any other value is the text itself. ErrorSummary is added below");
    line("; every error message; Caption is the window's title.");
    line("[Messages]");
    line(";ErrorSummary=Please restore the installation or reinstall the game.");
    line(";Caption=Tarnis");
    line(";NoBackground=The background image could not be located.");
    line(";NoButtonImage=No images specified for button.");
    line(";NotInstalled=The game does not seem to be properly installed.");
    line(";ErrorRunConfig=Unable to run the configuration program.");
    line(";ErrorRunUpdate=Unable to run the update program.");
    line(";ErrorRunGame=Unable to start the game.");
    line(";NoConfiguration=The game must be configured prior to starting.");
    for (int n = 1; n <= 4; ++n) {
        line("");
        // The explanation of the keys is written once, above the first button.
        if (n == 1) {
            line("; [Button1], [Button2], ...: the buttons, numbered without gaps; the list");
            line("; ends at the first section without x. Button 1 plays, 2 configures, 3");
            line("; updates, every other one quits.");
            line(";   x, y: the top left corner in the window, in pixels.");
            line(";   up, over, down: the normal, hovered and pressed looks (BMP files); the");
            line(";     button's size is its pressed look's. focus: the look of the button");
            line(";     that has the keyboard focus (none: the hovered look).");
            line(";   label: the text drawn on the button (a number: a string of the talk table).");
            line(";   transparency: the colour left out of the looks, as red,green,blue from");
            line(";     0 to 255 (not #RRGGBB, 0x..., or a name). Keep its edges hard: pixels");
            line(";     blended into it show as a fringe.");
        }
        line("[Button" + std::to_string(n) + "]");
        line("x=" + std::to_string(kButtonX));
        line("y=" + std::to_string(kButtonTop + (n - 1) * kButtonStep));
        line("up=button_up.bmp");
        line("over=button_over.bmp");
        line("down=button_down.bmp");
        // Only the first button sets a focus picture; the others get the key as a comment.
        line(n == 1 ? "focus=button_focus.bmp" : ";focus=");
        line(std::string("label=") + kLabels[n - 1]);
        line("transparency=255,0,255");
    }
    line("");
    line("; [Version]: where the game's version is written (its left edge above 0).");
    line("[Version]");
    // Counted back from the right and bottom edges, so it follows the window's size: 480-90=390
    // and, below, 320-26=294.
    line("x=" + std::to_string(kWidth - 90));
    line("y=" + std::to_string(kHeight - 26));
    line("");
    line("; [Loader]: the picture shown while the game starts, for Delay seconds;");
    line("; without a background the launcher closes as soon as the game has started.");
    line("[Loader]");
    line("background=loader.bmp");
    line("Delay=5");
    return ini;
}

// The texts of the skin as a list for a talk table, in the game's own
// numbers (0 is the game's name).
std::string StringList()
{
    std::string list =
        "# The skin's texts for a talk table: one string per line, \"number<TAB>text\",\r\n"
        "# in UTF-8. Build the game's table with\r\n"
        "#   tarnis-skin tlk build launcher/strings.txt vendra.tlk --language 0\r\n"
        "# (--language 5 stores the texts in CP1250, and so on), then refer to a\r\n"
        "# string by its number in launcher.ini, such as label=2.\r\n"
        "0\tTarnis\r\n"
        "1\tTarnis\r\n";
    // 0 and 1 are taken above, so the labels get 2 to 5: "Play" is 2, the number used as the
    // example in the list's heading.
    for (int n = 0; n < 4; ++n) list += std::to_string(n + 2) + "\t" + kLabels[n] + "\r\n";
    return list;
}

uint32_t Mix(uint32_t a, uint32_t b, int32_t part, int32_t whole)
{
    // Works on one byte at a time, in signed numbers because `y - x` is negative when the channel
    // gets darker. From 48 a quarter of the way to 255 is 48+207/4=99, rounded towards zero.
    // `part` must lie between 0 and `whole` for the result to stay a byte; a `whole` of 0 is taken
    // as 1 to avoid dividing by it.
    auto channel = [&](int shift) {
        const int32_t x = static_cast<int32_t>((a >> shift) & 0xFF), y = static_cast<int32_t>((b >> shift) & 0xFF);
        return static_cast<uint32_t>(x + (y - x) * part / (whole > 0 ? whole : 1)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// A picture `scale` times the skin's pixels, drawn by `colour(x, y)` in skin
// pixels times the scale.
TBitmapImage Draw(int32_t width, int32_t height, int scale, const std::function<uint32_t(int32_t, int32_t)>& colour)
{
    TBitmapImage image;
    image.width = width * scale;
    image.height = height * scale;
    // Pixels lie row after row without padding, so the pixel at x, y has the index y*width+x.
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] =
                colour(x, y);
    return image;
}

// A dark blue window lighter towards the top, with a lighter band for the
// game's name; the loader is the same in green.
TBitmapImage Backdrop(int scale, uint32_t top, uint32_t bottom)
{
    const int32_t h = kHeight * scale;
    return Draw(kWidth, kHeight, scale, [&](int32_t x, int32_t y) {
        // The order of the tests decides what lies on top: the border first, then the band, then
        // the gradient. The u makes this an unsigned value like Mix's result, as the returns of a
        // lambda must have one type.
        if (x < 2 * scale || y < 2 * scale || x >= (kWidth - 2) * scale || y >= h - 2 * scale) return 0xC0C0C0u;
        if (y >= 24 * scale && y < 64 * scale) return Mix(top, 0xFFFFFF, 1, 4);
        return Mix(top, bottom, y, h);
    });
}

// A button with its corners cut off in the transparent colour, with hard
// edges: a one-pixel frame, a face of `face`.
TBitmapImage Button(int scale, uint32_t face, uint32_t frame)
{
    const int32_t w = kButtonWidth * scale, h = kButtonHeight * scale, corner = 4 * scale;
    return Draw(kButtonWidth, kButtonHeight, scale, [&](int32_t x, int32_t y) {
        // How deep a pixel lies in a corner, from 0 outside it to `corner` at the edge. At scale
        // 1, x=0 gives 4, x=3 gives 1 and x=4 gives 0; on the right, x=156 gives 1 and x=159 gives
        // 4.
        const int32_t dx = x < corner ? corner - x : x >= w - corner ? x - (w - corner - 1) : 0;
        const int32_t dy = y < corner ? corner - y : y >= h - corner ? y - (h - corner - 1) : 0;
        // The sum of both depths cuts the corner diagonally: at scale 1 the pixel 0,0 has 8 and is
        // left out, while 2,2 has 4 and belongs to the frame.
        if (dx + dy > corner) return kTransparent;
        // Along the diagonal the frame takes the last `scale` sums: only 4 at scale 1, but 7 and 8
        // at scale 2, where `corner` is 8.
        if (dx + dy >= corner - scale + 1 || x < scale || y < scale || x >= w - scale || y >= h - scale) return frame;
        // Dividing by three times the height darkens the face by just under a third at the bottom
        // row.
        return Mix(face, 0x000000, y, 3 * h);
    });
}

struct SFile {
    std::string name;
    // Called only when the file is written, so no picture is drawn if the check for existing files
    // fails.
    std::function<std::string()> bytes;
};

bool WriteBytes(const fs::path& path, const std::string& bytes)
{
    // Binary, because text mode on Windows would turn the LF of each CR LF into another CR LF and
    // damage the pictures.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the state is tested, so that an error in writing out the last buffered bytes
    // counts as well. A failed open leaves the stream in a failed state too.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

bool WriteNewSkin(const std::string& folder, std::string& error)
{
    const fs::path skin = fs::path(folder) / "launcher";
    std::vector<SFile> files{
        {"launcher.ini", SkinDescription},
        {"strings.txt", StringList},
    };
    auto picture = [&files](const std::string& name, std::function<TBitmapImage(int)> draw) {
        // `draw` is captured by value because these functions are called after picture has
        // returned. The scale of 2 makes the picture exactly twice the size, as the description
        // asks of an @2x file.
        files.push_back({name + ".bmp", [draw] { return WriteBmp24(draw(1)); }});
        files.push_back({name + "@2x.bmp", [draw] { return WriteBmp24(draw(2)); }});
    };
    picture("background", [](int s) { return Backdrop(s, 0x304878, 0x101830); });
    picture("loader", [](int s) { return Backdrop(s, 0x306848, 0x102018); });
    // The labels are silver: the faces stay dark enough to read them on.
    picture("button_up", [](int s) { return Button(s, 0x506888, 0x182438); });
    picture("button_over", [](int s) { return Button(s, 0x7090C0, 0x182438); });
    picture("button_down", [](int s) { return Button(s, 0x304058, 0x0C1420); });
    // The same face as the hovered look; only the yellow frame tells the focus apart.
    picture("button_focus", [](int s) { return Button(s, 0x7090C0, 0xF0D040); });

    std::error_code ec;
    // All names are checked before anything is made, so a folder that already has one of these
    // files is left as it was. With `ec`, fs::exists reports a failure as false instead of
    // throwing.
    for (const SFile& file : files) {
        if (fs::exists(skin / file.name, ec)) {
            error = (skin / file.name).string() + " is there already: the new skin goes into a folder without one";
            return false;
        }
    }
    // Makes the folders above as well, and is no error when "launcher" exists already, so a folder
    // holding only other files is accepted.
    fs::create_directories(skin, ec);
    // The comma operator sets the message and then gives false as the result.
    if (ec) return error = "can't make " + skin.string() + ": " + ec.message(), false;
    // The first failure ends the writing; files written before it stay in the folder.
    for (const SFile& file : files)
        if (!WriteBytes(skin / file.name, file.bytes())) return error = "can't write " + (skin / file.name).string(), false;
    return true;
}

int RunNew(const std::string& folder)
{
    std::string error;
    if (!WriteNewSkin(folder, error)) {
        std::fprintf(stderr, "tarnis-skin: %s\n", error.c_str());
        return 1;
    }
    const std::string skin = (fs::path(folder) / "launcher").string();
    // The commands name `folder`, the one that holds "launcher", and not the skin's own folder.
    std::printf("a new skin is in %s: launcher.ini, its pictures and strings.txt\n"
                "  tarnis-skin check %s     checks it\n"
                "  tarnis-skin watch %s     shows it, again whenever a file changes\n",
                skin.c_str(), folder.c_str(), folder.c_str());
    return 0;
}

}  // namespace tarnis
