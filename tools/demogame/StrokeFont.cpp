/*
 * Text becomes a list of line segments, and the result is itself a distance function that
 * Picture::Fill can draw. Glyphs are polylines in units of the cap height, with y running from 0
 * at the top to 1 at the base line. Layout scales them, moves a pen along and records the bounds;
 * the call operator then measures from a point to the nearest segment. Curves are short straight
 * pieces.
 */
#include "tools/demogame/StrokeFont.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using Polyline = std::vector<std::pair<float, float>>;

struct Glyph {
    // How far the pen moves, from stroke centre to stroke centre. The thickness is not counted,
    // which is why 'I' has width 0.
    float width;
    std::vector<Polyline> strokes;
};

constexpr float kPi = 3.14159265f;

// Points of an elliptic arc from angle `from` to `to` in degrees (screen
// coordinates: 90 is straight down).
Polyline Arc(float cx, float cy, float rx, float ry, float from, float to)
{
    Polyline p;
    // One step for every 10 degrees, but at least 4, so a full circle gets 36 pieces.
    const int steps = std::max(4, static_cast<int>(std::fabs(to - from) / 10));
    for (int i = 0; i <= steps; ++i) {
        const float a = (from + (to - from) * i / steps) * kPi / 180;
        p.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    return p;
}

Polyline Join(Polyline a, const Polyline& b)
{
    // Layout links neighbouring points, so the end of `a` and the start of `b` are joined by a
    // straight stroke.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::map<char, Glyph>& Glyphs()
{
    // Built on the first call and shared by later ones, so the iterators the callers hold stay
    // valid.
    static const std::map<char, Glyph> glyphs = [] {
        std::map<char, Glyph> g;
        g['A'] = {0.74f, {{{0, 1}, {0.37f, 0}, {0.74f, 1}}, {{0.14f, 0.64f}, {0.6f, 0.64f}}}};
        // Falling angles run anticlockwise on the screen: from the upper right over the left side
        // to the lower right, which leaves the gap on the right.
        g['C'] = {0.7f, {Arc(0.4f, 0.5f, 0.4f, 0.5f, -40, -320)}};
        g['D'] = {0.7f, {Join(Join({{0.28f, 1}, {0, 1}, {0, 0}, {0.28f, 0}}, Arc(0.28f, 0.5f, 0.42f, 0.5f, -90, 90)),
                               {{0.28f, 1}})}};
        g['E'] = {0.56f, {{{0.56f, 0}, {0, 0}, {0, 1}, {0.56f, 1}}, {{0, 0.5f}, {0.46f, 0.5f}}}};
        g['G'] = {0.76f,
                  {Join(Arc(0.4f, 0.5f, 0.4f, 0.5f, -40, -345), {{0.8f, 0.57f}, {0.44f, 0.57f}})}};
        g['H'] = {0.64f, {{{0, 0}, {0, 1}}, {{0.64f, 0}, {0.64f, 1}}, {{0, 0.5f}, {0.64f, 0.5f}}}};
        g['I'] = {0.0f, {{{0, 0}, {0, 1}}}};
        g['L'] = {0.54f, {{{0, 0}, {0, 1}, {0.54f, 1}}}};
        g['M'] = {0.84f, {{{0, 1}, {0, 0}, {0.42f, 0.62f}, {0.84f, 0}, {0.84f, 1}}}};
        g['N'] = {0.66f, {{{0, 1}, {0, 0}, {0.66f, 1}, {0.66f, 0}}}};
        g['O'] = {0.82f, {Arc(0.41f, 0.5f, 0.41f, 0.5f, 0, 360)}};
        g['R'] = {0.64f, {Join(Join({{0, 1}, {0, 0}, {0.34f, 0}}, Arc(0.34f, 0.25f, 0.28f, 0.25f, -90, 90)),
                               {{0, 0.5f}}),
                          {{0.3f, 0.5f}, {0.64f, 1}}}};
        g['S'] = {0.62f, {Join(Arc(0.31f, 0.255f, 0.29f, 0.245f, -25, -270),
                               Arc(0.31f, 0.745f, 0.31f, 0.245f, -90, 155))}};
        g['T'] = {0.7f, {{{0, 0}, {0.7f, 0}}, {{0.35f, 0}, {0.35f, 1}}}};
        // Two equal points make a segment of no length, which is drawn as a round dot as wide as
        // the stroke.
        g['.'] = {0.0f, {{{0, 1}, {0, 1}}}};
        return g;
    }();
    return glyphs;
}

constexpr float kBlank = 0.4f;  // width of a blank, in cap heights
constexpr float kGap = 0.22f;   // space between letters, in cap heights

}  // namespace

float StrokeText::operator()(float x, float y) const
{
    // Without segments the distance stays huge, so empty text covers no pixel.
    float best = 1e9f;
    for (const Segment& s : segments) {
        // Skip segments that can't be nearer than the best so far.
        if (std::min(s.ax, s.bx) - x > best || x - std::max(s.ax, s.bx) > best) continue;
        best = std::min(best, SegmentDistance(x, y, s.ax, s.ay, s.bx, s.by));
    }
    return best - halfWidth;
}

float MeasureStrokeText(const std::string& text, float height, float tracking)
{
    float width = 0;
    bool first = true;
    for (char c : text) {
        const auto it = Glyphs().find(c);
        // The gap goes before each letter but the first, so none trails. "AI" at height 100
        // without tracking is 74 + 22 + 0 = 96 wide.
        if (!first) width += kGap * height + tracking;
        width += (it == Glyphs().end() ? kBlank : it->second.width) * height;
        first = false;
    }
    return width;
}

StrokeText LayoutStrokeText(const std::string& text, float x, float y, float height, float strokeWidth,
                            float tracking)
{
    StrokeText out;
    out.halfWidth = strokeWidth / 2;
    float pen = x;
    bool first = true;
    for (char c : text) {
        // The pen must advance just as MeasureStrokeText counts, or centred text would shift.
        if (!first) pen += kGap * height + tracking;
        first = false;
        const auto it = Glyphs().find(c);
        if (it == Glyphs().end()) {
            pen += kBlank * height;
            continue;
        }
        for (const Polyline& line : it->second.strokes) {
            // Written as i + 1 < size because size() - 1 would wrap around for an empty polyline.
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                out.segments.push_back({pen + line[i].first * height, y + line[i].second * height,
                                        pen + line[i + 1].first * height, y + line[i + 1].second * height});
            }
        }
        pen += it->second.width * height;
    }
    // Strokes reach half their width beyond the glyph box, and the smooth edge a little further.
    // Rounding outwards below keeps partly covered pixels inside the bounds.
    const float pad = out.halfWidth + 2;
    out.bounds = {static_cast<int>(std::floor(x - pad)), static_cast<int>(std::floor(y - pad)),
                  static_cast<int>(std::ceil(pen + pad)), static_cast<int>(std::ceil(y + height + pad))};
    return out;
}

StrokeText LayoutCentred(const std::string& text, float centreX, float y, float height, float strokeWidth,
                         float tracking)
{
    const float width = MeasureStrokeText(text, height, tracking);
    return LayoutStrokeText(text, centreX - width / 2, y, height, strokeWidth, tracking);
}
