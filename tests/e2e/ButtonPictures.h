#pragma once
// The pictures of a skin's buttons, read from the skin folder with the
// launcher's own BMP decoder, and the test of which one a window shows.
#include <cstdint>
#include <string>

#include "platform/formats/BmpDecoder.h"
#include "tests/e2e/Desktop.h"

struct ButtonPictures {
    tarnis::TBitmapImage up;
    tarnis::TBitmapImage over;
    tarnis::TBitmapImage down;

    // Reads button_up.bmp, button_over.bmp and button_down.bmp of `skinFolder`;
    // at a `scale` of 2 the looks as the launcher draws them then: the
    // @2x pictures beside them where the skin has them, else each doubled.
    bool Load(const std::string& skinFolder, int scale = 1);
};

// True when the picture of a window shows `picture` for the button whose top
// left corner is at (left, top) of the window: a strip at the button's left
// end, away from its label, pixel for pixel (pixels of the skin's
// `transparent` colour show the background and are not compared). At a
// `scale`, `picture` is the look at that scale and the strip as much wider.
bool ShowsPicture(const Shot& shot, int left, int top, const tarnis::TBitmapImage& picture, uint32_t transparent,
                  int scale = 1);
