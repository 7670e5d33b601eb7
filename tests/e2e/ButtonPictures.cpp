/*
 * Reads the three looks of a skin's button from BMP files and tells whether a screen shot shows a
 * given one of them. Loading stops at the first picture that fails, so the later ones are then
 * left untouched.
 */
#include "tests/e2e/ButtonPictures.h"

#include "tests/e2e/LauncherSession.h"

using namespace tarnis;

namespace {

bool LoadPicture(const std::string& path, TBitmapImage& picture)
{
    const std::string bytes = ReadWholeFile(path);
    return !bytes.empty() && DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture);
}

}  // namespace

bool ButtonPictures::Load(const std::string& skinFolder)
{
    return LoadPicture(skinFolder + "/button_up.bmp", up) && LoadPicture(skinFolder + "/button_over.bmp", over) &&
           LoadPicture(skinFolder + "/button_down.bmp", down);
}

bool ShowsPicture(const Shot& shot, int left, int top, const TBitmapImage& picture, uint32_t transparent)
{
    // Labels are centred on their buttons: the first 28 columns stay clear
    // of any the tests use, pressed (moved by 2 pixels) or not.
    constexpr int kStrip = 28;
    // In a narrower picture the column index would run on into the next row.
    if (picture.width < kStrip || shot.Empty()) return false;
    int compared = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < kStrip; ++x) {
            const uint32_t expected = picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                                                     static_cast<size_t>(x)];
            if (expected == transparent) continue;
            if (shot.At(left + x, top + y) != expected) return false;
            ++compared;
        }
    }
    // A strip that is transparent throughout has compared nothing, and that must not count as a
    // match.
    return compared > 0;
}
