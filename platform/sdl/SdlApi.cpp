// Linux backend: SDL opened with dlopen (sdl/SdlApi.h: SdlFunctions,
// SdlAvailable, SdlLoadError).
//
// The library is asked for by its soname only, so the loader's own search
// finds the system's SDL (the game's folder is never searched). It is opened
// RTLD_LOCAL: nothing else resolves against it; a program that links SDL
// itself (a test) gets the copy already loaded. It is never closed: SDL's
// threads and handlers may run until the process ends.
#include "platform/sdl/SdlApi.h"

#include <dlfcn.h>

#include <string>

namespace tarnis {

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

struct TLoaded {
    TSdlFunctions functions;
    std::string error;
};

TLoaded Load()
{
    TLoaded loaded;
    void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        loaded.error = why ? why : kSdlLibrary;
        return loaded;
    }
    TSdlFunctions& f = loaded.functions;
    const char* firstMissing = nullptr;
    int missing = 0;
#define TARNIS_SDL_LOOKUP(name)                                           \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name)); \
    if (!f.name && missing++ == 0) firstMissing = #name;
    TARNIS_SDL_FUNCTIONS(TARNIS_SDL_LOOKUP)
#undef TARNIS_SDL_LOOKUP
    if (missing > 0) {
        // An SDL too old for us: as if there were none.
        loaded.error = std::string(kSdlLibrary) + " has no " + firstMissing;
        if (missing > 1) loaded.error += " (nor " + std::to_string(missing - 1) + " more of the functions used)";
        loaded.functions = TSdlFunctions{};
        dlclose(library);
        return loaded;
    }
    f.loaded = true;
    return loaded;
}

// Built once; a second thread asking meanwhile waits for the first.
const TLoaded& Loaded()
{
    static const TLoaded loaded = Load();
    return loaded;
}

}  // namespace

const TSdlFunctions& SdlFunctions() { return Loaded().functions; }

bool SdlAvailable() { return Loaded().functions.loaded; }

const char* SdlLoadError() { return Loaded().error.c_str(); }

std::mutex& SdlSubsystemLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace tarnis
