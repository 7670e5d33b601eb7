// Linux backend: fontconfig opened with dlopen (freetype/FcApi.h).
//
// The library is asked for by its soname, so the loader's own search finds
// the system's. It is opened RTLD_LOCAL and never closed: its configuration
// lives until the text service ends (FcFini), at the process's end.
#include "platform/freetype/FcApi.h"

#include <dlfcn.h>

namespace tarnis {

namespace {

constexpr const char* kFcLibrary = "libfontconfig.so.1";

TFcFunctions Load()
{
    TFcFunctions f;
    void* library = dlopen(kFcLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return f;
    bool complete = true;
#define TARNIS_FC_LOOKUP(name)                                            \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name)); \
    complete = complete && f.name;
    TARNIS_FC_FUNCTIONS(TARNIS_FC_LOOKUP)
#undef TARNIS_FC_LOOKUP
    if (!complete) {
        // A fontconfig too old for us: as if there were none.
        dlclose(library);
        return TFcFunctions{};
    }
    f.loaded = true;
    return f;
}

}  // namespace

const TFcFunctions& FcFunctions()
{
    static const TFcFunctions functions = Load();
    return functions;
}

bool FcAvailable() { return FcFunctions().loaded; }

}  // namespace tarnis
