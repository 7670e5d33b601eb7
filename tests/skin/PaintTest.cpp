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

constexpr uint32_t kBackground = 0x000040;
constexpr uint32_t kDown = 0xFF0000;
constexpr uint32_t kOver = 0xFFFF00;
constexpr uint32_t kUp = 0x808080;
constexpr uint32_t kMagenta = 0xFF00FF;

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
        Open(std::string("[Button1]\nx=10\ny=10\n") + "down=" + (c.down ? "d.bmp" : "none.bmp") +
             "\nover=" + (c.over ? "o.bmp" : "none.bmp") + "\nup=" + (c.up ? "u.bmp" : "none.bmp") + "\n");
        std::vector<std::string> seen;
        seen.push_back(Hex(At(12, 12)));
        Move(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Down(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Up(15, 15);
        seen.push_back(Hex(At(12, 12)));
        Move(100, 70);
        seen.push_back(Hex(At(12, 12)));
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
    for (int32_t y = 3; y < 7; ++y)
        for (int32_t x = 10; x < 20; ++x) up.pixels[static_cast<size_t>(y * 30 + x)] = kMagenta;
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, kBackground));
    EXPECT_TRUE(folder.WriteBitmap("launcher/u.bmp", up));
    struct Case {
        const char* transparency;
        uint32_t centre;
    };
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
    for (const char* down : {"dark.bmp", "none.bmp"}) {
        SCOPED_TRACE(down);
        Open(std::string("[Button1]\nx=20\ny=20\nlabel=HH\nover=dark.bmp\nup=dark.bmp\ndown=") + down + "\n");
        const SBox normal = BrightBox(button, 0x60);
        ASSERT_FALSE(normal.Empty()) << "the label is drawn";
        Down(50, 30);
        const SBox pressed = BrightBox(button, 0x60);
        ASSERT_FALSE(pressed.Empty());
        EXPECT_GE(pressed.left - normal.left, 1);
        EXPECT_LE(pressed.left - normal.left, 2);
        EXPECT_GE(pressed.top - normal.top, 1);
        EXPECT_LE(pressed.top - normal.top, 2);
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
        window->Invalidate();
        app->ProcessMessages();
        const int32_t top = window->versionY < 0 ? 0 : window->versionY;
        // Left of the button, which lies at x 80 and beyond.
        const SBox text = BrightBox(TRect{5, top, 80, 80}, 0x60);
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
    // A small skin that looks like one: a shaded background, framed buttons.
    TBitmapImage background = SolidImage(200, 120, 0);
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 200; ++x)
            background.pixels[static_cast<size_t>(y * 200 + x)] =
                (static_cast<uint32_t>(20 + y / 3) << 16) | (static_cast<uint32_t>(30 + y / 2) << 8) |
                static_cast<uint32_t>(60 + x / 4);
    auto framed = [](uint32_t fill, uint32_t frame) {
        TBitmapImage image = SolidImage(90, 24, fill);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 90; ++x)
                if (x == 0 || y == 0 || x == 89 || y == 23) image.pixels[static_cast<size_t>(y * 90 + x)] = frame;
        return image;
    };
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", background));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_up.bmp", framed(0x303848, 0x8090A0)));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_over.bmp", framed(0x405878, 0xC0D0E0)));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_down.bmp", framed(0x202838, 0xFFD060)));
    Open(
        "[Messages]\nCaption=Tarnis\n[Button1]\nx=55\ny=20\nlabel=Play\n[Button2]\nx=55\ny=52\nlabel=Quit\n"
        "[Version]\nx=8\ny=100\n");
    window->versionText = "Version 1.0.2";
    window->Invalidate();
    app->ProcessMessages();

    const std::filesystem::path shots = previousFolder / "skin-shots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(PlatformTesting::SavePng(window, (shots / "normal.png").string()));
    Move(100, 30);
    EXPECT_TRUE(PlatformTesting::SavePng(window, (shots / "hovered.png").string()));
    Down(100, 30);
    EXPECT_TRUE(PlatformTesting::SavePng(window, (shots / "pressed.png").string()));
    EXPECT_EQ(At(56, 21), 0x202838u);
    Up(100, 30);
    EXPECT_EQ(window->clicks, std::vector<int>{1});
}
