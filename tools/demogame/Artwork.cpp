#include "tools/demogame/Artwork.h"

#include <cmath>
#include <cstdint>

#include "tools/demogame/Picture.h"
#include "tools/demogame/StrokeFont.h"

namespace {

// A fixed pseudo-random sequence, so that every run draws the same sky.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    float Next()
    {
        // Unsigned arithmetic wraps at 32 bits, which this step relies on.
        state_ = state_ * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1. A float
        // holds 24 bits exactly, so rounding can't push it to 1.
        return (state_ >> 8) / 16777216.0f;
    }

private:
    uint32_t state_;
};

void DrawSky(Picture& p, float horizon)
{
    const Rgb top = Hex(0x070A1C), middle = Hex(0x18224E), low = Hex(0x4A3668), glow = Hex(0xC7764A);
    const float w = static_cast<float>(p.Width());
    p.Paint([&](float x, float y) {
        const float t = y / horizon;
        // The two ramps meet in `middle` at t = 0.55, so there is no seam; with a horizon of 330
        // that is y = 181.5.
        Rgb c = t < 0.55f ? Mix(top, middle, SmoothStep(0, 0.55f, t)) : Mix(middle, low, SmoothStep(0.55f, 1.0f, t));
        // Warm light low over the horizon, strongest in the middle.
        const float dx = (x - w / 2) / (w * 0.55f), dy = (y - horizon) / (horizon * 0.45f);
        // The light is 1 on the horizon at mid-width, where 45% of the glow is mixed in. At 0.55
        // of the width to either side it is exp(-1.6), about 0.2, which leaves 9%.
        const float light = std::exp(-(dx * dx + dy * dy) * 1.6f);
        return Mix(c, glow, 0.45f * light);
    });
}

void DrawStars(Picture& p, int count, float horizon, uint32_t seed)
{
    Random rnd(seed);
    // Each star takes six numbers from the sequence. One draw more or less in this loop moves the
    // stars that follow, even with the same seed.
    for (int i = 0; i < count; ++i) {
        const float x = rnd.Next() * p.Width(), y = rnd.Next() * horizon * 0.85f;
        // The product of two draws favours small values, so large stars are rare; the radius runs
        // from 0.35 to below 1.45 and fits the box of about three pixels each way.
        const float size = 0.35f + rnd.Next() * rnd.Next() * 1.1f;
        // Stars fade towards the horizon. As y stays below 0.85 of it, the second factor never
        // drops to 0.15.
        const float brightness = (0.35f + 0.65f * rnd.Next()) * (1 - y / horizon);
        const Rgb tint = Mix(Hex(0xFFFFFF), rnd.Next() < 0.5f ? Hex(0xAFC8FF) : Hex(0xFFE2B0), 0.4f);
        p.Fill(Circle(x, y, size), tint,
               {static_cast<int>(x) - 3, static_cast<int>(y) - 3, static_cast<int>(x) + 4, static_cast<int>(y) + 4},
               brightness, 1.2f);
    }
}

void DrawMoon(Picture& p, float cx, float cy, float r)
{
    // The box reaches four radii from the centre to make room for the halo: with r = 22, 88 pixels
    // for a halo radius of 70.4.
    const Box area{static_cast<int>(cx - r * 4), static_cast<int>(cy - r * 4), static_cast<int>(cx + r * 4),
                   static_cast<int>(cy + r * 4)};
    // Halo, then the disc with a little shading towards its lower left.
    p.Fill([&](float x, float y) { return std::hypot(x - cx, y - cy) - r * 3.2f; }, Hex(0x9FB4E8), area, 0.10f,
           r * 2.5f);
    p.Fill(Circle(cx, cy, r),
           [&](float x, float y) {
               // 2.8 is about twice the square root of 2, so t runs from 0 at the upper right rim
               // to 1 at the lower left. Squaring it keeps most of the disc bright: the centre has
               // t = 0.5 but only a quarter of the shade.
               const float t = Clamp01(((cx - x) + (y - cy)) / (2.8f * r) + 0.5f);
               return Mix(Hex(0xFFF8E6), Hex(0xC9C2B4), t * t);
           },
           area);
    // Two faint craters.
    p.Fill(Circle(cx - r * 0.3f, cy - r * 0.2f, r * 0.22f), Hex(0xB8B0A0), area, 0.35f, 1.5f);
    p.Fill(Circle(cx + r * 0.25f, cy + r * 0.35f, r * 0.14f), Hex(0xB8B0A0), area, 0.3f, 1.5f);
}

// A ridge of hills: the height of its edge above `base` at each x.
float Ridge(float x, float base, float amplitude, float phase)
{
    // The weights add up to 1, so the edge stays within `amplitude` of `base`. DrawHills needs
    // that for its box: base 318 and amplitude 26 give 292 to 344, and the box starts at 290.
    // Larger weights would cut off the peaks.
    return base - amplitude * (0.55f * std::sin(x * 0.011f + phase) + 0.3f * std::sin(x * 0.027f + phase * 2.3f) +
                               0.15f * std::sin(x * 0.061f + phase * 0.7f));
}

void DrawHills(Picture& p, float base, float amplitude, float phase, Rgb top, Rgb bottom)
{
    const float h = static_cast<float>(p.Height());
    // y grows downwards, so this is negative below the ridge and the hill fills everything down to
    // the bottom of the picture.
    p.Fill([&](float x, float y) { return Ridge(x, base, amplitude, phase) - y; },
           [&](float, float y) { return Mix(top, bottom, Clamp01((y - (base - amplitude)) / (h - base + amplitude))); },
           {0, static_cast<int>(base - amplitude - 2), p.Width(), p.Height()});
}

void DrawFrame(Picture& p)
{
    const float w = static_cast<float>(p.Width()), h = static_cast<float>(p.Height());
    const Box all{0, 0, p.Width(), p.Height()};
    // A dark rim, a gold line inside it, and a faint inner line.
    p.Fill([&](float x, float y) { return -RoundedBoxDistance(x, y, 3, 3, w - 3, h - 3, 4); }, Hex(0x04050B), all);
    p.Fill([&](float x, float y) { return std::fabs(RoundedBoxDistance(x, y, 7, 7, w - 7, h - 7, 5)) - 0.8f; },
           [&](float, float y) { return Mix(Hex(0xF2D28A), Hex(0x9A6A24), y / h); }, all);
    p.Fill([&](float x, float y) { return std::fabs(RoundedBoxDistance(x, y, 11, 11, w - 11, h - 11, 4)) - 0.5f; },
           Hex(0xC99A4A), all, 0.35f);
    // A small gold diamond in each corner.
    for (float cx : {11.0f, w - 11}) {
        for (float cy : {11.0f, h - 11}) {
            // The factor 0.7071 turns the sum of the two offsets into a true distance from the
            // diamond's slanted sides. Its tips lie 4 / 0.7071, about 5.7 pixels, from the centre,
            // well within the box.
            p.Fill([&](float x, float y) { return (std::fabs(x - cx) + std::fabs(y - cy)) * 0.7071f - 4.0f; },
                   Hex(0xF6DC9A), {static_cast<int>(cx) - 8, static_cast<int>(cy) - 8, static_cast<int>(cx) + 9,
                                   static_cast<int>(cy) + 9});
        }
    }
}

// Gold capitals with a soft shadow and a dark outline.
void DrawTitle(Picture& p, const StrokeText& text, float outline)
{
    // The margin must hold the shadow, or it ends in a straight cut: 4 pixels of shift, an outline
    // of 2.6 and a softness of 5 make 11.6.
    const Box area{text.bounds.left - 12, text.bounds.top - 12, text.bounds.right + 12, text.bounds.bottom + 12};
    const float top = static_cast<float>(text.bounds.top), height = static_cast<float>(text.bounds.bottom - text.bounds.top);
    // Sampling the text at x - 3, y - 4 moves its shadow 3 pixels right and 4 down.
    p.Fill([&](float x, float y) { return text(x - 3, y - 4) - outline; }, Hex(0x000000), area, 0.55f, 5.0f);
    p.Fill([&](float x, float y) { return text(x, y) - outline; }, Hex(0x2A1806), area);
    p.Fill(text,
           [&](float, float y) {
               const float t = Clamp01((y - top) / height);
               // The two ramps don't meet: at half height the gold drops from a light tone to a
               // darker one, which gives the letters a hard metallic band.
               return t < 0.5f ? Mix(Hex(0xFFF6C8), Hex(0xF0B848), t * 2) : Mix(Hex(0xD08C2C), Hex(0x7A4A14), (t - 0.5f) * 2);
           },
           area);
}

void DrawSubtitle(Picture& p, const StrokeText& text)
{
    const Box area{text.bounds.left - 6, text.bounds.top - 6, text.bounds.right + 6, text.bounds.bottom + 6};
    p.Fill([&](float x, float y) { return text(x - 1, y - 2); }, Hex(0x000000), area, 0.5f, 2.0f);
    p.Fill(text, Hex(0xC8D2EA), area);
}

// A rule with a diamond in the middle, under a title.
void DrawOrnament(Picture& p, float cx, float y, float halfWidth)
{
    const Box area{static_cast<int>(cx - halfWidth - 2), static_cast<int>(y - 6), static_cast<int>(cx + halfWidth + 3),
                   static_cast<int>(y + 7)};
    p.Fill(
        [&](float x, float yy) {
            // The line tapers: its half thickness is 0.9 in the middle, 0.675 halfway out and 0 at
            // the ends. `halfWidth` must not be zero.
            const float fade = std::fabs(x - cx) / halfWidth;
            return SegmentDistance(x, yy, cx - halfWidth, y, cx + halfWidth, y) - 0.9f * (1 - fade * fade);
        },
        Hex(0xE6C276), area);
    p.Fill([&](float x, float yy) { return (std::fabs(x - cx) + std::fabs(yy - y)) * 0.7071f - 3.2f; }, Hex(0xF6DC9A),
           area);
}

}  // namespace

TBitmapImage DrawBackground(int scale)
{
    Picture p(kBackgroundWidth, kBackgroundHeight, {}, scale);
    const float w = kBackgroundWidth;
    DrawSky(p, 330);
    DrawStars(p, 170, 330, 20240611u);
    DrawMoon(p, 556, 92, 22);
    DrawHills(p, 318, 26, 1.3f, Hex(0x2B2650), Hex(0x151833));
    DrawHills(p, 352, 22, 4.1f, Hex(0x121329), Hex(0x07080F));

    DrawTitle(p, LayoutCentred("TARNIS", w / 2, 36, 62, 9, 6), 2.6f);
    DrawOrnament(p, w / 2, 116, 120);
    DrawSubtitle(p, LayoutCentred("THE DEMO GAME", w / 2, 128, 13, 2.0f, 3));

    // A dark glass panel behind the buttons, with a thin gold edge.
    const float left = kButtonX - 18.0f, right = kButtonX + kButtonWidth + 18.0f;
    const float top = kButtonTop - 16.0f, bottom = kButtonTop + 3 * kButtonStep + kButtonHeight + 16.0f;
    const Box panel{static_cast<int>(left) - 8, static_cast<int>(top) - 8, static_cast<int>(right) + 10,
                    static_cast<int>(bottom) + 12};
    p.Fill([&](float x, float y) { return RoundedBoxDistance(x - 3, y - 5, left, top, right, bottom, 12); },
           Hex(0x000000), panel, 0.45f, 8.0f);
    p.Fill(RoundedBox(left, top, right, bottom, 12),
           [&](float, float y) { return Mix(Hex(0x0C1026), Hex(0x05060E), (y - top) / (bottom - top)); }, panel,
           0.72f);
    p.Fill([&](float x, float y) { return std::fabs(RoundedBoxDistance(x, y, left, top, right, bottom, 12)) - 0.7f; },
           Hex(0xC99A4A), panel, 0.8f);
    DrawFrame(p);
    return p.ToImage();
}

TBitmapImage DrawLoader(int scale)
{
    Picture p(kLoaderWidth, kLoaderHeight, {}, scale);
    const float w = kLoaderWidth;
    DrawSky(p, 230);
    DrawStars(p, 90, 230, 77031u);
    DrawHills(p, 214, 16, 2.2f, Hex(0x221E44), Hex(0x0C0D1E));
    DrawTitle(p, LayoutCentred("TARNIS", w / 2, 42, 48, 7.5f, 5), 2.2f);
    DrawOrnament(p, w / 2, 108, 96);
    DrawSubtitle(p, LayoutCentred("LOADING...", w / 2, 126, 14, 2.2f, 4));

    // A progress bar caught part of the way along.
    const float left = 110, right = w - 110, top = 166, bottom = 180;
    const Box bar{static_cast<int>(left) - 4, static_cast<int>(top) - 4, static_cast<int>(right) + 5,
                  static_cast<int>(bottom) + 5};
    p.Fill(RoundedBox(left, top, right, bottom, 7), Hex(0x05060E), bar, 0.8f);
    const float fill = left + (right - left) * 0.62f;
    p.Fill(RoundedBox(left + 2, top + 2, fill, bottom - 2, 5),
           [&](float, float y) { return Mix(Hex(0xFFE7A0), Hex(0xC47E26), (y - top) / (bottom - top)); }, bar);
    p.Fill([&](float x, float y) { return std::fabs(RoundedBoxDistance(x, y, left, top, right, bottom, 7)) - 0.7f; },
           Hex(0xC99A4A), bar);
    DrawFrame(p);
    return p.ToImage();
}

TBitmapImage DrawButton(ButtonLook look, int scale)
{
    Picture p(kButtonWidth, kButtonHeight, Hex(kTransparentColour), scale);
    const float pixel = static_cast<float>(scale);  // pixels of the picture in one of the design's
    const float w = kButtonWidth, h = kButtonHeight, r = 9;
    const bool hovered = look == ButtonLook::Hovered, pressed = look == ButtonLook::Pressed;

    const Rgb fillTop = pressed ? Hex(0x10152E) : hovered ? Hex(0x3F5596) : Hex(0x33447A);
    const Rgb fillBottom = pressed ? Hex(0x2A3566) : hovered ? Hex(0x202C60) : Hex(0x1A2248);
    const Rgb border = pressed ? Hex(0x8A6626) : hovered ? Hex(0xFFD77A) : Hex(0xBF9346);

    // Every pixel is either the button or exactly the transparent colour: a
    // blended edge would leave a pink fringe where the launcher keys it out.
    // The corner's edge is decided at the picture's own pixels, so the @2x
    // picture's corners are rounded with twice the steps; widths of the
    // border and the bevel are the design's.
    for (int y = 0; y < p.PixelHeight(); ++y) {
        for (int x = 0; x < p.PixelWidth(); ++x) {
            const float fx = p.Centre(x), fy = p.Centre(y);
            const float d = RoundedBoxDistance(fx, fy, 0, 0, w, h, r);
            if (d * pixel > -0.35f) continue;  // stays transparent
            const float t = fy / h;
            Rgb c = Mix(fillTop, fillBottom, t);
            // Gloss over the upper half of a raised button.
            if (!pressed && fy < h * 0.48f) c = Mix(c, Hex(0xFFFFFF), 0.07f);
            // Bevel: light above and dark below when raised, the other way round when pressed.
            const float inner = -d;  // distance from the edge, inside
            if (inner < 4.5f) {
                const float edge = 1 - inner / 4.5f;
                const bool upper = fy < h / 2;
                const bool light = pressed ? !upper : upper;
                c = Mix(c, light ? Hex(0xFFFFFF) : Hex(0x000000), edge * (light ? 0.22f : 0.35f));
            }
            // Gold border two pixels wide, dark rim outside it.
            if (inner < 1.2f)
                c = Hex(0x07080F);
            else if (inner < 2.7f)
                c = Mix(border, Hex(0xFFFFFF), !pressed && fy < h / 2 ? 0.3f : 0.0f);
            else if (hovered) {
                // A soft glow in the middle of the face.
                const float g = std::hypot((fx - w / 2) / 3.2f, fy - h / 2) / 20;
                c = Mix(c, Hex(0x9FB8FF), 0.12f * std::exp(-g * g));
            }
            p.At(x, y) = c;
        }
    }
    return p.ToImage();
}
