// Text on the canvas: placement, clipping, background modes, the glyph cache,
// code pages and faces for the character sets.
#include <gtest/gtest.h>

#include "platform/Testing.h"
#include "platform/internal/TextRaster.h"
#include "tests/graphics/CanvasFrame.h"

using namespace tarnis;

namespace {

constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;  // button labels
constexpr UINT kTopLeft = DT_SINGLELINE;                           // the version text

HFONT LabelFont(UINT charSet = ANSI_CHARSET)
{
    return CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, charSet, 0, 0, 0, 0, "Arial");
}

void UseFont(TCanvas& canvas, const HFONT& font, TColor colour)
{
    canvas.Font()->SetHandle(font);
    canvas.Font()->Color = colour;
}

int64_t Ink(const TTextMask& m)
{
    int64_t sum = 0;
    for (uint8_t a : m.alpha) sum += a;
    return sum;
}

// Pixels in which two masks of the same size differ.
size_t Differences(const TTextMask& a, const TTextMask& b)
{
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.alpha.size(); ++i) n += a.alpha[i] != b.alpha[i];
    return n;
}

TEST(DrawText, PlacesTheTextAsTheFormatSays)
{
    const HFONT font = LabelFont();
    const TTextMask& mask = TextMask(*font, "Play", true);
    ASSERT_GT(mask.width, 10);
    EXPECT_GE(mask.height, 13);
    struct Case {
        const char* name;
        UINT format;
        int32_t x, y;  // where the text's cell must start
    };
    TRect rect{20, 10, 180, 50};
    const Case cases[] = {
        {"centred", kCentred, (20 + 180 - mask.width) / 2, (10 + 50 - mask.height) / 2},
        {"top left", kTopLeft, 20, 10},
    };
    for (const Case& c : cases) {
        CanvasFrame frame(200, 60, 0x000000);
        UseFont(frame.canvas, font, clWhite);
        SetBkMode(frame.canvas.Handle(), TRANSPARENT);
        EXPECT_EQ(DrawTextA(frame.canvas.Handle(), "Play", -1, &rect, c.format), mask.height);
        // White over black shows the coverage itself.
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                const int32_t mx = x - c.x, my = y - c.y;
                const bool inCell = mx >= 0 && mx < mask.width && my >= 0 && my < mask.height;
                const uint32_t a = inCell ? mask.alpha[static_cast<size_t>(my) * mask.width + mx] : 0;
                ASSERT_EQ(frame.At(x, y), a * 0x010101u) << c.name << " " << x << "," << y;
            }
        EXPECT_TRUE(frame.PaddingIntact());
    }
}

TEST(DrawText, TextIsCutToItsRectangleAndTheClip)
{
    struct Case {
        const char* name;
        TRect rect;
        std::vector<TRect> clip;
        TRect allowed;
    };
    const Case cases[] = {
        {"narrow rectangle", {60, 12, 100, 28}, {{0, 0, 160, 40}}, {60, 12, 100, 28}},
        {"clip inside the rectangle", {0, 0, 160, 40}, {{0, 0, 70, 40}}, {0, 0, 70, 40}},
        {"clip and rectangle apart", {0, 0, 60, 40}, {{100, 0, 160, 40}}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CanvasFrame frame(160, 40, 0x000000);
        UseFont(frame.canvas, LabelFont(), clWhite);
        frame.Clip(c.clip);
        frame.canvas.BkMode = OPAQUE;
        frame.canvas.BkColor = 0x00808080;
        TRect rect = c.rect;
        DrawTextA(frame.canvas.Handle(), "A rather wide label for its place", -1, &rect, kCentred);
        size_t drawn = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 160; ++x) {
                if (frame.At(x, y) == 0) continue;
                ++drawn;
                ASSERT_TRUE(PtInRect(c.allowed, {x, y})) << c.name << " " << x << "," << y;
            }
        EXPECT_EQ(drawn > 0, c.allowed.Right > 0) << c.name;
    }
}

TEST(DrawText, OpaqueFillsTheTextCellTransparentKeepsTheBackground)
{
    const HFONT font = LabelFont();
    const TTextMask& mask = TextMask(*font, "Quit", true);
    constexpr uint32_t kBack = 0x123456;
    for (int mode : {OPAQUE, TRANSPARENT}) {
        CanvasFrame frame(120, 40, kBack);
        UseFont(frame.canvas, font, 0x00FF8000);  // 0x00BBGGRR: shown as 0x0080FF
        frame.canvas.BkColor = 0x000000FF;        // red, shown as 0xFF0000
        EXPECT_EQ(SetBkMode(frame.canvas.Handle(), mode), OPAQUE);
        TRect rect{10, 5, 110, 35};
        DrawTextA(frame.canvas.Handle(), "Quit", -1, &rect, kTopLeft);
        size_t full = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 120; ++x) {
                const int32_t mx = x - 10, my = y - 5;
                if (mx < 0 || mx >= mask.width || my < 0 || my >= mask.height) {
                    ASSERT_EQ(frame.At(x, y), kBack) << x << "," << y;
                    continue;
                }
                const uint8_t a = mask.alpha[static_cast<size_t>(my) * mask.width + mx];
                if (a == 255) {
                    ASSERT_EQ(frame.At(x, y), 0x0080FFu) << x << "," << y;
                    ++full;
                }
                if (a == 0) {
                    ASSERT_EQ(frame.At(x, y), mode == OPAQUE ? 0xFF0000u : kBack) << mode << " " << x << "," << y;
                }
            }
        EXPECT_GT(full, 0u);
    }
}

TEST(DrawText, EachTextIsRenderedOnceAndKept)
{
    CanvasFrame frame(200, 40, 0);
    UseFont(frame.canvas, LabelFont(), clSilver);
    TRect rect{0, 0, 200, 40};
    const uint64_t before = PlatformTesting::TextRenderCount();
    DrawTextA(frame.canvas.Handle(), "Configure once", -1, &rect, kCentred);
    EXPECT_EQ(PlatformTesting::TextRenderCount(), before + 1);
    frame.canvas.Font()->Color = clWhite;  // another colour: the same glyphs
    frame.canvas.Font()->SetHandle(LabelFont());  // an equal font made anew
    DrawTextA(frame.canvas.Handle(), "Configure once", -1, &rect, kCentred);
    DrawTextA(frame.canvas.Handle(), "Configure once", -1, &rect, kTopLeft);
    EXPECT_EQ(PlatformTesting::TextRenderCount(), before + 1);
    DrawTextA(frame.canvas.Handle(), "Configure twice", -1, &rect, kCentred);
    EXPECT_EQ(PlatformTesting::TextRenderCount(), before + 2);
}

TEST(DrawText, AmpersandUnderlinesTheNextCharacter)
{
    const HFONT font = LabelFont();
    EXPECT_EQ(Differences(TextMask(*font, "A&&B", true), TextMask(*font, "A&B", false)), 0u);
    // DrawText takes "&" for a mark only when a character follows it: at
    // the end it is drawn as it is.
    EXPECT_EQ(Differences(TextMask(*font, "&", true), TextMask(*font, "&", false)), 0u);
    EXPECT_EQ(Differences(TextMask(*font, "Play&", true), TextMask(*font, "Play&", false)), 0u);
    // The missing-glyph check reads the marks the same way.
    EXPECT_EQ(MissingGlyphs(font, "A&&B&"), std::vector<uint32_t>{});
    const TTextMask& plain = TextMask(*font, "Play", false);
    const TTextMask& marked = TextMask(*font, "&Play", true);
    ASSERT_EQ(marked.width, plain.width);
    EXPECT_GT(Ink(marked), Ink(plain));
}

TEST(DrawText, PairsAreKernedAsTheFaceSays)
{
    const HFONT font = CreateFontA(-40, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    auto width = [&](const char* text) { return TextMask(*font, text, false).width; };
#ifndef _WIN32
    // (GDI's DrawText, like every GDI program's text, leaves the kerning pairs unused.)
    EXPECT_LT(width("AV"), width("A") + width("V"));
#endif
    EXPECT_EQ(width("HH"), 2 * width("H"));
}

TEST(DrawText, BadArgumentsDrawNothing)
{
    CanvasFrame frame(20, 20, 0);
    TRect rect{0, 0, 20, 20};
    EXPECT_EQ(DrawTextA(nullptr, "x", -1, &rect, kCentred), 0);
    EXPECT_EQ(DrawTextA(frame.canvas.Handle(), nullptr, -1, &rect, kCentred), 0);
    EXPECT_EQ(DrawTextA(frame.canvas.Handle(), "x", -1, nullptr, kCentred), 0);
    EXPECT_EQ(DrawTextA(frame.canvas.Handle(), "x", -7, &rect, kCentred), 0);
    TRect inverted{20, 20, 0, 0};
    DrawTextA(frame.canvas.Handle(), "x", -1, &inverted, kCentred);
    EXPECT_EQ(SetBkMode(frame.canvas.Handle(), 5), 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(frame.At(x, y), 0u);
}

TEST(TextCodePages, BytesConvertFromTheCharacterSetsCodePage)
{
    struct Case {
        UINT charSet;
        std::string bytes, utf8;
    };
    const Case cases[] = {
        {ANSI_CHARSET, "Play", "Play"},
        {ANSI_CHARSET, "\x80 caf\xE9", "€ café"},
#ifdef _WIN32
        // The system's own conversion: the control character of the same
        // number, and "?" for a lead byte without its trail.
        {ANSI_CHARSET, "a\x81z", "a\u0081z"},
        {HANGUL_CHARSET, "ok\xC7", "ok?"},
#else
        {ANSI_CHARSET, "a\x81z", "a\uFFFDz"},  // no character in CP1252
        {HANGUL_CHARSET, "ok\xC7", "ok\uFFFD"},  // a lead byte without its trail
#endif
        {EASTEUROPE_CHARSET, "\xA3\xF3" "d\x9F", "Łódź"},
        {HANGUL_CHARSET, "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
        {CHINESEBIG5_CHARSET, "\xA4\xA4\xA4\xE5", "中文"},
        {SHIFTJIS_CHARSET, "\x93\xFA\x96\x7B", "日本"},
        {204, "\xCF\xF3\xF1\xEA", "Пуск"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToUtf8(c.bytes, c.charSet), c.utf8) << c.charSet << " " << c.utf8;
}

// The Western sets, and sets without a code page of their own, are read in
// the system's ANSI code page: the letters of "Tarnis" in Cyrillic under a
// Russian system, accented Latin ones under a Western one.
TEST(TextCodePages, WesternTextsAreInTheSystemsCodePage)
{
    const UINT system = SystemAnsiCodePage();  // Windows: GetACP
    const std::string bytes = "\xD2\xE0\xF0\xED\xE8\xF1";
    const std::string expected = system == 1251 ? "Тарнис" : system == 1252 ? "Òàðíèñ" : "";
    for (UINT charSet : {UINT{ANSI_CHARSET}, UINT{DEFAULT_CHARSET}, 999u}) {
        EXPECT_EQ(CharSetCodePageNumber(charSet), system) << charSet;
        if (!expected.empty()) {
            EXPECT_EQ(TextToUtf8(bytes, charSet), expected) << charSet;
        }
    }
    EXPECT_EQ(CharSetCodePage(ANSI_CHARSET), "CP" + std::to_string(system));
    EXPECT_EQ(CharSetCodePageNumber(EASTEUROPE_CHARSET), 1250u);  // a set of its own keeps it
}

TEST(TextFaces, KoreanLabelShowsHangulGlyphs)
{
    const HFONT font = LabelFont(HANGUL_CHARSET);
    const TTextMask& han = TextMask(*font, "\xC7\xD1", true);  // 한
    const TTextMask& guk = TextMask(*font, "\xB1\xB9", true);  // 국
    const TTextMask& missing = TextMaskUtf8(*font, "\u0378");  // unassigned: the face's empty box
    EXPECT_GT(Ink(han), 255 * 20);
    EXPECT_GT(Ink(guk), 255 * 20);
    // Missing glyphs would all be the same box.
    EXPECT_NE(Differences(han, guk), 0u);
    EXPECT_NE(Differences(han, missing), 0u);
#ifdef _WIN32
    // The system's font mapper gives the Korean set a face with Hangul, for
    // the whole text.
    EXPECT_NE(PlatformTesting::TextFontFile(*font, "Play"), PlatformTesting::TextFontFile(*LabelFont(), "Play"));
#else
    EXPECT_NE(PlatformTesting::TextFontFile(*font, "한국어"), PlatformTesting::TextFontFile(*font, "Play"));
    // A Latin label of the Korean set keeps the Arial face.
    EXPECT_EQ(PlatformTesting::TextFontFile(*font, "Play"), PlatformTesting::TextFontFile(*LabelFont(), "Play"));
#endif
}

TEST(TextFaces, CentralEuropeanTextUsesCodePage1250)
{
    const HFONT font = LabelFont(EASTEUROPE_CHARSET);
    const std::string bytes = "\xA3\xF3" "d\x9F";
    const TTextMask& drawn = TextMask(*font, bytes, true);
    EXPECT_EQ(Differences(drawn, TextMaskUtf8(*font, "Łódź")), 0u);
    EXPECT_NE(Differences(drawn, TextMask(*LabelFont(), bytes, true)), 0u);  // "£ódŸ" in CP1252
}

}  // namespace
