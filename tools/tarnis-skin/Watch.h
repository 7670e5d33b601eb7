#pragma once
// `tarnis-skin watch`: the skinned window as the launcher shows it, reloaded
// whenever one of the skin's files changes.
#include <string>

namespace tarnis {

// Runs until the window is closed (Escape, or the window manager). 0 then;
// 1 when no window can be opened.
int RunWatch(const std::string& gameFolder, const std::string& talkTable);

}  // namespace tarnis
