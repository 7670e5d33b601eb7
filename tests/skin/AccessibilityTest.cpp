// What a screen reader is told of the skinned window: one push button for
// each button on the window, named by its label as shown, with its state and
// rectangle, and "Press", which clicks it as the mouse does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Sound.h"
#include "platform/internal/PlatformInternal.h"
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
    window->SetCaption("Tarnis");
    const TAccessibleNode frame = Accessible::WindowNode(*window);
    EXPECT_EQ(frame.name, "Tarnis");
    EXPECT_EQ(frame.role, arFrame);
    const std::vector<TAccessibleNode> nodes = Accessible::Children(*window);
    ASSERT_EQ(nodes.size(), 3u);  // the button off the window is not there
    struct Expected {
        int32_t id;
        const char* name;
        const char* keys;
        TRect bounds;
    };
    const Expected expected[] = {{0, "Play", "Alt+P", {10, 10, 40, 20}},
                                 {1, "Save & quit", "Alt+Q", {50, 10, 80, 20}},
                                 {3, "Edge&", "", {110, 75, 140, 85}}};
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        EXPECT_EQ(nodes[i].id, e.id);
        EXPECT_EQ(nodes[i].name, e.name);
        EXPECT_EQ(nodes[i].keyBinding, e.keys);
        EXPECT_EQ(nodes[i].role, arPushButton);
        EXPECT_EQ(nodes[i].state, asFocusable | asShowing);
        EXPECT_EQ(nodes[i].client.Left, e.bounds.Left);
        EXPECT_EQ(nodes[i].client.Top, e.bounds.Top);
        EXPECT_EQ(nodes[i].client.Right, e.bounds.Right);
        EXPECT_EQ(nodes[i].client.Bottom, e.bounds.Bottom);
        EXPECT_EQ(nodes[i].screen.Left, e.bounds.Left + window->Left());
        EXPECT_EQ(nodes[i].screen.Top, e.bounds.Top + window->Top());
        EXPECT_EQ(nodes[i].action, "press");
    }
}

// What a bridge hears: each focus move once, in order and round; hot and
// pressed as they change; and that a window is gone.
TEST_F(AccessibilityTest, TheModelTellsFocusMovesStateChangesAndAWindowGone)
{
    struct TRecorder final : TAccessibleListener {
        std::vector<std::string> heard;
        void FocusMoved(TForm&, int32_t from, int32_t to) override
        {
            heard.push_back("focus " + std::to_string(from) + ">" + std::to_string(to));
        }
        void StateChanged(TForm&, int32_t id, uint32_t flag, bool on) override
        {
            heard.push_back(std::string(flag == asHot ? "hot " : "pressed ") + std::to_string(id) + (on ? " on" : " off"));
        }
        void WindowShown(TForm&, bool shown) override { heard.push_back(shown ? "shown" : "hidden"); }
        void WindowActivated(TForm&, bool) override {}
        void ChildrenChanged(TForm&) override { heard.push_back("children"); }
        void WindowGone(TForm&, uint32_t) override { heard.push_back("gone"); }
    } recorder;
    Open();
    SetAccessibleListener(&recorder);
    AccessibleSync();
    for (int n = 0; n < 4; ++n) PlatformTesting::KeyDown(window, VK_TAB);
    PlatformTesting::KeyDown(window, VK_TAB, ssShift);
    app->ProcessMessages();
    PlatformTesting::MouseMove(window, 52, 12);
    app->ProcessMessages();
    AccessibleSync();
    PlatformTesting::MouseDown(window, mbLeft, 52, 12);
    app->ProcessMessages();
    AccessibleSync();
    PlatformTesting::MouseUp(window, mbLeft, 100, 70);
    app->ProcessMessages();
    AccessibleSync();
    // The loader screen replaces the menu: no controls, and no press.
    window->onClick = [this](int) { window->ClearButtons(); };
    EXPECT_TRUE(Accessible::Press(*window, 0));
    app->ProcessMessages();
    AccessibleSync();
    EXPECT_TRUE(Accessible::Children(*window).empty());
    EXPECT_FALSE(Accessible::Press(*window, 0));
    EXPECT_EQ(window->clicks, std::vector<int>{1});
    const uint32_t serial = Accessible::SerialOf(*window);
    EXPECT_EQ(Accessible::FormOfSerial(serial), window);
    window->Hide();
    delete window;
    window = nullptr;
    SetAccessibleListener(nullptr);
    EXPECT_EQ(Accessible::FormOfSerial(serial), nullptr) << "a serial number is never given again";
    const std::vector<std::string> expected = {
        // Tab round, then Shift+Tab; the button off the window is nothing a reader could be told of.
        "focus -1>0", "focus 0>1", "focus 1>-1", "focus -1>3", "focus 3>-1",
        "focus -1>1", "hot 1 on",  // the mouse takes the focus along
        "pressed 1 on", "hot 1 off", "pressed 1 off", "children", "hidden", "gone"};
    EXPECT_EQ(recorder.heard, expected);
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
    // Nor while a wait of the framework runs (the wait for Wine after Play):
    // it would start again what is being waited for.
    RunMessagesUntil(
        [&] {
            EXPECT_FALSE(Accessible::PressAllowed(*window, 0));
            EXPECT_FALSE(Accessible::Press(*window, 0));
            return true;
        },
        1000);
    EXPECT_TRUE(Accessible::PressAllowed(*window, 0));
    window->Hide();
    EXPECT_FALSE(window->AccessibleDefaultAction(0));
    EXPECT_FALSE(Accessible::PressAllowed(*window, 0));
    EXPECT_EQ(window->clicks, std::vector<int>{2});
}
