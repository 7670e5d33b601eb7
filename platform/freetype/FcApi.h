#pragma once
// Linux backend: fontconfig, opened with dlopen when a font is first looked
// for, never linked (freetype/FcApi.cpp). A program whose faces are
// remembered (FontCache.h) draws with FreeType alone and has the choice
// confirmed by a child process (freetype/Text.cpp), so it maps neither
// fontconfig nor expat unless a text needs a face the remembered one lacks.
//
// As for SDL (sdl/SdlApi.h): fontconfig's header gives the types and
// constants, every function the backend calls is one line of
// TARNIS_FC_FUNCTIONS, and namespace tarnis gets an object of the function's
// name that calls through the table, so that a call of a function missing
// from the list names fontconfig's own symbol, which the link refuses.
// Nothing may be called before FcAvailable() has said yes.
#include <fontconfig/fontconfig.h>

// Every fontconfig function the backend calls, one a line.
#define TARNIS_FC_FUNCTIONS(X) \
    X(FcCharSetCopy)           \
    X(FcCharSetDestroy)        \
    X(FcCharSetFirstPage)      \
    X(FcCharSetHasChar)        \
    X(FcCharSetNextPage)       \
    X(FcConfigSubstitute)      \
    X(FcDefaultSubstitute)     \
    X(FcFini)                  \
    X(FcFontMatch)             \
    X(FcFontSetDestroy)        \
    X(FcFontSort)              \
    X(FcInit)                  \
    X(FcPatternAddBool)        \
    X(FcPatternAddDouble)      \
    X(FcPatternAddInteger)     \
    X(FcPatternAddString)      \
    X(FcPatternCreate)         \
    X(FcPatternDestroy)        \
    X(FcPatternGetCharSet)     \
    X(FcPatternGetInteger)     \
    X(FcPatternGetString)      \
    X(FcWeightFromOpenType)

namespace tarnis {

// The library's functions, all found, or none.
struct TFcFunctions {
#define TARNIS_FC_MEMBER(name) decltype(&::name) name = nullptr;
    TARNIS_FC_FUNCTIONS(TARNIS_FC_MEMBER)
#undef TARNIS_FC_MEMBER
    bool loaded = false;
};

// Opens the library once, on whichever thread asks first (the others wait
// for it), and gives its table; without the library, or with a function of
// the list missing from it, every pointer is null.
const TFcFunctions& FcFunctions();
// Whether fontconfig could be opened with every function of the list.
bool FcAvailable();

namespace FcCall {

template <auto Member, class F>
struct TCall;

template <auto Member, class R, class... A>
struct TCall<Member, R (*)(A...)> {
    R operator()(A... a) const { return (FcFunctions().*Member)(a...); }
};

}  // namespace FcCall

// Found before fontconfig's own declarations by every call inside namespace tarnis.
#define TARNIS_FC_CALL(name) inline constexpr FcCall::TCall<&TFcFunctions::name, decltype(&::name)> name{};
TARNIS_FC_FUNCTIONS(TARNIS_FC_CALL)
#undef TARNIS_FC_CALL

}  // namespace tarnis
