// Windows backend: starting programs and waiting for them.
// Provides (Kernel.h): StartProcess, PrepareProgramEnvironment,
// MsgWaitForMultipleObjects, GetProcessId (and the testing header's
// FailNextProcessStartWithElevationRequired). A process handle is waited for
// and closed by the calls of KernelObject.cpp.
//
// The system's CreateProcessA with the launcher's command line unchanged; a
// program that needs elevation is started through the shell.
#include <windows.h>
#include <shellapi.h>

#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif

#include <string>
#include <utility>

#include "platform/Kernel.h"
#include "platform/Testing.h"
#include "platform/win32/SystemLibraries.h"

namespace tarnis {

namespace {

// The program and the arguments of a command line that starts with the
// program's quoted path, as the launcher builds them.
void SplitProgram(const std::string& commandLine, std::string& program, std::string& arguments)
{
    program.clear();
    arguments.clear();
    if (commandLine.empty() || commandLine[0] != '"') {
        const size_t blank = commandLine.find(' ');
        program = commandLine.substr(0, blank);
        if (blank != std::string::npos) arguments = commandLine.substr(blank + 1);
        return;
    }
    const size_t close = commandLine.find('"', 1);
    program = commandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < commandLine.size()) arguments = commandLine.substr(close + 2);
}

// A program whose manifest asks for administrator rights (or that Windows
// takes for an installer by its name) cannot be made by CreateProcess; the
// shell starts it after asking the user for consent. A refused consent is a
// program that did not start.
//
// The shell is loaded only for that: it and the libraries it brings cost
// every start of the launcher time and memory for a call most never make.
using TShellExecuteExA = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);

TShellExecuteExA ShellExecuteExEntry()
{
    // From the system folder only.
    return Win32Backend::SystemFunction<TShellExecuteExA>(L"shell32.dll", "ShellExecuteExA");
}

HANDLE StartElevated(const std::string& commandLine, const std::string& currentDirectory)
{
    const TShellExecuteExA shellExecuteEx = ShellExecuteExEntry();
    if (!shellExecuteEx) return nullptr;
    std::string program, arguments;
    SplitProgram(commandLine, program, arguments);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = program.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.lpDirectory = currentDirectory.empty() ? nullptr : currentDirectory.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!shellExecuteEx(&info)) return nullptr;
    return info.hProcess;
}

// Set by the tests: the next start fails as it would for a program that asks
// for administrator rights (Wine starts those as any other).
bool failNextStartElevationRequired = false;

}  // namespace

namespace PlatformTesting {

void FailNextProcessStartWithElevationRequired() { failNextStartElevationRequired = true; }

}  // namespace PlatformTesting

HANDLE StartProcess(const std::string& commandLine, const std::string& currentDirectory, bool /*detached*/)
{
    if (commandLine.empty()) return nullptr;
    // The system may write into the command line it is given.
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    const bool refused = std::exchange(failNextStartElevationRequired, false);
    if (refused) ::SetLastError(ERROR_ELEVATION_REQUIRED);
    if (refused ||
        !::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                          currentDirectory.empty() ? nullptr : currentDirectory.c_str(), &startup, &process)) {
        if (::GetLastError() == ERROR_ELEVATION_REQUIRED) return StartElevated(commandLine, currentDirectory);
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

void PrepareProgramEnvironment(const std::string&, const std::string&, const std::string&, const std::string&)
{
    // The game reads the same registry the launcher writes: nothing to prepare.
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, DWORD wakeMask)
{
    if (count > 0 && !handles) return WAIT_FAILED;
    return ::MsgWaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE, milliseconds, wakeMask);
}

DWORD GetProcessId(HANDLE process)
{
    return process ? ::GetProcessId(process) : 0;
}

}  // namespace tarnis
