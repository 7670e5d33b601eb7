// The skinned window at a scale: its size, its pictures (the sharper @2x ones
// from 1.5 on), its labels drawn at the larger size, and the mouse landing
// on the scaled buttons, edge pixels included; a window larger than its
// screen's work area shrinks to fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Testing.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/Window.h"
#include "tests/skin/SkinTestWindow.h"

using namespace tarnis;

namespace {

constexpr uint32_t kBackground = 0x000040, kUp = 0x808080, kOver = 0xFFFF00;

// One button of 30x10 at 10,10 on the 120x80 background.
const char* const kSkin = "[Button1]\nx=10\ny=10\nlabel=Play\n";

class ScaleTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
    }
    void TearDown() override
    {
        PlatformTesting::SetDisplayStandIn(0.0, TRect{});
        SkinTest::TearDown();
    }

    void Open(double scale)
    {
        Load(kSkin);
        ASSERT_TRUE(messages.empty());
        if (scale > 0) PlatformTesting::SetFormScale(window, scale);
        window->Show();
        app->ProcessMessages();
    }

    uint32_t At(int32_t x, int32_t y) { return PlatformTesting::Pixel(window, x, y); }

    // The bounding box of the label's ink inside the button (device pixels).
    TRect LabelInk(const TRect& device)
    {
        TRect ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = device.Top; y < device.Bottom; ++y)
            for (int32_t x = device.Left; x < device.Right; ++x)
                if (At(x, y) != kUp) {
                    ink.Left = std::min(ink.Left, x);
                    ink.Top = std::min(ink.Top, y);
                    ink.Right = std::max(ink.Right, x + 1);
                    ink.Bottom = std::max(ink.Bottom, y + 1);
                }
        return ink;
    }
};

TEST_F(ScaleTest, HoverAndClickLandOnTheScaledButtonToItsEdgePixels)
{
    struct Point {
        int32_t x, y;
        bool onButton;
    };
    struct Case {
        double scale;
        TRect updated;  // the button's repaint request, device pixels rounded outward
        std::vector<Point> points;
    };
    const Case cases[] = {
        {2.0, {20, 20, 80, 40}, {{20, 20, true}, {79, 39, true}, {19, 20, false}, {80, 39, false}, {79, 40, false}}},
        {1.5, {15, 15, 60, 30}, {{15, 15, true}, {59, 29, true}, {14, 15, false}, {60, 29, false}, {59, 30, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Open(c.scale);
        EXPECT_EQ(At(DeviceSize(120, c.scale) - 1, DeviceSize(80, c.scale) - 1), kBackground);
        EXPECT_EQ(At(DeviceSize(120, c.scale), 0), 0xFFFFFFFFu);  // the window ends there
        for (const Point& p : c.points) {
            PlatformTesting::MouseMove(window, 100, 70);  // the background
            app->ProcessMessages();
            window->updatesSeen.clear();
            PlatformTesting::MouseMove(window, p.x, p.y);
            app->ProcessMessages();
            EXPECT_EQ(window->hotButton, p.onButton ? 0 : -1) << p.x << "," << p.y;
            if (p.onButton) {
                EXPECT_EQ(window->updatesSeen, std::vector<TRect>{c.updated}) << p.x << "," << p.y;
                EXPECT_EQ(At(c.updated.Left, c.updated.Top), kOver);  // the hovered look, scaled
            }
        }
        // Pressed on one corner pixel, released on the opposite one: a click.
        PlatformTesting::MouseDown(window, mbLeft, c.points[0].x, c.points[0].y);
        PlatformTesting::MouseUp(window, mbLeft, c.points[1].x, c.points[1].y);
        app->ProcessMessages();
        EXPECT_EQ(window->clicks, std::vector<int>{1});
        // Pressed on the last pixel inside, released just outside: none.
        PlatformTesting::MouseDown(window, mbLeft, c.points[1].x, c.points[1].y);
        PlatformTesting::MouseUp(window, mbLeft, c.points[3].x, c.points[3].y);
        app->ProcessMessages();
        EXPECT_EQ(window->clicks, std::vector<int>{1});
        app.reset();
        app = std::make_unique<TApplication>();
        app->Initialize();
        window = nullptr;
    }
}

TEST_F(ScaleTest, TheSharperPicturesAreDrawnFromOneAndAHalfAndTheLabelAtTheLargerSize)
{
    constexpr uint32_t kSharp = 0x004000;
    ASSERT_TRUE(folder.WriteBitmap("launcher/background@2x.bmp", 240, 160, kSharp));
    WriteDefaultImages(60, 20);  // room for the label at every size
    Open(0);  // scale 1: the 1x pictures, the @2x one never read
    EXPECT_EQ(At(0, 0), kBackground);
    EXPECT_EQ(At(120, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(window->background->DoubleSizeLooked());
    const TRect ink1 = LabelInk(TRect{10, 10, 70, 30});
    ASSERT_LT(ink1.Left, ink1.Right);

    PlatformTesting::SetFormScale(window, 2.0);
    app->ProcessMessages();
    EXPECT_EQ(window->Width(), 120);  // the form keeps the skin's size
    EXPECT_EQ(At(0, 0), kSharp);
    EXPECT_EQ(At(239, 159), kSharp);
    EXPECT_EQ(At(20, 20), kUp);  // the button has no @2x picture: enlarged
    const TRect ink2 = LabelInk(TRect{20, 20, 140, 60});
    ASSERT_LT(ink2.Left, ink2.Right);
    EXPECT_GE(ink2.Right - ink2.Left, 1.75 * (ink1.Right - ink1.Left));
    EXPECT_GE(ink2.Bottom - ink2.Top, 1.75 * (ink1.Bottom - ink1.Top));
    EXPECT_LE(ink2.Bottom - ink2.Top, 2.25 * (ink1.Bottom - ink1.Top));
    // Drawn at the larger size, not enlarged: not every 2x2 block of its ink is one colour.
    bool finer = false;
    for (int32_t y = ink2.Top & ~1; y < ink2.Bottom && !finer; y += 2)
        for (int32_t x = ink2.Left & ~1; x < ink2.Right && !finer; x += 2)
            finer = At(x, y) != At(x + 1, y) || At(x, y) != At(x, y + 1) || At(x, y) != At(x + 1, y + 1);
    EXPECT_TRUE(finer);
}

TEST_F(ScaleTest, AWindowLargerThanItsWorkAreaShrinksToFit)
{
    struct Case {
        double scale;
        TRect workArea;
        double chosen;
        int32_t width, height;
    };
    const Case cases[] = {
        {1.0, {0, 0, 90, 70}, 0.75, 90, 60},     // wider than the area
        {2.0, {0, 0, 1280, 800}, 2.0, 240, 160},  // fits at the system's scale
        {2.0, {0, 0, 200, 400}, 200.0 / 120, 200, 133},
        {2.0, {}, 2.0, 240, 160},                 // the area unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        PlatformTesting::SetDisplayStandIn(c.scale, c.workArea);
        Open(0);
        EXPECT_DOUBLE_EQ(PlatformTesting::FormScale(window), c.chosen);
        EXPECT_EQ(At(c.width - 1, c.height - 1), kBackground);
        EXPECT_EQ(At(c.width, 0), 0xFFFFFFFFu);
        EXPECT_EQ(At(0, c.height), 0xFFFFFFFFu);
        // The mouse still lands on the button: its skin pixel 10,10.
        PlatformTesting::MouseMove(window, DeviceEdge(10, c.chosen), DeviceEdge(10, c.chosen));
        app->ProcessMessages();
        EXPECT_EQ(window->hotButton, 0);
        app.reset();
        app = std::make_unique<TApplication>();
        app->Initialize();
        window = nullptr;
    }
}

// However large the scale asked for, the picture stays within what a form may
// be at scale 1.
TEST_F(ScaleTest, NoScaleMakesAPictureLargerThanAFormMayBe)
{
    TForm form(nullptr);
    form.SetWidth(4000);
    form.SetHeight(100);
    PlatformTesting::SetFormScale(&form, 1e9);
    EXPECT_DOUBLE_EQ(PlatformTesting::FormScale(&form), kMaxFormSide / 4000.0);
    EXPECT_NE(PlatformTesting::Pixel(&form, kMaxFormSide - 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PlatformTesting::Pixel(&form, kMaxFormSide, 0), 0xFFFFFFFFu);
    PlatformTesting::SetFormScale(&form, 2.0);
    EXPECT_NE(PlatformTesting::Pixel(&form, 7999, 199), 0xFFFFFFFFu);
}

}  // namespace
