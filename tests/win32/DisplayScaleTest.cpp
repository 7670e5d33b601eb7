// The skinned window at a scale on the Windows backend: the system window is
// as large as the picture (device pixels), the DPI of its monitor is the
// system's, WM_DPICHANGED scales it again at the place the system suggests,
// and a screen reader finds the buttons where they are drawn. (The mouse and
// the drawing at a scale are the core's tests, tests/skin/ScaleTest.cpp,
// which run here too: their mouse messages go through the window procedure.)
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include "platform/internal/Backend.h"
#include "platform/win32/Win32Forms.h"
#include "tests/skin/SkinTestWindow.h"

namespace {

constexpr uint32_t kBackground = 0x000040;

// Buttons of 30x10 at 10,10 and 60,50 on the 120x80 background.
const char* const kSkin = "[Button1]\nx=10\ny=10\nlabel=Play\n[Button2]\nx=60\ny=50\nlabel=Quit\n";

VARIANT Child(LONG id)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

class DisplayScaleTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
    }
    void TearDown() override
    {
        if (acc_) acc_->Release();
        PlatformTesting::SetDisplayStandIn(0.0, TRect{});
        SkinTest::TearDown();
    }

    // The window made while the system stands in for a screen at `scale`.
    void Open(double scale)
    {
        PlatformTesting::SetDisplayStandIn(scale, TRect{});
        Load(kSkin);
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        hwnd_ = window->Window()->native->hwnd;
        ASSERT_NE(hwnd_, nullptr);
    }

    SIZE Client() const
    {
        RECT r{};
        ::GetClientRect(hwnd_, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

    void Accessible()
    {
        const LRESULT answer = ::SendMessageW(hwnd_, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        ASSERT_GT(answer, 0) << "WM_GETOBJECT was not answered";
        ASSERT_EQ(::ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&acc_)), S_OK);
    }

    ::HWND hwnd_ = nullptr;
    IAccessible* acc_ = nullptr;
};

}  // namespace

TEST_F(DisplayScaleTest, TheSystemWindowIsThePicturesSizeAndWmDpiChangedScalesItAgainWhereTheSystemSuggests)
{
    Open(1.0);
    // With nothing standing in, the system's own DPI (the screen's, as the
    // program is aware of it) is the window's.
    const ::HDC screen = ::GetDC(nullptr);
    const double systemScale = ::GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    ::ReleaseDC(nullptr, screen);
    EXPECT_DOUBLE_EQ(NativeDisplayScale(*window->Window()), systemScale);
    EXPECT_EQ(Client().cx, 120);
    EXPECT_EQ(Client().cy, 80);

    struct Case {
        double scale;
        unsigned dpi;
        RECT suggested;
        LONG width, height;
    };
    const Case cases[] = {
        {2.0, 192, {300, 200, 540, 360}, 240, 160},
        {1.5, 144, {-1000, 20, -820, 140}, 180, 120},  // a monitor left of the first
        {1.0, 96, {40, 30, 160, 110}, 120, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The system's DPI is the stand-in's; the message tells of the change.
        PlatformTesting::SetDisplayStandIn(c.scale, TRect{});
        RECT suggested = c.suggested;
        EXPECT_EQ(::SendMessageW(hwnd_, WM_DPICHANGED, static_cast<WPARAM>(c.dpi) << 16 | c.dpi, reinterpret_cast<LPARAM>(&suggested)),
                  0);
        app->ProcessMessages();
        EXPECT_DOUBLE_EQ(PlatformTesting::FormScale(window), c.scale);
        EXPECT_EQ(window->Width(), 120);  // the form keeps the skin's size
        EXPECT_EQ(Client().cx, c.width);
        EXPECT_EQ(Client().cy, c.height);
        RECT placed{};
        ::GetWindowRect(hwnd_, &placed);
        EXPECT_EQ(placed.left, c.suggested.left);
        EXPECT_EQ(placed.top, c.suggested.top);
        EXPECT_EQ(window->Left(), c.suggested.left);
        EXPECT_EQ(window->Top(), c.suggested.top);
        // The picture fills the window to its last pixel, and no further.
        EXPECT_EQ(PlatformTesting::Pixel(window, c.width - 1, c.height - 1), kBackground);
        EXPECT_EQ(PlatformTesting::Pixel(window, c.width, 0), 0xFFFFFFFFu);
    }
}

TEST_F(DisplayScaleTest, AScreenReaderFindsTheButtonsWhereTheyAreDrawnAtTheScale)
{
    Open(2.0);
    EXPECT_EQ(Client().cx, 240);
    EXPECT_EQ(Client().cy, 160);
    Accessible();
    ASSERT_NE(acc_, nullptr);
    POINT origin{0, 0};
    ::ClientToScreen(hwnd_, &origin);

    struct Place {
        LONG child;
        RECT device;  // where it is drawn in the window
    };
    for (const Place& p : {Place{CHILDID_SELF, {0, 0, 240, 160}}, Place{1, {20, 20, 80, 40}},
                           Place{2, {120, 100, 180, 120}}}) {
        SCOPED_TRACE(p.child);
        LONG x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(acc_->accLocation(&x, &y, &w, &h, Child(p.child)), S_OK);
        EXPECT_EQ(x, origin.x + p.device.left);
        EXPECT_EQ(y, origin.y + p.device.top);
        EXPECT_EQ(w, p.device.right - p.device.left);
        EXPECT_EQ(h, p.device.bottom - p.device.top);
    }

    // Hit tests on the edge pixels, as the mouse finds them.
    struct Hit {
        LONG x, y;
        HRESULT result;
        LONG child;
    };
    for (const Hit& t : {Hit{20, 20, S_OK, 1}, Hit{79, 39, S_OK, 1}, Hit{19, 20, S_OK, CHILDID_SELF},
                         Hit{80, 39, S_OK, CHILDID_SELF}, Hit{79, 40, S_OK, CHILDID_SELF}, Hit{179, 119, S_OK, 2},
                         Hit{239, 159, S_OK, CHILDID_SELF}, Hit{240, 100, S_FALSE, 0}, Hit{100, 160, S_FALSE, 0},
                         Hit{-1, 20, S_FALSE, 0}}) {
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y);
        VARIANT hit;
        EXPECT_EQ(acc_->accHitTest(origin.x + t.x, origin.y + t.y, &hit), t.result);
        if (t.result == S_OK) {
            EXPECT_EQ(hit.vt, VT_I4);
            EXPECT_EQ(hit.lVal, t.child);
        }
    }
}
