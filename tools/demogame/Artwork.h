#pragma once
// The demo skin's pictures, drawn from nothing but code.
#include "platform/formats/BmpDecoder.h"

using namespace tarnis;

// Size and place of the menu's buttons on the background.
constexpr int kBackgroundWidth = 640;
constexpr int kBackgroundHeight = 400;
constexpr int kButtonWidth = 180;
constexpr int kButtonHeight = 36;
constexpr int kButtonX = (kBackgroundWidth - kButtonWidth) / 2;
constexpr int kButtonTop = 176;
constexpr int kButtonStep = 44;
constexpr int kLoaderWidth = 520;
constexpr int kLoaderHeight = 260;

// The colour around a button's rounded corners, left undrawn by the launcher.
constexpr uint32_t kTransparentColour = 0xFF00FF;

enum class ButtonLook { Normal, Hovered, Pressed };

// Each picture at `scale` pixels for each of the design's: 1 gives the skin's
// pictures, 2 their @2x pictures (the same design drawn with twice the detail).
TBitmapImage DrawBackground(int scale = 1);
TBitmapImage DrawLoader(int scale = 1);
TBitmapImage DrawButton(ButtonLook look, int scale = 1);
