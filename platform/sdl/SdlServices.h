#pragma once
// Linux backend: what SDL does besides its window, started once the
// launcher's first frame is on the screen. Free of SDL's headers, so any
// Linux window layer can include it.
//
// Loading SDL (some fifty libraries), starting its audio and trying the audio
// back ends costs tens of milliseconds and competes with the window for the
// machine; the player sees nothing of it until a sound plays. So the window
// layer shows its first frame first, and then calls
// StartSdlServicesAfterFirstFrame: a helper thread opens SDL (unless the
// window layer opened it already), SDL's audio and the device. A sound
// asked for before then (the window's first show plays the menu's music)
// waits for the helper, which starts it: no sound is lost.

namespace tarnis {

// Starts the helper, on the user-interface thread, once the first frame has
// been presented. Cheap and harmless to call again: a window layer may call
// it after every present. From then on an application started again in the
// process (a test's next one) has its device opened as it starts.
void StartSdlServicesAfterFirstFrame();

}  // namespace tarnis
