#pragma once
// `tarnis-skin new`: a skin to start from, which the launcher shows and the
// check passes.
#include <string>

namespace tarnis {

// Writes launcher/launcher.ini (every section and key explained, those the
// skin does not set as comments with their defaults), its pictures and
// launcher/strings.txt into the game folder `folder` (made when missing).
// Nothing is overwritten: false with `error` set when a file is there
// already or can't be written.
bool WriteNewSkin(const std::string& folder, std::string& error);

// The command: 0 when written, 1 (told on stderr) when not.
int RunNew(const std::string& folder);

}  // namespace tarnis
