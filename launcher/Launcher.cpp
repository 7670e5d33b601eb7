#include "launcher/Launcher.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/Kernel.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/formats/Version.h"

namespace tarnis {

namespace {

// Blanks and control characters around a list entry don't count.
std::string TrimControl(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    return text.substr(first, last - first);
}

// Calls `test` with each entry of a ";" separated list until one fails.
template <class Test>
bool EveryEntry(const std::string& list, const Test& test)
{
    std::string rest = list;
    while (!rest.empty()) {
        std::string entry;
        const size_t separator = rest.find(';');
        if (separator == std::string::npos) {
            entry = rest;
            rest.clear();
        } else {
            entry = rest.substr(0, separator);
            rest = rest.substr(separator + 1);
        }
        if (!test(TrimControl(entry))) return false;
    }
    return true;
}

std::string FolderOrApplication(const std::string& folder)
{
    return folder.empty() ? ApplicationFolder() : folder;
}

}  // namespace

std::string ApplicationFolder()
{
    return ExtractFilePath(Application->ExeName());
}

HANDLE AcquireInstanceMutex()
{
    HANDLE handle = CreateMutexA(kInstanceMutexName);
    if (handle == nullptr) return nullptr;
    // A test, never a wait: only a mutex we now own lets this launcher run.
    // Abandoned by a dead owner counts as owned elsewhere.
    const DWORD result = WaitForSingleObject(handle, 0);
    if (result == WAIT_OBJECT_0) return handle;
    // The wait that reported the abandonment made the mutex ours; give it
    // back, or it would stay owned by this process and stop the next
    // launcher too.
    if (result == WAIT_ABANDONED) ReleaseMutex(handle);
    CloseHandle(handle);
    return nullptr;
}

void ReleaseInstanceMutex(HANDLE handle)
{
    if (handle == nullptr) return;
    ReleaseMutex(handle);
    CloseHandle(handle);
}

bool CheckInstallation(const std::string& folder)
{
    // A program whose folder the system cannot name has no installation to check.
    if (FolderOrApplication(folder).empty()) return false;
    const std::string base = IncludeTrailingPathDelimiter(FolderOrApplication(folder));
    // Every file before any folder; the walk stops at the first one missing.
    const bool files = EveryEntry(kRequiredFiles, [&](const std::string& entry) {
        return FileExists(base + entry);
    });
    if (!files) return false;
    return EveryEntry(kRequiredFolders, [&](const std::string& entry) {
        const uint32_t attributes = GetFileAttributesA(base + entry);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    });
}

bool RegisterInstallPath(const std::string& folder)
{
    bool result = true;
    TRegistry registry(KEY_ALL_ACCESS);
    registry.RootKey = HKEY_LOCAL_MACHINE;
    // A key that can't be opened makes the write below fail, which is what counts.
    try {
        registry.OpenKey(kInstallKey, true);
    } catch (...) {
    }
    const std::string base = IncludeTrailingPathDelimiter(FolderOrApplication(folder));
    const std::string value = ExcludeTrailingPathDelimiter(base);
    try {
        registry.WriteString(kInstallValue, value);
    } catch (const ERegistryException& e) {
        // The message box says the installation; where the fault is the
        // user's own folders (no home, a full or read-only one), this says so.
        std::fprintf(stderr, "The game folder cannot be recorded: %s.\n", e.Message.c_str());
        result = false;
    } catch (...) {
        result = false;
    }
    // The game's programs read the value from the registry they run with;
    // where that is not this one, it is brought there in the background.
    PrepareProgramEnvironment(base + "tarnis.exe", kInstallKey, kInstallValue, value);
    return result;
}

bool GetFileVersionText(const std::string& path, std::string& text)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return false;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
    if (!block) return false;
    if (!GetFileVersionInfoA(path, handle, size, block.get())) return false;
    void* found = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.get(), "\\", &found, &length) || found == nullptr) return false;
    // Never read past what the block holds; the record may sit unaligned in it.
    if (length < sizeof(VS_FIXEDFILEINFO)) return false;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, found, sizeof info);
    text = "v" + IntToStr(info.dwFileVersionMS >> 16) + "." + IntToStr(info.dwFileVersionMS & 0xFFFFu) +
           IntToStr(info.dwFileVersionLS >> 16);
    return true;
}

std::string BuildCommandLine(const std::string& folder, const std::string& program, const std::string& arguments)
{
    std::string line = "\"" + folder;
    if (!folder.empty() && !IsPathDelimiter(folder.back())) line += '\\';
    line += program;
    line += '"';
    if (!arguments.empty()) line += " " + arguments;
    return line;
}

bool RunProgram(const std::string& folder, const std::string& program, const std::string& arguments, bool wait)
{
    const std::string directory = FolderOrApplication(folder);
    // The program's path ends at the first quote of a command line; a path
    // that holds one (no Windows file name does) would name another program.
    if ((directory + program).find('"') != std::string::npos) return false;
    // A program not waited for must outlive the launcher.
    HANDLE process = StartProcess(BuildCommandLine(directory, program, arguments), directory, !wait);
    if (process == nullptr) return false;
    while (wait) {
        const DWORD result = MsgWaitForMultipleObjects(1, &process, false, 10, QS_ALLEVENTS);
        if (result == WAIT_OBJECT_0) break;  // the program has ended
        if (result != WAIT_OBJECT_0 + 1 && result != WAIT_TIMEOUT) break;  // a failing wait counts as run
        // Keep the launcher's own messages flowing while the program runs.
        Application->ProcessMessages();
    }
    CloseHandle(process);
    return true;
}

}  // namespace tarnis
