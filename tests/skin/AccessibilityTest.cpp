// What a screen reader is told of the skinned window: one push button for
// each button on the window, named by its label as shown, with its state and
// rectangle, and "Press", which clicks it as the mouse does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sound.h"
#include "tests/skin/SkinTestWindow.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

// Four buttons of 30x10 on the 120x80 background; the third lies off the window.
const char* const kSkin =
    "[Button1]\nx=10\ny=10\nlabel=&Play\n"
    "[Button2]\nx=50\ny=10\nlabel=Save && &quit\n"
    "[Button3]\nx=500\ny=10\nlabel=Gone\n"
    "[Button4]\nx=110\ny=75\nlabel=Edge&\n";

class AccessibilityTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        EXPECT_TRUE(folder.WriteFile("launcher/click.wav", WriteWave(SineSamples(1100, 1, 22050, 880.0))));
    }

    void Open()
    {
        Load(kSkin);
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        PlatformTesting::ClearPlayedSounds();
    }

    std::vector<uint32_t> States()
    {
        std::vector<uint32_t> states;
        for (const TAccessibleItem& item : window->AccessibleItems()) states.push_back(item.state);
        return states;
    }
};

}  // namespace

TEST_F(AccessibilityTest, ButtonsOnTheWindowAreNamedAsShownWithTheirRectangles)
{
    Open();
    const std::vector<TAccessibleItem> items = window->AccessibleItems();
    ASSERT_EQ(items.size(), 3u);  // the button off the window is not there
    const int32_t ids[] = {0, 1, 3};
    const char* const names[] = {"Play", "Save & quit", "Edge&"};
    const TRect bounds[] = {{10, 10, 40, 20}, {50, 10, 80, 20}, {110, 75, 140, 85}};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].id, ids[i]);
        EXPECT_EQ(items[i].name, names[i]);
        EXPECT_EQ(items[i].role, arPushButton);
        EXPECT_EQ(items[i].state, 0u);
        EXPECT_EQ(items[i].bounds.Left, bounds[i].Left);
        EXPECT_EQ(items[i].bounds.Top, bounds[i].Top);
        EXPECT_EQ(items[i].bounds.Right, bounds[i].Right);
        EXPECT_EQ(items[i].bounds.Bottom, bounds[i].Bottom);
        EXPECT_EQ(items[i].defaultAction, "Press");
    }
}

TEST_F(AccessibilityTest, StatesFollowTheFocusTheMouseAndThePress)
{
    struct Case {
        const char* name;
        std::function<void(TTestWindow*)> input;
        std::vector<uint32_t> states;
    };
    const Case cases[] = {
        {"the keyboard focus", [](TTestWindow* w) { PlatformTesting::KeyDown(w, VK_TAB); }, {asFocused, 0, 0}},
        {"under the mouse", [](TTestWindow* w) { PlatformTesting::MouseMove(w, 52, 12); }, {0, asHot, 0}},
        {"the focus taken along by the mouse",
         [](TTestWindow* w) {
             PlatformTesting::KeyDown(w, VK_TAB);
             PlatformTesting::MouseMove(w, 52, 12);
         },
         {0, asFocused | asHot, 0}},
        {"held by the mouse", [](TTestWindow* w) { PlatformTesting::MouseDown(w, mbLeft, 52, 12); },
         {0, asHot | asPressed, 0}},
        {"held by Space",
         [](TTestWindow* w) {
             PlatformTesting::KeyDown(w, VK_TAB);
             PlatformTesting::KeyDown(w, VK_SPACE);
         },
         {asFocused | asPressed, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        c.input(window);
        app->ProcessMessages();
        EXPECT_EQ(States(), c.states);
        PlaySoundA(nullptr, nullptr, SND_PURGE);
        delete window;
        window = nullptr;
    }
}

TEST_F(AccessibilityTest, PressClicksAsTheMouseDoesAndOnlyWhereTheMouseCould)
{
    Open();
    EXPECT_TRUE(window->AccessibleDefaultAction(1));
    EXPECT_EQ(window->clicks, std::vector<int>{2});
    EXPECT_EQ(PlatformTesting::PlayedSounds().size(), 1u) << "no click sound";

    // Not a button off the window, nor one that isn't there.
    for (int32_t id : {2, 4, -1, 1 << 30}) EXPECT_FALSE(window->AccessibleDefaultAction(id)) << id;
    // Not while the mouse holds a press, nor on a hidden window.
    PlatformTesting::MouseDown(window, mbLeft, 100, 70);
    app->ProcessMessages();
    EXPECT_FALSE(window->AccessibleDefaultAction(0));
    PlatformTesting::MouseUp(window, mbLeft, 100, 70);
    app->ProcessMessages();
    window->Hide();
    EXPECT_FALSE(window->AccessibleDefaultAction(0));
    EXPECT_EQ(window->clicks, std::vector<int>{2});
}
