// Painting a skinned window on the software canvas: a full paint of an
// 800x600 background with ten 120x30 buttons (transparent corners) and their
// labels, against one memcpy of the framebuffer; and the repaint of one
// button's rectangle after its look changed, against the full paint.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchRatio.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/Graphics.h"

using namespace tarnis;

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int32_t kButtonWidth = 120, kButtonHeight = 30;
// Red and blue are equal here, so the value matches the picture's 0xFF00FF pixels whichever of the
// two a TColor keeps in its low byte.
constexpr TColor kMagenta = 0x00FF00FF;

std::unique_ptr<TBitmap> Picture(int32_t width, int32_t height, uint32_t seed, bool roundCorners)
{
    auto image = new TBitmapImage;
    image->width = width;
    image->height = height;
    image->pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Adds the distances to the nearest vertical and horizontal edge and marks sums below
            // 4: in the top row x = 0 to 3, in the next x = 0 to 2, ten pixels in each corner.
            const bool corner = roundCorners && (std::min(x, width - 1 - x) + std::min(y, height - 1 - y) < 4);
            // In a button-sized picture x ^ y stays below 128, so blue never reaches 0xFF and no
            // pixel outside the corners turns transparent by accident.
            image->pixels[static_cast<size_t>(y) * width + x] =
                corner ? 0xFF00FFu : ((x * 3 + seed) & 0xFF) << 16 | ((y * 5 + seed) & 0xFF) << 8 | ((x ^ y) & 0xFF);
        }
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHandle(image);
    return bitmap;
}

struct Button {
    TRect rect;
    std::unique_ptr<TBitmap> up, over;
    std::string label;
};

// The canvas keeps a bare pointer into framebuffer, so the vector must not be resized and the
// window must stay where it was built.
struct Window {
    std::vector<uint32_t> framebuffer = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint32_t> source = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 0x202020);
    std::unique_ptr<TBitmap> background = Picture(kWidth, kHeight, 7, false);
    std::vector<Button> buttons;
    TCanvas canvas;
    // Index of the button drawn with its over picture; -1 matches none.
    int hot = -1;

    Window()
    {
        // Two columns of five rows: button 3 lands at x = 460, y = 210, and the last one ends at y
        // = 420, inside the window. The seeds differ by 99 so that the up and over pictures of a
        // button differ.
        for (int i = 0; i < 10; ++i) {
            const int32_t x = 60 + (i % 2) * 400, y = 150 + (i / 2) * 60;
            Button b{{x, y, x + kButtonWidth, y + kButtonHeight}, Picture(kButtonWidth, kButtonHeight, 40u * i, true),
                     Picture(kButtonWidth, kButtonHeight, 40u * i + 99, true), "Button " + std::to_string(i + 1)};
            for (TBitmap* bitmap : {b.up.get(), b.over.get()}) {
                bitmap->TransparentColor = kMagenta;
                bitmap->Transparent = true;
            }
            buttons.push_back(std::move(b));
        }
        // A negative height asks for characters 13 pixels high rather than a line cell of 13.
        canvas.Font()->SetHandle(CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
        canvas.Font()->Color = clSilver;
        // Points the canvas at the framebuffer. The pitch counts pixels, 800 a row, not the 3200
        // bytes they take.
        TCanvasTarget* t = canvas.Target();
        t->pixels = framebuffer.data();
        t->width = kWidth;
        t->height = kHeight;
        t->pitch = kWidth;
    }

    // What the skinned window's paint handler does; the clip limits it.
    void Paint(const std::vector<TRect>& clip)
    {
        canvas.Target()->clip = clip;
        // The order matters, as each layer covers the one before: background, button, label. All
        // of it is issued on every paint, even for one button's rectangle, so any saving on a
        // small repaint has to come from the clip.
        canvas.Draw(0, 0, background.get());
        for (size_t i = 0; i < buttons.size(); ++i) {
            Button& b = buttons[i];
            canvas.Draw(b.rect.Left, b.rect.Top, static_cast<int>(i) == hot ? b.over.get() : b.up.get());
            // DrawTextA takes a rectangle it may write to, so it gets a copy and the button's own
            // stays as it is.
            TRect labelRect = b.rect;
            // Keeps the text from filling its background over the button picture.
            SetBkMode(canvas.Handle(), TRANSPARENT);
            DrawTextA(canvas.Handle(), b.label.c_str(), -1, &labelRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        TRect version{620, 570, kWidth, kHeight};
        DrawTextA(canvas.Handle(), "1.06.2417", -1, &version, DT_SINGLELINE);
        canvas.Target()->clip.clear();
    }
};

Window& TheWindow()
{
    static Window window;
    return window;
}

void BM_Memcpy(benchmark::State& state)
{
    Window& w = TheWindow();
    for (auto _ : state) {
        // Copies 800 * 600 * 4 = 1,920,000 bytes.
        std::memcpy(w.framebuffer.data(), w.source.data(), w.framebuffer.size() * sizeof(uint32_t));
        // Makes the compiler treat the written memory as read, so that the copy is not removed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy);

void BM_FullPaint(benchmark::State& state)
{
    Window& w = TheWindow();
    // Built outside the loop, so the full paint does not pay for making its clip list.
    const std::vector<TRect> all = {{0, 0, kWidth, kHeight}};
    for (auto _ : state) {
        w.Paint(all);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullPaint);

void BM_ButtonRepaint(benchmark::State& state)
{
    Window& w = TheWindow();
    int i = 0;
    for (auto _ : state) {
        // The mouse moves onto button i: only its rectangle is painted.
        w.hot = i;
        // The button just left is not repainted, so each iteration costs exactly one button's
        // rectangle.
        w.Paint({w.buttons[static_cast<size_t>(i)].rect});
        i = (i + 1) % 10;
        benchmark::ClobberMemory();
    }
    // Back to no hot button, so that a later full paint shows every button up.
    w.hot = -1;
}
BENCHMARK(BM_ButtonRepaint);

}  // namespace

int main(int argc, char** argv)
{
    // The first paint renders every label once (fonts found, glyphs drawn).
    Window& window = TheWindow();
    // Timed by hand, before any benchmark: a benchmark's repetitions would hide a cost that is
    // paid once.
    const auto start = std::chrono::steady_clock::now();
    window.Paint({{0, 0, kWidth, kHeight}});
    const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("first paint, fonts and labels not yet rendered: %.1f ms\n", firstMs);
    PrintRatio("full paint 800x600 with 10 buttons and labels / memcpy of the framebuffer",
               reporter.Best("BM_FullPaint"), reporter.Best("BM_Memcpy"), 4.0);
    // 3600 of 480,000 pixels is 0.0075, which makes the goal 0.1075. The casts to double keep the
    // division from giving 0.
    const double share = double(kButtonWidth) * kButtonHeight / (double(kWidth) * kHeight);
    const double goal = share + 0.10;
    const double ratio = reporter.Best("BM_ButtonRepaint") / reporter.Best("BM_FullPaint");
    std::printf("ratio one button's repaint / full paint: %.4f (goal <= %.4f: its share of the window %.4f + 0.10) %s\n",
                ratio, goal, share, ratio <= goal ? "ok" : "MISSED");
    return 0;
}
