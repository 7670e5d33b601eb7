// Linux backend: the Windows runner and the game's Wine prefix
// (posix/WindowsRunner.h), for the process start and the registry work of
// posix/ProgramEnvironment.cpp.
//
// The runner is found once, before any change of folder, as the player's
// shell would find it, except that PATH's empty and relative elements never
// count: they would name whatever folder the launcher runs in. The prefix is
// WINEPREFIX when the player set one, else the prefix the game folder lies
// in (how Lutris and Bottles install a game), else Wine's default; every
// Windows program of the game and Wine's own tools get the same one.
//
// Before a Windows program is handed to the runner, what the files tell is
// compared with the program's machine: a Wine whose loader runs only one
// kind of code, a prefix made for 32-bit programs only, or a 64-bit prefix
// whose 32-bit part was never made. Where the files say nothing (a script
// stands in for the runner, the prefix does not exist yet), the start goes
// ahead as before.
#include "platform/posix/WindowsRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/posix/SessionBus.h"

namespace tarnis {

namespace {

bool ReadAt(int fd, off_t offset, void* out, size_t size)
{
    ssize_t n;
    do {
        n = pread(fd, out, size, offset);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsProgram(const std::string& path) { return IsRegularFile(path) && access(path.c_str(), X_OK) == 0; }

// The folder the launcher was started in (it never changes its own).
std::string StartFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string FromStartFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    const std::string start = StartFolder();
    return start.empty() ? path : IncludeTrailingPathDelimiter(start) + path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Physical(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

// 32 or 64 for an ELF program, 0 for anything else.
int ElfBits(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    unsigned char ident[5] = {};
    const bool read = IsRegularFile(path) && ReadAt(fd, 0, ident, sizeof ident);
    close(fd);
    if (!read || std::memcmp(ident, "\x7f" "ELF", 4) != 0) return 0;
    return ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
}

// Where a Wine build keeps its 32-bit DLLs, seen from its loader's folder:
// an installation under a prefix (bin/ beside lib/, lib32/, lib64/, a
// multiarch triplet) and Debian's (/usr/lib/wine beside /usr/lib/<triplet>).
const char* const kDllFolders[] = {
    "../lib/wine/i386-windows",
    "../lib32/wine/i386-windows",
    "../lib64/wine/i386-windows",
    "../lib/i386-linux-gnu/wine/i386-windows",
    "../lib/x86_64-linux-gnu/wine/i386-windows",
    "../i386-linux-gnu/wine/i386-windows",
    "../x86_64-linux-gnu/wine/i386-windows",
    "i386-windows",
};

// The text of the prefix's "system.reg" up to its first key: its header,
// which says for which architecture the prefix was made ("#arch=win32").
std::string RegistryHeader(const std::string& prefix)
{
    const std::string path = IncludeTrailingPathDelimiter(prefix) + "system.reg";
    if (!IsRegularFile(path)) return std::string();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::string();
    char buffer[1024];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return std::string();
    std::string header(buffer, static_cast<size_t>(n));
    const size_t key = header.find("\n[");
    return key == std::string::npos ? header : header.substr(0, key);
}

}  // namespace

// ---- Windows program files ------------------------------------------------

TWindowsImage ReadWindowsImage(const std::string& path)
{
    TWindowsImage image;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return image;
    unsigned char dos[64];
    if (IsRegularFile(path) && ReadAt(fd, 0, dos, sizeof dos) && dos[0] == 'M' && dos[1] == 'Z') {
        const uint32_t pe = dos[60] | dos[61] << 8 | dos[62] << 16 | static_cast<uint32_t>(dos[63]) << 24;
        unsigned char header[26];  // signature, file header, the optional header's magic
        if (pe < (1u << 30) && ReadAt(fd, static_cast<off_t>(pe), header, sizeof header) &&
            std::memcmp(header, "PE\0\0", 4) == 0) {
            image.pe = true;
            image.machine = static_cast<uint16_t>(header[4] | header[5] << 8);
            const unsigned magic = header[24] | header[25] << 8;
            if (magic == 0x10B) image.bits = 32;
            if (magic == 0x20B) image.bits = 64;
        }
    }
    close(fd);
    return image;
}

int MachineBits(uint16_t machine)
{
    if (machine == kMachineI386) return 32;
    if (machine == kMachineAmd64) return 64;
    return 0;
}

// ---- the runner -----------------------------------------------------------

std::string FindOnSearchPath(const std::string& name, const char* searchPath)
{
    if (name.empty() || name.find('/') != std::string::npos) return std::string();
    std::string path;
    if (searchPath) {
        path = searchPath;
    } else {
        // As the shell does without PATH: the system's default.
        const size_t size = confstr(_CS_PATH, nullptr, 0);
        if (size > 0) {
            std::vector<char> buffer(size);
            confstr(_CS_PATH, buffer.data(), size);
            path = buffer.data();
        }
    }
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        const std::string element = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!element.empty() && element[0] == '/') {
            const std::string candidate = IncludeTrailingPathDelimiter(element) + name;
            if (IsProgram(candidate)) return candidate;
        }
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

TRunner FindWindowsRunner()
{
    TRunner runner;
    const char* wine = std::getenv("WINE");
    runner.given = (wine && *wine) ? wine : "wine";
    if (runner.given.find('/') == std::string::npos) {
        runner.path = FindOnSearchPath(runner.given, std::getenv("PATH"));
        if (runner.path.empty()) runner.problem = "the Windows runner \"" + runner.given + "\" is not on PATH";
        return runner;
    }
    const std::string path = FromStartFolder(runner.given);
    if (IsProgram(path)) {
        runner.path = path;
    } else if (access(path.c_str(), F_OK) != 0) {
        runner.problem = "the Windows runner \"" + runner.given + "\" does not exist";
    } else {
        runner.problem = "the Windows runner \"" + runner.given + "\" is not a program that can be run";
    }
    return runner;
}

TRunnerOffer RunnerOffer(const std::string& runnerPath)
{
    TRunnerOffer offer;
    const std::string loader = Physical(runnerPath);
    if (loader.empty()) return offer;
    const int bits = ElfBits(loader);
    const std::string folder = IncludeTrailingPathDelimiter(FolderOf(loader));
    // Wine's server beside it tells a Wine loader from any other program.
    const bool wine = IsRegularFile(folder + "wineserver") || IsRegularFile(folder + "wineserver64") ||
                      IsRegularFile(folder + "wineserver32");
    if (bits == 0 || !wine) return offer;
    offer.known = true;
    // The loader of the other bits beside it: "wine" and "wine64", or
    // "wine32" and "wine64" (the names may be links to one another).
    std::string stem = NameOf(loader);
    if (stem.size() > 2 && (stem.compare(stem.size() - 2, 2, "32") == 0 || stem.compare(stem.size() - 2, 2, "64") == 0))
        stem.resize(stem.size() - 2);
    const int other = bits == 32 ? 64 : 32;
    bool otherBeside = false;
    for (const std::string& name : {stem, stem + "32", stem + "64"})
        otherBeside = otherBeside || ElfBits(folder + name) == other;
    offer.runs32 = bits == 32 || otherBeside;
    offer.runs64 = bits == 64 || otherBeside;
    if (offer.runs32) return offer;
    // A 64-bit loader runs 32-bit programs itself where Wine's 32-bit DLLs
    // are installed with it (WoW64).
    for (const char* dlls : kDllFolders) {
        if (IsRegularFile(folder + dlls + "/ntdll.dll")) {
            offer.runs32 = true;
            break;
        }
    }
    return offer;
}

// ---- the prefix -----------------------------------------------------------

std::string PrefixOfFolder(const std::string& folder)
{
    std::string path = Physical(folder.empty() ? std::string(".") : folder);
    // The nearest "drive_c" above (or at) the folder whose parent is a prefix.
    while (path.size() > 1) {
        const std::string parent = FolderOf(path);
        if (NameOf(path) == "drive_c" && IsRegularFile(IncludeTrailingPathDelimiter(parent) + "system.reg"))
            return parent;
        if (parent == path) break;
        path = parent;
    }
    return std::string();
}

TPrefix ProgramPrefix(const std::string& folder)
{
    TPrefix prefix;
    const char* given = std::getenv("WINEPREFIX");
    if (given && *given) {
        prefix.path = FromStartFolder(given);
        prefix.set = true;
        return prefix;
    }
    prefix.path = PrefixOfFolder(folder);
    if (!prefix.path.empty()) {
        prefix.set = true;
        return prefix;
    }
    const char* home = std::getenv("HOME");
    if (home && *home) prefix.path = IncludeTrailingPathDelimiter(home) + ".wine";
    return prefix;
}

TPrefix ImagePrefix(const std::string& image)
{
    const size_t slash = image.find_last_of('/');
    if (slash == std::string::npos) return ProgramPrefix(".");
    return ProgramPrefix(image.substr(0, slash == 0 ? 1 : slash));
}

std::string WhyCannotRun(const TWindowsImage& image, const std::string& runnerPath, const std::string& prefix)
{
    const int bits = MachineBits(image.machine);
    if (!image.pe || bits == 0) return std::string();
    const TRunnerOffer offer = RunnerOffer(runnerPath);
    if (offer.known && bits == 32 && !offer.runs32)
        return "this Wine has no 32-bit support (" + runnerPath + ")";
    if (offer.known && bits == 64 && !offer.runs64)
        return "this Wine has no 64-bit support (" + runnerPath + ")";
    if (prefix.empty()) return std::string();
    // (A prefix not made yet is made by Wine for what the runner runs.)
    const std::string header = RegistryHeader(prefix);
    if (header.find("\n#arch=win32") != std::string::npos && bits == 64)
        return "the Wine prefix \"" + prefix + "\" is a 32-bit one (#arch=win32) and cannot run a 64-bit program";
    // A 64-bit prefix keeps its 32-bit part in "syswow64" (a 32-bit one has
    // no such folder); a Wine without 32-bit support leaves that folder
    // empty, and no later Wine fills it. The files tell even before Wine's
    // server has written "system.reg" for a prefix it has just made.
    const std::string windows = IncludeTrailingPathDelimiter(prefix) + "drive_c/windows/";
    const bool wide = header.find("\n#arch=win64") != std::string::npos || IsFolder(windows + "syswow64");
    if (wide && bits == 32 && IsRegularFile(windows + "system32/kernel32.dll") &&
        !IsRegularFile(windows + "syswow64/kernel32.dll"))
        return "the Wine prefix \"" + prefix +
               "\" has no 32-bit part (it was made by a Wine without 32-bit support)";
    return std::string();
}

std::vector<std::string> RunnerEnvironment(const TPrefix& prefix)
{
    std::vector<std::string> env;
    for (char* e : ChildEnvironment()) {
        if (!e) continue;
        if (prefix.set && std::strncmp(e, "WINEPREFIX=", 11) == 0) continue;
        env.emplace_back(e);
    }
    if (prefix.set) env.push_back("WINEPREFIX=" + prefix.path);
    return env;
}

void ReportCannotStart(const std::string& program, const std::string& why)
{
    std::fprintf(stderr, "%s cannot be started: %s.\n", NameOf(program).c_str(), why.c_str());
}

}  // namespace tarnis
