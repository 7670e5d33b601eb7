#pragma once
// The launcher's free functions: the single-instance mutex, the installation
// check, the registry value, version resources and program starting. Each
// returns a success flag, a handle or a text; the caller decides what to tell
// the user.
#include <string>

#include "platform/Types.h"

namespace tarnis {

// Required entries of the game folder, ";" separated, tested in this order.
inline constexpr const char* kRequiredFiles = "vessik.key;vendra.tlk;tarnis.exe";
inline constexpr const char* kRequiredFolders = "data";

// Where the game folder is recorded below HKEY_LOCAL_MACHINE.
inline constexpr const char* kInstallKey = "\\SOFTWARE\\Brennick\\TN\\Tarnis";
inline constexpr const char* kInstallValue = "Path";

inline constexpr const char* kInstanceMutexName = "tarnis";

// The folder of the launcher's own program, with its trailing separator.
std::string ApplicationFolder();

// The named mutex "tarnis" when this call took it; nullptr when another
// process owns it, its owner abandoned it, or it could not be made.
HANDLE AcquireInstanceMutex();
// Gives the mutex up and closes the handle; nullptr is ignored.
void ReleaseInstanceMutex(HANDLE handle);

// True when every required file and folder exists under `folder` (empty: the
// application folder). A folder doesn't count as a file, nor a file as a folder.
bool CheckInstallation(const std::string& folder);

// Writes the folder (empty: the application folder), without its trailing
// separator, as the value "Path" of the install key. False when the write failed.
bool RegisterInstallPath(const std::string& folder);

// "v" major "." minor build (2.1.5.0 gives v2.15) of the file's version
// resource. False, with `text` untouched, when the file has none.
bool GetFileVersionText(const std::string& path, std::string& text);

// The command line a program is started with: the quoted program path
// (folder, a backslash unless the folder is empty or ends with a separator,
// the program), then " " and the arguments when there are any.
std::string BuildCommandLine(const std::string& folder, const std::string& program, const std::string& arguments);

// Starts `program` of `folder` (empty: the application folder) with that folder
// as its current folder, by the command line above. With `wait`, returns only
// when the program has ended, running the launcher's pending messages every
// 10 ms meanwhile. False when
// the program could not be started (a path holding a double quote cannot be
// put in a command line and is not started).
bool RunProgram(const std::string& folder, const std::string& program, const std::string& arguments, bool wait);

}  // namespace tarnis
