// The hooks of Embedding.h and Testing.h that are the same on every system:
// what a form's window holds, the handlers, and running the loop until a
// condition holds. The input hooks, the headless drivers and the window's
// title are the backend's (they go through the system).
#include <algorithm>

#include "platform/Embedding.h"
#include "platform/Testing.h"
#include "platform/formats/PngWriter.h"
#include "platform/internal/Backend.h"
#include "platform/internal/Window.h"

namespace tarnis {

namespace PlatformEmbedding {

void UseHeadless(const std::string& audioFile)
{
    NativeUseHeadless(audioFile);
    WindowLayer().headless = true;
}

void SetExeName(const std::string& path) { WindowLayer().exeName = path; }

void SetMessageBoxHandler(MessageBoxHandler handler) { WindowLayer().messageBoxHandler = std::move(handler); }

uint32_t Pixel(TForm* form, int32_t x, int32_t y)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || x < 0 || y < 0 || x >= w->fbWidth || y >= w->fbHeight || !w->MakePixels()) return 0xFFFFFFFFu;
    return w->fb[static_cast<size_t>(y) * static_cast<size_t>(w->fbPitch) + static_cast<size_t>(x)] & 0x00FFFFFFu;
}

}  // namespace PlatformEmbedding

namespace PlatformTesting {

void SetPresentHandler(PresentHandler handler) { WindowLayer().presentHandler = std::move(handler); }

bool SavePng(TForm* form, const std::string& path)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w || !w->MakePixels()) return false;
    return WritePng(path, w->fb, w->fbWidth, w->fbHeight, w->fbPitch);
}

std::vector<TRect> PendingUpdate(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w ? w->update : std::vector<TRect>{};
}

bool LeaveTracked(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w && w->leaveArmed;
}

TRect ScreenBounds(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    TRect bounds{};
    if (!w || !NativeScreenBounds(*w, bounds)) return TRect{};
    return bounds;
}

bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    const uint64_t deadline = PlatformTicks() + timeoutMs;
    for (;;) {
        if (Application) {
            Application->ProcessMessages();
        } else {
            ProcessWindowMessages();
            WindowLayer().terminateRequested = false;
        }
        if (done()) return true;
        const uint64_t now = PlatformTicks();
        if (now >= deadline) return false;
        if (WindowMessagesPending()) continue;
        WaitForWindowMessages(static_cast<int32_t>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF)));
    }
}

}  // namespace PlatformTesting

}  // namespace tarnis
