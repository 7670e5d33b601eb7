// tarnis-skin preview paints exactly what the launcher shows: its renders are
// compared pixel for pixel with the launcher window, driven by the mouse and
// the keys, at each scale, and with its loader screen after Play.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

#include "launcher/Main.h"
#include "platform/Embedding.h"
#include "platform/Testing.h"
#include "tests/launcher/LauncherFixture.h"
#include "tools/tarnis-skin/Preview.h"

using namespace tarnis;

namespace {

class PreviewTest : public LauncherTest {};

// The launcher window's picture, at its scale (its pixels end where Pixel
// gives 0xFFFFFFFF).
TBitmapImage Window()
{
    TBitmapImage image;
    while (PlatformTesting::Pixel(frmMain, image.width, 0) != 0xFFFFFFFFu) ++image.width;
    while (PlatformTesting::Pixel(frmMain, 0, image.height) != 0xFFFFFFFFu) ++image.height;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) image.pixels.push_back(PlatformTesting::Pixel(frmMain, x, y));
    return image;
}

// The result points into `previews` and is good only while that vector lives unchanged; an unknown
// state gives null.
const SPreview* Find(const std::vector<SPreview>& previews, const std::string& state)
{
    for (const SPreview& p : previews)
        if (p.state == state) return &p;
    return nullptr;
}

void ExpectSame(const std::vector<SPreview>& previews, const std::string& state)
{
    SCOPED_TRACE(state);
    const SPreview* preview = Find(previews, state);
    ASSERT_NE(preview, nullptr);
    const TBitmapImage shown = Window();
    // Equal sizes are asserted first, since the loop below uses one index for both images.
    // Differing pixels are counted, so a bad render gives one failure with a total and not one for
    // each pixel.
    ASSERT_EQ(preview->image.width, shown.width);
    ASSERT_EQ(preview->image.height, shown.height);
    size_t differ = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) differ += preview->image.pixels[i] != shown.pixels[i];
    EXPECT_EQ(differ, 0u) << "pixels that differ";
}

// With no area left to repaint, the window's pixels match its state; read earlier, they could
// still show the state before.
bool Painted() { return PlatformTesting::PendingUpdate(frmMain).empty(); }

TEST_F(PreviewTest, RendersAreTheLaunchersOwnPixels)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
    ASSERT_TRUE(RunUntil(Painted));

    std::vector<std::string> problems;
    const std::vector<SPreview> previews = RenderPreviews(game_->Path(), {game_->Path() + "vendra.tlk"}, problems);
    PlatformTesting::SetMessageBoxHandler([this](const std::string& text, const std::string&) { messages_.push_back(text); });
    EXPECT_TRUE(problems.empty());
    const size_t buttons = frmMain->buttons->size();
    ASSERT_EQ(previews.size(), 2 + 3 * buttons + std::size(kPreviewScales));
    EXPECT_EQ(previews.front().fileName, "vendra-menu.png");

    ExpectSame(previews, "menu");
    for (size_t i = 0; i < buttons; ++i) {
        const TRect r = (*frmMain->buttons)[i]->rect;
        const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
        const auto index = static_cast<int32_t>(i);
        PlatformTesting::MouseMove(frmMain, x, y);
        ASSERT_TRUE(RunUntil([&] { return frmMain->hotButton == index && Painted(); }));
        ExpectSame(previews, "hovered " + std::to_string(i + 1));
        PlatformTesting::MouseDown(frmMain, mbLeft, x, y);
        ASSERT_TRUE(RunUntil([&] { return frmMain->mouseDown && Painted(); }));
        ExpectSame(previews, "pressed " + std::to_string(i + 1));
        // Released away from every button: nothing is clicked.
        PlatformTesting::MouseMove(frmMain, 1, 1);
        PlatformTesting::MouseUp(frmMain, mbLeft, 1, 1);
        ASSERT_TRUE(RunUntil([&] { return !frmMain->mouseDown && frmMain->hotButton == -1 && Painted(); }));
    }
    // The keyboard focus, from the first button on.
    for (size_t i = 0; i < buttons; ++i) {
        PlatformTesting::KeyDown(frmMain, VK_TAB);
        const auto index = static_cast<int32_t>(i);
        ASSERT_TRUE(RunUntil([&] { return frmMain->focusButton == index && Painted(); }));
        ExpectSame(previews, "focused " + std::to_string(i + 1));
    }

    frmMain->ButtonClicked(1);  // the game starts, the loader picture shows
    ASSERT_TRUE(RunUntil([] { return frmMain->Visible() && frmMain->buttons->empty() && Painted(); }));
    ExpectSame(previews, "loader");
}

// The menu at 1, 1.25, 1.5 and 2 is the launcher's window at that scale, the
// background's @2x picture (another blue here) drawn from 1.5 on.
TEST_F(PreviewTest, EachScaleIsTheLaunchersWindowAtThatScale)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    ASSERT_TRUE(game_->WriteBitmap("launcher/background@2x.bmp", 800, 600, 0x0000C0));
    Start();
    ASSERT_TRUE(frmMain != nullptr && frmMain->Visible());
    ASSERT_TRUE(RunUntil(Painted));

    std::vector<std::string> problems;
    const std::vector<SPreview> previews = RenderPreviews(game_->Path(), {game_->Path() + "vendra.tlk"}, problems);
    PlatformTesting::SetMessageBoxHandler([this](const std::string& text, const std::string&) { messages_.push_back(text); });
    EXPECT_TRUE(problems.empty());
    for (const double factor : kPreviewScales) {
        char state[32];
        std::snprintf(state, sizeof state, "scale %g", factor);
        SCOPED_TRACE(state);
        const SPreview* preview = Find(previews, state);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->scale, factor);
        EXPECT_EQ(preview->image.width, static_cast<int32_t>(400 * factor));
        EXPECT_EQ(preview->image.height, static_cast<int32_t>(300 * factor));
        // Off the buttons and the version text.
        const int32_t x = static_cast<int32_t>(300 * factor), y = static_cast<int32_t>(100 * factor);
        EXPECT_EQ(preview->image.pixels[static_cast<size_t>(y) * preview->image.width + x],
                  factor >= 1.5 ? 0x0000C0u : 0x000080u);

        PlatformEmbedding::SetFormScale(frmMain, factor);
        ASSERT_TRUE(RunUntil(Painted));
        ExpectSame(previews, state);
    }
    // The preview's own window went back to the system's scale.
    EXPECT_EQ(previews.back().state, "loader");
    EXPECT_EQ(previews.back().scale, 1.0);
}

}  // namespace
