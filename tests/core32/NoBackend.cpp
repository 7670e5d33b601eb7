// The backend of the 32-bit core build, which has no fonts and no window
// system: every text is an empty mask of the font's height, and a window is
// a framebuffer in memory that nothing shows. The core's own arithmetic
// around them is what runs here; glyphs and windows are the backends' tests.
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "platform/internal/Backend.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"

namespace tarnis {

// ---- text ------------------------------------------------------------------

struct TRasterFont {
    int32_t height = 16;
};

void PrepareFont(const TFontRequest&) {}

void PrepareTextSystem() {}
void TextAfterFirstFrame() {}

// Fonts are made on first request and kept in a function-level static map that owns them. Callers
// get a borrowed pointer, and a second request with the same key gets the same font back.
TRasterFont* OpenRasterFont(const TFontRequest& font, UINT codePage)
{
    static std::map<std::string, std::unique_ptr<TRasterFont>> fonts;
    // Indexing inserts a null entry for a new key; the reference lets the next line fill that same
    // entry.
    std::unique_ptr<TRasterFont>& open = fonts[TextFontKey(font, codePage)];
    // The sign of the height is dropped and zero becomes 16, so -13 gives 13 and 0 gives 16.
    if (!open) open = std::make_unique<TRasterFont>(TRasterFont{font.height == 0 ? 16 : std::abs(font.height)});
    return open.get();
}

int32_t RasterLineHeight(TRasterFont& font) { return font.height; }

TTextMask RasterizeText(TRasterFont& font, const std::string&, const std::vector<size_t>&)
{
    return TTextMask{0, font.height, {}};
}

std::vector<bool> ShownGlyphs(TRasterFont&, const std::string&, const std::vector<uint32_t>& chars)
{
    // One entry per requested character, so the result can be indexed in step with `chars`.
    return std::vector<bool>(chars.size(), true);
}

std::string RasterFaceName(TRasterFont&, const std::string&) { return "none"; }

UINT SystemAnsiCodePage() { return 1252; }

std::string CodePageToUtf8(std::string_view text, UINT) { return std::string(text); }

// ---- windows -----------------------------------------------------------------

struct TNativeWindow {
    std::vector<uint32_t> pixels;
};

// The window is a raw allocation that NativeDestroyWindow deletes.
TNativeWindow* NativeCreateWindow(TFormWindow&) { return new TNativeWindow; }

void NativeDestroyWindow(TFormWindow& w)
{
    // `fb` points into the pixels owned by `native`, so both pointers are cleared once that memory
    // is gone.
    delete w.native;
    w.native = nullptr;
    w.fb = nullptr;
}

void NativeSetTitle(TFormWindow&, const std::string&) {}
void NativeSetSize(TFormWindow&, int32_t, int32_t) {}
void NativeMove(TFormWindow&, int32_t, int32_t) {}
void NativeShow(TFormWindow&) {}
void NativeHide(TFormWindow&) {}
void NativeRaise(TFormWindow&) {}
bool NativeScreenBounds(TFormWindow&, TRect&) { return false; }
bool NativeWorkArea(TFormWindow&, TRect&) { return false; }
double NativeDisplayScale(TFormWindow&) { return 1.0; }
void NativeInvalidate(TFormWindow&, const TRect&) {}
void NativePaintNow(TFormWindow& w) { w.Paint(); }

// Fills the buffer with the form's colour only when it is empty; otherwise the old pixels and
// their size stay. After a change of `fbWidth` or `fbHeight`, NativeDropPixels has to run before
// this.
bool NativeMakePixels(TFormWindow& w)
{
    std::vector<uint32_t>& pixels = w.native->pixels;
    if (pixels.empty())
        pixels.assign(static_cast<size_t>(w.fbWidth) * static_cast<size_t>(w.fbHeight), ColorToPixel(w.form->Color));
    w.fb = pixels.data();
    // The pitch counts pixels, not bytes: rows lie end to end with no padding.
    w.fbPitch = w.fbWidth;
    return true;
}

void NativeDropPixels(TFormWindow& w)
{
    // Swapping with a temporary releases the memory, which clear() need not do, and leaves the
    // vector empty so that NativeMakePixels fills it anew.
    std::vector<uint32_t>().swap(w.native->pixels);
    w.fb = nullptr;
}

void NativeCapture(TFormWindow&, bool) {}
bool NativeTrackLeave(TFormWindow&) { return false; }
bool NativePostLeave(TFormWindow&) { return false; }
void NativeAccessibleFocus(TFormWindow&, int32_t) {}

// ---- the application ---------------------------------------------------------

// PlatformTicks is the POSIX clock's (posix/Clock.cpp).

bool NativeInitialize() { return true; }
void NativeApplicationEnded() {}
void NativePumpEvents() {}
void NativeIdle() {}
bool NativeEventsPending() { return false; }

void NativeWait(int32_t timeoutMs)
{
    // NativeWakeWait cannot cut this sleep short, so it is capped at 10 ms: 3 sleeps 3, while 500
    // and -1 both sleep 10.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 0 || timeoutMs > 10 ? 10 : timeoutMs));
}

void NativeWakeWait() {}

bool NativeMessageBox(const std::string&, const std::string&, bool) { return false; }
bool NativePadsOpen() { return false; }
void NativePadsRead(std::vector<TPadState>& pads) { pads.clear(); }
void NativePadsClose() {}
void NativeUseHeadless(const std::string&) {}

}  // namespace tarnis
