#pragma once
// Linux backend: SDL, opened with dlopen when it is first needed, never linked
// (sdl/SdlApi.cpp). The program names no SDL library among the ones the
// loader opens at its start: SDL's video is loaded when the SDL window layer
// opens the display, its audio (and game controllers) by a helper thread once
// the first frame is on the screen (sdl/SdlServices.h).
//
// SDL's headers give the types and constants. Every SDL function the backend
// calls is one line of TARNIS_SDL_FUNCTIONS: the table gets a pointer of the
// function's own type, looked up by its name when the library is opened, and
// namespace tarnis gets an object of the function's name that calls through
// the table. Code inside namespace tarnis thus calls SDL_CreateWindow(...)
// as written and reaches the table, and a call from outside it, or of a
// function missing from the list, names SDL's own symbol, which the link
// refuses: nothing can reach the library behind the table's back.
//
// Functions of SDL's headers that are macros (SDL_BlitSurface, SDL_LoadBMP,
// ...) expand at the call to the function they stand for, which must be in
// the list. A variadic function (SDL_SetError, SDL_Log) cannot be called
// through the table.
#include <SDL2/SDL.h>

#include <mutex>

// SDL_syswm.h brings Xlib's macros (None, Bool, Status, Success) into every
// file that includes it; the one function of it the backend calls is
// declared here as SDL's header declares it.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDLCALL SDL_GetWindowWMInfo(SDL_Window* window, struct SDL_SysWMinfo* info);

// Every SDL function the Linux backend calls, one a line.
#define TARNIS_SDL_FUNCTIONS(X)        \
    X(SDL_AddEventWatch)               \
    X(SDL_AudioStreamFlush)            \
    X(SDL_AudioStreamGet)              \
    X(SDL_AudioStreamPut)              \
    X(SDL_CaptureMouse)                \
    X(SDL_CloseAudioDevice)            \
    X(SDL_ConvertPixels)               \
    X(SDL_CreateWindow)                \
    X(SDL_Delay)                       \
    X(SDL_DelEventWatch)               \
    X(SDL_DestroyWindow)               \
    X(SDL_FreeAudioStream)             \
    X(SDL_GameControllerClose)         \
    X(SDL_GameControllerEventState)    \
    X(SDL_GameControllerGetAttached)   \
    X(SDL_GameControllerGetAxis)       \
    X(SDL_GameControllerGetButton)     \
    X(SDL_GameControllerOpen)          \
    X(SDL_GameControllerUpdate)        \
    X(SDL_GetAudioDeviceStatus)        \
    X(SDL_GetCurrentVideoDriver)       \
    X(SDL_GetDisplayBounds)            \
    X(SDL_GetDisplayUsableBounds)      \
    X(SDL_getenv)                      \
    X(SDL_GetError)                    \
    X(SDL_GetGlobalMouseState)         \
    X(SDL_GetModState)                 \
    X(SDL_GetMouseState)               \
    X(SDL_GetNumVideoDisplays)         \
    X(SDL_GetScancodeFromKey)          \
    X(SDL_GetWindowDisplayIndex)       \
    X(SDL_GetWindowFlags)              \
    X(SDL_GetWindowID)                 \
    X(SDL_GetWindowPosition)           \
    X(SDL_GetWindowSurface)            \
    X(SDL_GetWindowTitle)              \
    X(SDL_GetWindowWMInfo)             \
    X(SDL_HasEvents)                   \
    X(SDL_HideWindow)                  \
    X(SDL_InitSubSystem)               \
    X(SDL_IsGameController)            \
    X(SDL_JoystickAttachVirtualEx)     \
    X(SDL_JoystickClose)               \
    X(SDL_JoystickDetachVirtual)       \
    X(SDL_JoystickEventState)          \
    X(SDL_JoystickGetDeviceInstanceID) \
    X(SDL_JoystickInstanceID)          \
    X(SDL_JoystickOpen)                \
    X(SDL_JoystickSetVirtualAxis)      \
    X(SDL_JoystickSetVirtualButton)    \
    X(SDL_LockAudioDevice)             \
    X(SDL_LockSurface)                 \
    X(SDL_NewAudioStream)              \
    X(SDL_NumJoysticks)                \
    X(SDL_OpenAudioDevice)             \
    X(SDL_PauseAudioDevice)            \
    X(SDL_PeepEvents)                  \
    X(SDL_PumpEvents)                  \
    X(SDL_PushEvent)                   \
    X(SDL_QuitSubSystem)               \
    X(SDL_RaiseWindow)                 \
    X(SDL_SetHint)                     \
    X(SDL_SetWindowInputFocus)         \
    X(SDL_SetWindowModalFor)           \
    X(SDL_SetWindowPosition)           \
    X(SDL_SetWindowSize)               \
    X(SDL_SetWindowTitle)              \
    X(SDL_ShowWindow)                  \
    X(SDL_StopTextInput)               \
    X(SDL_strcasecmp)                  \
    X(SDL_strcmp)                      \
    X(SDL_TLSCleanup)                  \
    X(SDL_UnlockAudioDevice)           \
    X(SDL_UnlockSurface)               \
    X(SDL_UpdateWindowSurfaceRects)    \
    X(SDL_WaitEvent)                   \
    X(SDL_WaitEventTimeout)

namespace tarnis {

// The library's functions, all found, or none.
struct TSdlFunctions {
#define TARNIS_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    TARNIS_SDL_FUNCTIONS(TARNIS_SDL_MEMBER)
#undef TARNIS_SDL_MEMBER
    bool loaded = false;
};

// Opens the library once, on whichever thread asks first (the others wait
// for it), and gives its table; without the library, or with a function of
// the list missing from it, every pointer is null.
const TSdlFunctions& SdlFunctions();
// Whether SDL could be opened with every function of the list. Without it
// there is no sound and no game controller, and SDL's window layer cannot
// open a display.
bool SdlAvailable();
// Why it could not (the loader's words), empty when it could.
const char* SdlLoadError();
// Held while one of SDL's subsystems starts or stops: SDL counts them without
// a lock, and the sound helper and the controllers' first read on the
// user-interface thread may start theirs at the same time.
std::mutex& SdlSubsystemLock();

namespace SdlCall {

// Calls the table's function as the function itself would be called: the
// arguments are converted to its parameters' types at the call.
template <auto Member, class F>
struct TCall;

template <auto Member, class R, class... A>
struct TCall<Member, R (*)(A...)> {
    R operator()(A... a) const { return (SdlFunctions().*Member)(a...); }
};

}  // namespace SdlCall

// Found before SDL's own declarations by every call inside namespace tarnis.
#define TARNIS_SDL_CALL(name) \
    inline constexpr SdlCall::TCall<&TSdlFunctions::name, decltype(&::name)> name{};
TARNIS_SDL_FUNCTIONS(TARNIS_SDL_CALL)
#undef TARNIS_SDL_CALL

}  // namespace tarnis
