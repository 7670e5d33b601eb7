#pragma once
// Framework-private, Linux: the two window layers behind the native-window
// seam, and the choice between them, made once per process at run time
// (linux/Dispatch.cpp):
//   X11Backend (platform/x11/): our own X11 window, the default with DISPLAY
//     set: its first frame comes at the speed of a bare Xlib program.
//   SdlBackend (platform/sdl/): SDL's video, without DISPLAY (a Wayland
//     session without XWayland), when TARNIS_VIDEO=sdl asks for it, and
//     always headless (tests, the skin kit: SDL's dummy driver).
// Sound is SDL's under either layer (sdl/Sound.cpp); text is FreeType's.
#include <cstdint>
#include <string>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "platform/internal/Backend.h"

namespace tarnis {

// The core's TNativeWindow on Linux: each layer's driver data derives from
// it (SdlBackend::TSdlWindow, X11Backend::TX11Window) and is made and freed
// by that layer only.
struct TNativeWindow {};

namespace SdlBackend {
#include "platform/linux/LayerCalls.h"
}  // namespace SdlBackend

namespace X11Backend {
#include "platform/linux/LayerCalls.h"
}  // namespace X11Backend

namespace LinuxLayers {

// What the framework's message box needs of the layer chosen.
bool CanShowWindows();
bool HasWindow(TFormWindow& w);
void SetModalFor(TFormWindow& box, TFormWindow& owner);
void Focus(TFormWindow& w);

}  // namespace LinuxLayers

}  // namespace tarnis
