#pragma once
// Running the framework inside another program (the skin author's kit does):
// without a screen, under a chosen program path, with message boxes handed
// to the caller and the pictures of forms read back.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Forms.h"

namespace tarnis {

namespace PlatformEmbedding {

// Forms are made but never put on a screen, and sounds go to no device (on
// Linux: SDL's dummy video driver and its disk audio driver, writing to
// `audioFile`, or nowhere when empty). Call before TApplication.
void UseHeadless(const std::string& audioFile = "");

// Replaces the program's path (and so the application folder).
void SetExeName(const std::string& path);

// When set, ShowMessage calls this instead of showing a box, with the text and
// caption as the user would see them (UTF-8); the box is answered when it
// returns.
using MessageBoxHandler = std::function<void(const std::string& text, const std::string& caption)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// 0x00RRGGBB of the form's picture (device pixels); 0xFFFFFFFF outside it.
uint32_t Pixel(TForm* form, int32_t x, int32_t y);

// Draws the form at `scale` device pixels per skin pixel, as TARNIS_SCALE
// does (clamped to 0.5 .. 8; never fitted to a screen); 0 gives it back to
// the system's factor. A form without a screen is drawn at 1 unless told.
void SetFormScale(TForm* form, double scale);
// The scale the form's window is drawn at.
double FormScale(TForm* form);

}  // namespace PlatformEmbedding

}  // namespace tarnis
