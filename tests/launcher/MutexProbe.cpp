// A second process for the launcher's tests: it tries the launcher's mutex the
// way another launcher would and prints what it got.
//   try      take it if free, print the result, give it back, end
//   hold     take it, print the result, keep it until stdin closes
//   abandon  take it, print the result, end without giving it back
//   open     only open a handle to it, print "open", keep it until stdin closes
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Kernel.h"

using namespace tarnis;

namespace {

const char* ResultName(DWORD result)
{
    switch (result) {
    case WAIT_OBJECT_0: return "owned";
    case WAIT_TIMEOUT: return "timeout";
    case WAIT_ABANDONED: return "abandoned";
    default: return "failed";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "try";
    HANDLE mutex = CreateMutexA("tarnis");
    if (mode == "open") {
        std::printf("%s\n", mutex ? "open" : "failed");
        std::fflush(stdout);
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        CloseHandle(mutex);
        return 0;
    }
    const DWORD result = mutex ? WaitForSingleObject(mutex, 0) : WAIT_FAILED;
    std::printf("%s\n", ResultName(result));
    std::fflush(stdout);
    const bool owned = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    if (mode == "abandon") _exit(0);
    if (mode == "hold") {
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    if (owned) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
