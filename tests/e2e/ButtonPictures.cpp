#include "tests/e2e/ButtonPictures.h"

#include "tests/e2e/LauncherSession.h"

using namespace tarnis;

namespace {

bool LoadPicture(const std::string& path, TBitmapImage& picture)
{
    const std::string bytes = ReadWholeFile(path);
    return !bytes.empty() && DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture);
}

// The look `name` ("button_up") at `scale` (1 or 2).
bool LoadLook(const std::string& skinFolder, const std::string& name, int scale, TBitmapImage& picture)
{
    if (scale == 2 && LoadPicture(skinFolder + "/" + name + "@2x.bmp", picture)) return true;
    TBitmapImage plain;
    if (!LoadPicture(skinFolder + "/" + name + ".bmp", plain)) return false;
    if (scale == 1) {
        picture = std::move(plain);
        return true;
    }
    // Each pixel a block of scale x scale, as whole factors are drawn.
    picture.width = plain.width * scale;
    picture.height = plain.height * scale;
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                plain.pixels[static_cast<size_t>(y / scale) * plain.width + x / scale];
    return true;
}

}  // namespace

bool ButtonPictures::Load(const std::string& skinFolder, int scale)
{
    return LoadLook(skinFolder, "button_up", scale, up) && LoadLook(skinFolder, "button_over", scale, over) &&
           LoadLook(skinFolder, "button_down", scale, down);
}

bool ShowsPicture(const Shot& shot, int left, int top, const TBitmapImage& picture, uint32_t transparent, int scale)
{
    // Labels are centred on their buttons: the first 28 columns stay clear
    // of any the tests use, pressed (moved by 2 pixels) or not.
    const int kStrip = 28 * scale;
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
    return compared > 0;
}
