#pragma once
// The Windows runner (Wine) and the prefix the game's Windows programs run
// in: how the runner is found, which prefix is the game's, and what tells
// before a start that the two cannot run a program. Links between the
// process start and the environment it prepares; not for the code above the
// framework.
#include <cstdint>
#include <string>
#include <vector>

namespace tarnis {

// ---- Windows program files ------------------------------------------------

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;

struct TWindowsImage {
    bool pe = false;        // an "MZ" file with a "PE\0\0" header where it points
    uint16_t machine = 0;   // the file header's machine field
    int bits = 0;           // 32 (PE32) or 64 (PE32+), from the optional header's magic; 0 else
};

// Reads the headers of `path`; a file that is no PE image gives pe false.
TWindowsImage ReadWindowsImage(const std::string& path);

// The bits of code a machine needs Wine to run: 32 for i386, 64 for AMD64,
// 0 for any other (nothing is said about those).
int MachineBits(uint16_t machine);

// ---- the runner -----------------------------------------------------------

// `name` found as the player's shell finds a command on `searchPath` (PATH's
// value; nullptr: PATH unset, the system's default path): the first element
// that holds a regular file `name` may execute. Empty and relative elements
// are skipped: they would name the current folder (or one below it), which
// may be the game folder or any other folder the launcher was started from.
// "" when none holds it.
std::string FindOnSearchPath(const std::string& name, const char* searchPath);

struct TRunner {
    std::string given;    // as the player named it: WINE, or "wine"
    std::string path;     // the file to start (absolute), "" when there is none
    std::string problem;  // why there is none, for the one line on stderr
};

// The Windows runner: WINE when set, else "wine". A bare name is looked up on
// PATH (FindOnSearchPath); a relative path is taken from the folder the
// launcher was started in.
TRunner FindWindowsRunner();

// What a runner can run, as far as its files tell: a Wine loader (an ELF
// program with Wine's server beside it) runs programs of its own bits, and
// those of the other when the other loader sits beside it ("wine" and
// "wine64") or, for a 64-bit one, when Wine's 32-bit DLLs are installed with
// it (a WoW64 build). Of anything else (a script, a wrapper) nothing is known.
struct TRunnerOffer {
    bool known = false;
    bool runs32 = false;
    bool runs64 = false;
};
TRunnerOffer RunnerOffer(const std::string& runnerPath);

// ---- the prefix -----------------------------------------------------------

// The Wine prefix `folder` lives in: the nearest folder above it that holds
// "drive_c" with `folder` inside it, and Wine's "system.reg". "" for none.
std::string PrefixOfFolder(const std::string& folder);

// The prefix the Windows programs in `folder` run in: WINEPREFIX when set
// (relative: from the folder the launcher was started in); else
// PrefixOfFolder(folder). `set` tells whether it must be handed to the
// runner: false means Wine's default, which `path` then names ($HOME/.wine,
// "" without HOME).
struct TPrefix {
    std::string path;
    bool set = false;
};
TPrefix ProgramPrefix(const std::string& folder);
// The prefix the Windows program `image` runs in: ProgramPrefix of its folder
// ("/" for a program at the root, "." for a bare name). The start and the
// registry job ask this one, so they agree.
TPrefix ImagePrefix(const std::string& image);

// Why the runner with the prefix cannot run `image` ("" when nothing says it
// cannot): the runner's bits, a 32-bit prefix and a 64-bit program, a 64-bit
// prefix without its 32-bit part and a 32-bit program.
std::string WhyCannotRun(const TWindowsImage& image, const std::string& runnerPath, const std::string& prefix);

// The environment of a Windows program or of Wine's own tools: the
// launcher's (ChildEnvironment), with WINEPREFIX as `prefix` decides.
std::vector<std::string> RunnerEnvironment(const TPrefix& prefix);

// Says on stderr, in one line, why `program` cannot be started.
void ReportCannotStart(const std::string& program, const std::string& why);

}  // namespace tarnis
