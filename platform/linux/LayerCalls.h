// The calls each Linux window layer defines, in its own namespace
// (SdlBackend, X11Backend): included once inside each by linux/Layers.h.
// linux/Dispatch.cpp defines the framework's calls of the same names
// (internal/Backend.h, Testing.h) and hands each to the layer chosen.
// No include guard: it is meant to be read twice.

// ---- the window (internal/Backend.h) ----
TNativeWindow* NativeCreateWindow(TFormWindow& w);
void NativeDestroyWindow(TFormWindow& w);
void NativeSetTitle(TFormWindow& w, const std::string& caption);
void NativeSetSize(TFormWindow& w, int32_t width, int32_t height);
void NativeMove(TFormWindow& w, int32_t left, int32_t top);
void NativeShow(TFormWindow& w);
void NativeHide(TFormWindow& w);
void NativeRaise(TFormWindow& w);
bool NativeScreenBounds(TFormWindow& w, TRect& bounds);
bool NativeWorkArea(TFormWindow& w, TRect& area);
double NativeDisplayScale(TFormWindow& w);
void NativeInvalidate(TFormWindow& w, const TRect& rect);
void NativePaintNow(TFormWindow& w);
bool NativeMakePixels(TFormWindow& w);
void NativeDropPixels(TFormWindow& w);
void NativeCapture(TFormWindow& w, bool on);
bool NativeTrackLeave(TFormWindow& w);
bool NativePostLeave(TFormWindow& w);
void NativeAccessibleFocus(TFormWindow& w, int32_t id);

// ---- the application (internal/Backend.h) ----
bool NativeInitialize();
void NativeApplicationEnded();
void NativePumpEvents();
void NativeIdle();
bool NativeEventsPending();
void NativeWait(int32_t timeoutMs);
void NativeWakeWait();
void NativeUseHeadless(const std::string& audioFile);

// ---- what the framework's own message box needs (linux/MessageDialog.cpp) ----
// True when windows can be put on a screen (the display opened).
bool NativeCanShowWindows();
// True when the form has a system window.
bool NativeHasWindow(TFormWindow& w);
// The box stays above `owner` (a window of ours) and modal to it.
void NativeSetModalFor(TFormWindow& box, TFormWindow& owner);
// The keyboard focus goes to the window.
void NativeFocus(TFormWindow& w);

// ---- the input hooks of Testing.h and the window's title ----
namespace PlatformTesting {
void MouseMove(TForm* form, int32_t x, int32_t y);
void MouseDown(TForm* form, TMouseButton button, int32_t x, int32_t y, bool doubleClick);
void MouseUp(TForm* form, TMouseButton button, int32_t x, int32_t y);
void MouseLeave(TForm* form);
void KeyDown(TForm* form, uint16_t key, TShiftState shift);
void KeyUp(TForm* form, uint16_t key, TShiftState shift);
void CloseRequest(TForm* form);
std::string WindowTitle(TForm* form);
}  // namespace PlatformTesting
