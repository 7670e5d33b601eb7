// Linux backend: D-Bus's autolaunch held off for the launcher itself
// (posix/SessionBus.h: HoldOffSessionBusAutolaunch, ChildEnvironment,
// OnlyThread, SessionBusExists).
#include "platform/posix/SessionBus.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace tarnis {

namespace {

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address of no transport D-Bus knows: a connection fails at once.
constexpr const char* kNoBus = "disabled:";

bool held = false;  // the variable is ours, not the player's

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// The per-user bus of the session manager, which D-Bus finds by itself.
bool UserBusExists()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st{};
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool SessionBusExists() { return Named(kBusVariable) || UserBusExists(); }

bool OnlyThread()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return false;
    char line[256];
    long threads = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Threads:", 8) == 0) threads = std::atol(line + 8);
    std::fclose(status);
    return threads == 1;
}

void HoldOffSessionBusAutolaunch()
{
    if (held || SessionBusExists() || !OnlyThread()) return;
    held = setenv(kBusVariable, kNoBus, 1) == 0;
}

std::vector<char*> ChildEnvironment()
{
    std::vector<char*> env;
    const size_t nameLength = std::strlen(kBusVariable);
    for (char** e = environ; e && *e; ++e) {
        if (held && std::strncmp(*e, kBusVariable, nameLength) == 0 && (*e)[nameLength] == '=' &&
            std::strcmp(*e + nameLength + 1, kNoBus) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

}  // namespace tarnis
