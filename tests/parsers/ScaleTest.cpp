// The scale rules: the desktop's Xft.dpi, TARNIS_SCALE and GDK_SCALE read
// with bounds from text anyone may set, the fit of a large window to its
// screen's work area, and the name of a picture's @2x file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/Files.h"
#include "platform/formats/XResources.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/Window.h"

using namespace tarnis;

TEST(XftDpiScale, ReadsTheResourceAndRefusesHostileValues)
{
    using namespace std::string_literals;
    struct Case {
        std::string resources;
        double scale;
    };
    const std::string longValue(100000, '9');
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 2.0},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 1.25},
        {"Xft.dpi: 144", 1.5},                       // no newline at the end
        {"  Xft.dpi  :  96  \r\n", 1.0},              // blanks and a carriage return
        {"Xft.dpi:\t96.0\n", 1.0},
        {"Xft.dpi:\t192\nXft.dpi:\t96\n", 1.0},      // the last line decides
        {"Xft.dpi:\t192\nXft.dpi:\tlarge\n", 0.0},
        {"", 0.0},
        {"Xft.antialias:\t1\n", 0.0},
        {"Xft.dpiX:\t192\n", 0.0},                   // another key it is a prefix of
        {"MyXft.dpi:\t192\n", 0.0},
        {"Xft.dpi192\n", 0.0},                       // no colon
        {"! Xft.dpi:\t192\n", 0.0},                  // a comment
        {"Xft.dpi:\t-192\n", 0.0},
        {"Xft.dpi:\t0\n", 0.0},
        {"Xft.dpi:\tnan\n", 0.0},
        {"Xft.dpi:\tinf\n", 0.0},
        {"Xft.dpi:\t1e3\n", 0.0},
        {"Xft.dpi:\t1,5\n", 0.0},
        {"Xft.dpi:\t1.2.3\n", 0.0},
        {"Xft.dpi:\t.\n", 0.0},
        {"Xft.dpi:\t\n", 0.0},
        {"Xft.dpi:\t19\0""2\n"s, 0.0},               // an embedded NUL
        {"Xft.d\0pi:\t192\n"s, 0.0},
        {"Xft.dpi:\t" + longValue + "\n", 0.0},      // longer than any number
        {"Xft.dpi:\t99999999999999999999\n", kMaxScale},  // clamped, no giant window
        {"Xft.dpi:\t1\n", kMinScale},
        {std::string(1 << 20, 'x') + "\nXft.dpi:\t288\n", 3.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(XftDpiScale(c.resources), c.scale) << "\"" << c.resources.substr(0, 60) << "\"";
}

TEST(ScaleSettings, TarnisScaleAndGdkScaleTakeOnlyPlainNumbers)
{
    struct Case {
        const char* text;
        double tarnis;  // TARNIS_SCALE
        double gdk;     // GDK_SCALE
    };
    const Case cases[] = {
        {nullptr, 0, 0}, {"", 0, 0},          {"1", 1, 1},        {"2", 2, 2},        {" 2 ", 2, 2},
        {"1.5", 1.5, 0}, {"1.25", 1.25, 0},   {"0", 0, 0},        {"-2", 0, 0},       {"nan", 0, 0},
        {"inf", 0, 0},   {"2x", 0, 0},        {"1e1", 0, 0},      {"0x2", 0, 0},      {"1,5", 0, 0},
        {"0.1", kMinScale, 0},                {"100", kMaxScale, 0},
        {"99999999999999999999999999999999", kMaxScale, 0},
        {"999999999999999999999999999999999", 0, 0},  // past 32 characters
        {"9", kMaxScale, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ScaleSetting(c.text), c.tarnis) << (c.text ? c.text : "(unset)");
        EXPECT_DOUBLE_EQ(GdkScaleSetting(c.text), c.gdk) << (c.text ? c.text : "(unset)");
    }
    EXPECT_DOUBLE_EQ(ClampScale(std::nan("")), 1.0);
}

TEST(FitScale, AWindowLargerThanItsWorkAreaShrinksToFitAndNoOtherChanges)
{
    struct Case {
        const char* name;
        double scale;
        int32_t width, height, areaWidth, areaHeight;
        int32_t deviceWidth, deviceHeight;  // the window's size at the scale chosen
    };
    const Case cases[] = {
        {"fits at 1", 1.0, 640, 400, 1280, 800, 640, 400},
        {"fits exactly at 2", 2.0, 640, 400, 1280, 800, 1280, 800},
        {"1920x1080 on a 1280x800 handheld", 1.0, 1920, 1080, 1280, 800, 1280, 720},
        {"a panel takes height", 1.0, 1920, 1080, 1280, 760, 1280, 720},
        {"too tall", 1.0, 800, 1200, 1280, 800, 533, 800},
        {"2 does not fit, the most that does", 2.0, 800, 600, 1280, 1024, 1280, 960},
        {"area unknown", 2.0, 800, 600, 0, 0, 1600, 1200},
        {"never enlarged to fill", 1.0, 320, 200, 1920, 1080, 320, 200},
    };
    for (const Case& c : cases) {
        const double s = FitScale(c.scale, c.width, c.height, c.areaWidth, c.areaHeight);
        EXPECT_LE(s, c.scale) << c.name;
        EXPECT_EQ(DeviceSize(c.width, s), c.deviceWidth) << c.name;
        EXPECT_EQ(DeviceSize(c.height, s), c.deviceHeight) << c.name;
    }
}

TEST(ScaleMapping, DevicePixelsShowTheSkinPixelTheirCentreFallsIn)
{
    for (const double scale : {1.0, 1.25, 1.5, 2.0, 0.75, 3.0}) {
        for (int32_t skin = -50; skin <= 50; ++skin) {
            // Every device pixel between a skin pixel's edges maps back to it.
            for (int32_t d = DeviceEdge(skin, scale); d < DeviceEdge(skin + 1, scale); ++d)
                ASSERT_EQ(SkinCoordinate(d, scale), skin) << "scale " << scale << " device " << d;
            // An update area covers at least what is drawn for it.
            const TRect drawn = DeviceRect(TRect{skin, skin, skin + 7, skin + 3}, scale);
            EXPECT_TRUE(RectContains(DeviceRectOutward(TRect{skin, skin, skin + 7, skin + 3}, scale), drawn));
        }
    }
}

TEST(DoubleSizeName, GoesBeforeTheExtensionOfTheFilesOwnName)
{
    EXPECT_EQ(DoubleSizeName("launcher\\play.bmp"), "launcher\\play@2x.bmp");
    EXPECT_EQ(DoubleSizeName("launcher/play.up.bmp"), "launcher/play.up@2x.bmp");
    EXPECT_EQ(DoubleSizeName("skin.d\\play"), "skin.d\\play@2x");
    EXPECT_EQ(DoubleSizeName("play"), "play@2x");
    EXPECT_EQ(DoubleSizeName(""), "@2x");
}
