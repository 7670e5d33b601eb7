// A program the Windows launcher tests put in the game folder as "tarnis.exe",
// "tnconfig.exe" and "tnupdate.exe": it appends one record of its start to the
// log that TARNIS_RECORDER_LOG names, in the form GameFolder::ReadLog reads:
//   start <file name> / path <argv[0]> / arg <argument>... / cwd <folder> /
//   mutex <what it got when it tried "tarnis"> / end <file name> (after its action)
// and the command line it got (GetCommandLineW, UTF-16 as it is) to
// "<log>.<file name>.commandline".
// Its action, by its name: "tnconfig.exe" sets [config] firstrun=0 in
// "tarnis.ini" of its current folder (unless TARNIS_RECORDER_CONFIGURE is 0);
// "tnupdate.exe" waits (at most 20 s) until "<log>.release" exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Env(const char* name)
{
    char value[2048] = {};
    const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

bool Append(const std::string& log, const std::string& text)
{
    FILE* file = std::fopen(log.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), text.size(), 1, file) == 1;
    return std::fclose(file) == 0 && written;
}

std::string TryMutex()
{
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, "tarnis");
    if (!mutex) return "failed";
    const DWORD result = ::WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return result == WAIT_OBJECT_0 ? "owned" : result == WAIT_TIMEOUT ? "timeout" : result == WAIT_ABANDONED ? "abandoned" : "failed";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string log = Env("TARNIS_RECORDER_LOG");
    if (log.empty()) return 2;
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string name = self;
    name = name.substr(name.find_last_of("\\/") + 1);
    char folder[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, folder);

    std::string record = "start " + name + "\npath " + (argc > 0 ? argv[0] : "") + "\n";
    for (int i = 1; i < argc; ++i) record += std::string("arg ") + argv[i] + "\n";
    record += std::string("cwd ") + folder + "\nmutex " + TryMutex() + "\n";
    // The command line as the system gave it, its UTF-16 bytes as they are;
    // written before the start is recorded, so a test that has seen the
    // start finds it whole.
    const wchar_t* line = ::GetCommandLineW();
    FILE* file = std::fopen((log + "." + name + ".commandline").c_str(), "wb");
    if (!file) return 3;
    std::fwrite(line, sizeof(wchar_t), std::wcslen(line), file);
    if (std::fclose(file) != 0) return 3;
    if (!Append(log, record)) return 3;

    if (name == "tnconfig.exe" && Env("TARNIS_RECORDER_CONFIGURE") != "0") {
        const std::string settings = std::string(folder) + "\\tarnis.ini";
        ::WritePrivateProfileStringA("config", "firstrun", "0", settings.c_str());
    } else if (name == "tnupdate.exe") {
        const std::string release = log + ".release";
        for (int i = 0; i < 1000 && ::GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(20);
    }
    return Append(log, "end " + name + "\n") ? 0 : 3;
}
