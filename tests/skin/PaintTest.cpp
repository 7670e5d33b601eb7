// What the window paints: the background, the three looks of a button with
// their fallbacks, transparent colours, the label shift of a pressed button
// and the version text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/skin/SkinTestWindow.h"

namespace {

// Reads back pixels of the painted window to check what each state draws. Open loads a skin and
// paints it once; Move, Down and Up deliver an input and run the message queue, so At and
// BrightBox read a finished picture. Text is found by brightness: the dark fills stay at or below
// the floor in at least one channel, while the silver lettering is above it in all three. The case
// loops delete their window before they load the next skin.
constexpr uint32_t kBackground = 0x000040;
constexpr uint32_t kDown = 0xFF0000;
constexpr uint32_t kOver = 0xFFFF00;
constexpr uint32_t kUp = 0x808080;
constexpr uint32_t kMagenta = 0xFF00FF;

// Starts inside out, so the first pixel sets all four sides and a box that met none stays empty.
// Unlike TRect, right and bottom are inclusive: a single pixel has right equal to left and is not
// empty.
struct SBox {
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
};

class PaintTest : public SkinTest {
protected:
    void Open(const std::string& ini)
    {
        Load(ini);
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
    }
    uint32_t At(int32_t x, int32_t y) const { return PlatformTesting::Pixel(window, x, y); }
    void Move(int32_t x, int32_t y)
    {
        PlatformTesting::MouseMove(window, x, y);
        app->ProcessMessages();
    }
    void Down(int32_t x, int32_t y)
    {
        PlatformTesting::MouseDown(window, mbLeft, x, y);
        app->ProcessMessages();
    }
    void Up(int32_t x, int32_t y)
    {
        PlatformTesting::MouseUp(window, mbLeft, x, y);
        app->ProcessMessages();
    }
    // The pixels in the rectangle brighter than `floor` in every channel.
    SBox BrightBox(const TRect& r, uint32_t floor) const
    {
        SBox box;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x) {
                const uint32_t p = At(x, y);
                // All three channels must exceed the floor, so a pure blue, green or red fill does
                // not count however strong it is. With a floor of 0x60 silver passes and 0x202020
                // does not, but the 0x808080 of kUp passes too.
                if (((p >> 16) & 0xFF) > floor && ((p >> 8) & 0xFF) > floor && (p & 0xFF) > floor) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        return box;
    }
};

// Six digits in the order red, green, blue, so a failed comparison shows colours as they are
// written in the tests.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

}  // namespace

TEST_F(PaintTest, LooksFollowTheStateWithTheirImageFallbacks)
{
    struct Case {
        const char* name;
        bool down, over, up;
        // normal; hovered; pressed; released over itself; moved off; held after a press elsewhere
        uint32_t looks[6];
    };
    // A missing pressed or hovered image falls back to the up image, not to the other of the two;
    // without an up image the background shows. Over only, pressed: kBackground, not kOver. The
    // fourth look stays pressed because a release over the button asks for no repaint, and the
    // last is the normal one because a press begun elsewhere suppresses the hovered look.
    const Case cases[] = {
        {"all three", true, true, true, {kUp, kOver, kDown, kDown, kUp, kUp}},
        {"up only", false, false, true, {kUp, kUp, kUp, kUp, kUp, kUp}},
        {"over and up", false, true, true, {kUp, kOver, kUp, kUp, kUp, kUp}},
        {"down and over", true, true, false, {kBackground, kOver, kDown, kDown, kBackground, kBackground}},
        {"over only", false, true, false, {kBackground, kOver, kBackground, kBackground, kBackground, kBackground}},
        {"down only", true, false, false, {kBackground, kBackground, kDown, kDown, kBackground, kBackground}},
    };
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, kBackground));
    EXPECT_TRUE(folder.WriteBitmap("launcher/d.bmp", 30, 10, kDown));
    EXPECT_TRUE(folder.WriteBitmap("launcher/o.bmp", 30, 10, kOver));
    EXPECT_TRUE(folder.WriteBitmap("launcher/u.bmp", 30, 10, kUp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name without a file stands for an absent image. Leaving the key out would instead
        // select the default file name.
        Open(std::string("[Button1]\nx=10\ny=10\n") + "down=" + (c.down ? "d.bmp" : "none.bmp") +
             "\nover=" + (c.over ? "o.bmp" : "none.bmp") + "\nup=" + (c.up ? "u.bmp" : "none.bmp") + "\n");
        std::vector<std::string> seen;
        // (12,12) lies 2 pixels inside the button's corner, where the image's plain colour shows.
        seen.push_back(Hex(At(12, 12)));
        Move(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Down(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Up(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Move(100, 70);
        seen.push_back(Hex(At(12, 12)));
        // The press starts on the background, so the button reached by the next move is under the
        // pointer but not pressed.
        Down(100, 70);
        Move(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Up(15, 15);
        std::vector<std::string> expected;
        for (uint32_t look : c.looks) expected.push_back(Hex(look));
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(At(5, 5), kBackground);
        delete window;
        window = nullptr;
    }
}

TEST_F(PaintTest, TransparentColourLetsTheBackgroundThrough)
{
    TBitmapImage up = SolidImage(30, 10, kUp);
    // Patch at x 10 to 19, y 3 to 6 of the image. With the button at (10,10), window pixel (25,15)
    // is image pixel (15,5), inside it, and (11,11) is image pixel (1,1), outside.
    for (int32_t y = 3; y < 7; ++y)
        for (int32_t x = 10; x < 20; ++x) up.pixels[static_cast<size_t>(y * 30 + x)] = kMagenta;
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, kBackground));
    EXPECT_TRUE(folder.WriteBitmap("launcher/u.bmp", up));
    struct Case {
        const char* transparency;
        uint32_t centre;
    };
    // Only a key equal to the patch colour opens it; an empty key turns transparency off, and red
    // leaves the magenta visible.
    const Case cases[] = {{"255,0,255", kBackground}, {"", kMagenta}, {"255,0,0", kMagenta}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transparency);
        Open(std::string("[Button1]\nx=10\ny=10\ndown=\nover=\nup=u.bmp\ntransparency=") + c.transparency + "\n");
        EXPECT_EQ(Hex(At(25, 15)), Hex(c.centre));
        EXPECT_EQ(Hex(At(11, 11)), Hex(kUp));
        delete window;
        window = nullptr;
    }
}

TEST_F(PaintTest, PressedLabelMovesRightAndDown)
{
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, kBackground));
    EXPECT_TRUE(folder.WriteBitmap("launcher/dark.bmp", 60, 24, 0x202020));
    const TRect button{20, 20, 80, 44};
    // The second pass has no down image: the pressed button then uses the up image, and the label
    // must shift all the same. The size stays 60 by 24 because the over image sets it.
    for (const char* down : {"dark.bmp", "none.bmp"}) {
        SCOPED_TRACE(down);
        Open(std::string("[Button1]\nx=20\ny=20\nlabel=HH\nover=dark.bmp\nup=dark.bmp\ndown=") + down + "\n");
        const SBox normal = BrightBox(button, 0x60);
        ASSERT_FALSE(normal.Empty()) << "the label is drawn";
        // No move comes first: the press itself makes the button both hovered and pressed.
        Down(50, 30);
        const SBox pressed = BrightBox(button, 0x60);
        ASSERT_FALSE(pressed.Empty());
        EXPECT_GE(pressed.left - normal.left, 1);
        EXPECT_LE(pressed.left - normal.left, 2);
        EXPECT_GE(pressed.top - normal.top, 1);
        EXPECT_LE(pressed.top - normal.top, 2);
        // The same width and height show that the label moved as a whole and was neither clipped
        // nor resized.
        EXPECT_EQ(pressed.right - pressed.left, normal.right - normal.left);
        EXPECT_EQ(pressed.bottom - pressed.top, normal.bottom - normal.top);
        Up(50, 30);
        delete window;
        window = nullptr;
    }
}

TEST_F(PaintTest, VersionTextDrawnOnlyWithPositionAndText)
{
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, kBackground));
    EXPECT_TRUE(folder.WriteBitmap("launcher/u.bmp", 30, 10, kUp));
    struct Case {
        const char* name;
        std::string version;  // [Version] keys
        std::string text;
        bool buttons;
        bool drawn;
    };
    // An x of 0 or the absent -1 suppresses the text, but an absent y does not: it places the text
    // at -1, with its first row outside the window.
    const Case cases[] = {
        {"position and text", "x=5\ny=50\n", "1.2.3", true, true},
        {"no buttons at all", "x=5\ny=50\n", "1.2.3", false, true},
        {"x of 0", "x=0\ny=50\n", "1.2.3", true, false},
        {"no position", "", "1.2.3", true, false},
        {"empty text", "x=5\ny=50\n", "", true, false},
        {"x without y: top at -1", "x=5\n", "1.2.3", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open((c.buttons ? "[Button1]\nx=80\ny=20\nup=u.bmp\nlabel=Go\n" : std::string()) + "[Version]\n" + c.version);
        window->versionText = c.text;
        // The text is set after the first paint, so a new one must be asked for before the pixels
        // are read.
        window->Invalidate();
        app->ProcessMessages();
        // The scan must start inside the window, so a top of -1 becomes 0.
        const int32_t top = window->versionY < 0 ? 0 : window->versionY;
        // Left of the button, which lies at x 80 and beyond.
        const SBox text = BrightBox(TRect{5, top, 80, 80}, 0x60);
        // The scan ends before x 80 because the grey of kUp would pass the floor and count as
        // text.
        EXPECT_EQ(!text.Empty(), c.drawn);
        if (c.drawn) {
            EXPECT_LT(text.top, top + 16);
            // Drawn without a box behind it.
            for (int32_t y = top; y < top + 16; ++y)
                for (int32_t x = 5; x < 80; ++x) ASSERT_NE(At(x, y), 0xFFFFFFu) << x << "," << y;
        }
        delete window;
        window = nullptr;
    }
}

TEST_F(PaintTest, ScreenshotsOfNormalHoveredAndPressed)
{
    // Plain colours, one per look, each image framed and holding a magenta
    // patch that the skin makes transparent; two labelled buttons and a
    // version text on a grey background.
    constexpr uint32_t kGrey = 0x202020;
    constexpr uint32_t kSilver = 0xC0C0C0;  // the label font's colour
    struct Look {
        const char* name;
        uint32_t fill, frame;
    };
    const Look up{"up", 0x000080, 0x0000FF}, over{"over", 0x008000, 0x00FF00}, down{"down", 0x800000, 0xFF0000};
    auto framed = [](const Look& look) {
        TBitmapImage image = SolidImage(90, 24, look.fill);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 90; ++x) {
                uint32_t& p = image.pixels[static_cast<size_t>(y * 90 + x)];
                if (x == 0 || y == 0 || x == 89 || y == 23) p = look.frame;
                if (x >= 78 && x < 86 && y >= 8 && y < 16) p = kMagenta;
            }
        return image;
    };
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 200, 120, kGrey));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_up.bmp", framed(up)));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_over.bmp", framed(over)));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_down.bmp", framed(down)));
    // The skin names no image files, so the default names background.bmp, button_up.bmp,
    // button_over.bmp and button_down.bmp are used.
    Open(
        "[Messages]\nCaption=Tarnis\n"
        "[Button1]\nx=55\ny=20\nlabel=Play\ntransparency=255,0,255\n"
        "[Button2]\nx=55\ny=52\nlabel=Quit\ntransparency=255,0,255\n"
        "[Version]\nx=8\ny=100\n");
    window->versionText = "Version 1.0.2";
    window->Invalidate();
    app->ProcessMessages();

    const TRect first{55, 20, 145, 44}, second{55, 52, 145, 76};
    const TRect firstInside{56, 21, 144, 43}, secondInside{56, 53, 144, 75};
    // One button as it should look: the look's frame and fill, the patch left
    // out, and its label in silver on the fill with no box behind it.
    auto expectButton = [&](const TRect& r, const TRect& inside, const Look& look) {
        // Uses EXPECT throughout, since a failed ASSERT returns without a value and this lambda
        // has to return the label's box.
        SCOPED_TRACE(look.name);
        EXPECT_EQ(Hex(At(r.Left, r.Top)), Hex(look.frame));
        EXPECT_EQ(Hex(At(r.Right - 1, r.Bottom - 1)), Hex(look.frame));
        EXPECT_EQ(Hex(At(r.Left + 2, r.Top + 2)), Hex(look.fill));
        // Image pixel (82,12) lies in the patch at x 78 to 85, y 8 to 15, so the background's grey
        // shows through.
        EXPECT_EQ(Hex(At(r.Left + 82, r.Top + 12)), Hex(kGrey));
        const SBox label = BrightBox(inside, 0x60);
        EXPECT_FALSE(label.Empty());
        // Only the fill, the silver and their blends: some pixels exactly
        // silver, none brighter in any channel.
        int silver = 0;
        uint32_t brightest = 0;
        for (int32_t y = label.top; y <= label.bottom; ++y)
            for (int32_t x = label.left; x <= label.right; ++x) {
                const uint32_t p = At(x, y);
                if (p == kSilver) ++silver;
                brightest = std::max({brightest, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
            }
        EXPECT_GT(silver, 0);
        // The strongest fill channel is 0x80, so a value above 0xC0 could come only from lettering
        // or a box in a lighter colour.
        EXPECT_LE(brightest, 0xC0u);
        const int32_t middle = (label.top + label.bottom) / 2;
        // Two pixels away instead of one, because a blended edge pixel below the floor may lie
        // just outside the box.
        EXPECT_EQ(Hex(At(label.left - 2, middle)), Hex(look.fill));
        EXPECT_EQ(Hex(At(label.right + 2, middle)), Hex(look.fill));
        return label;
    };
    auto expectVersion = [&] {
        SCOPED_TRACE("version");
        const SBox text = BrightBox(TRect{8, 100, 200, 120}, 0x60);
        ASSERT_FALSE(text.Empty());
        EXPECT_LT(text.left, 10);
        EXPECT_LT(text.top, 104);
        EXPECT_GT(text.right - text.left, 40);  // the whole line, not a letter
        for (int32_t x = 8; x < 200; ++x) EXPECT_EQ(Hex(At(x, 119)), Hex(kGrey)) << x;
        EXPECT_EQ(Hex(At(7, 105)), Hex(kGrey));
    };

    const std::filesystem::path shots = previousFolder / "skin-shots";
    std::filesystem::create_directories(shots);
    // The picture files are only written here; the checks read the window itself.
    EXPECT_TRUE(PlatformTesting::SavePng(window, (shots / "normal.png").string()));
    SBox normalLabel;
    {
        SCOPED_TRACE("normal");
        normalLabel = expectButton(first, firstInside, up);
        expectButton(second, secondInside, up);
        expectVersion();
    }

    Move(100, 30);
    EXPECT_TRUE(PlatformTesting::SavePng(window, (shots / "hovered.png").string()));
    {
        SCOPED_TRACE("hovered");
        const SBox label = expectButton(first, firstInside, over);
        EXPECT_EQ(label.left, normalLabel.left);
        EXPECT_EQ(label.top, normalLabel.top);
        expectButton(second, secondInside, up);
        expectVersion();
    }

    Down(100, 30);
    EXPECT_TRUE(PlatformTesting::SavePng(window, (shots / "pressed.png").string()));
    {
        SCOPED_TRACE("pressed");
        const SBox label = expectButton(first, firstInside, down);
        // The label's rectangle loses 2 pixels at its left and top, so the
        // centred label moves 1 pixel right and 1 down, at its own size.
        EXPECT_EQ(label.left, normalLabel.left + 1);
        // Vertically: the span from 20 to 44 has its middle at 32, and the span from 22 to 44 at
        // 33.
        EXPECT_EQ(label.top, normalLabel.top + 1);
        EXPECT_EQ(label.right - label.left, normalLabel.right - normalLabel.left);
        EXPECT_EQ(label.bottom - label.top, normalLabel.bottom - normalLabel.top);
        expectButton(second, secondInside, up);
        expectVersion();
    }
    Up(100, 30);
    EXPECT_EQ(window->clicks, std::vector<int>{1});
}
