#pragma once
// `tarnis-skin watch`: the skinned window as the launcher shows it, reloaded
// whenever one of the skin's files changes.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace tarnis {

// Runs until the window is closed (Escape, or the window manager). 0 then;
// 1 when no window can be opened.
int RunWatch(const std::string& gameFolder, const std::string& talkTable);

// The problem told across the window's top, in lines no wider than `width`
// pixels in the canvas's font: broken between words, and within a word only
// where it is wider than the window.
std::vector<std::string> WrapProblem(TCanvas* canvas, const std::string& text, int32_t width);

}  // namespace tarnis
