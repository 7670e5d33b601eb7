// The button state machine: the mouse as the system delivers it, the state it
// leaves, the rectangles it asks to repaint, the click sounds and the clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sound.h"
#include "tests/skin/SkinTestWindow.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

// Feeds scripted mouse input to a shown skin window and compares what it leaves behind: the
// hovered and pressed index, the mouse-down flag, the reported clicks, the repaint rectangles and
// the sounds. Small builder functions make SInput records, Apply turns one record into a platform
// call and runs the message queue, and a table of cases strings records together. Button indexes
// count from 0 with -1 for none, while reported clicks count from 1. Played sounds are recorded
// outside the window, so Open clears them before a test starts counting.
enum class EInput { Move, Down, DoubleDown, Up, Leave, LeaveMessage };

struct SInput {
    EInput kind;
    int32_t x = 0;
    int32_t y = 0;
    TMouseButton button = mbLeft;
};

SInput Move(int32_t x, int32_t y) { return {EInput::Move, x, y}; }
SInput Down(int32_t x, int32_t y, TMouseButton b = mbLeft) { return {EInput::Down, x, y, b}; }
SInput DoubleDown(int32_t x, int32_t y) { return {EInput::DoubleDown, x, y}; }
SInput Up(int32_t x, int32_t y, TMouseButton b = mbLeft) { return {EInput::Up, x, y, b}; }
// The pointer leaves the window, as the system reports it.
SInput Leave() { return {EInput::Leave}; }
// The leave notice itself, whatever the mouse capture.
SInput LeaveMessage() { return {EInput::LeaveMessage}; }

// Four buttons of 30x10; the fourth overlaps the third.
const TRect A{10, 10, 40, 20};
const TRect B{50, 10, 80, 20};
const TRect C{10, 40, 40, 50};
// Shares x 30 to 39 and y 45 to 49 with C, since right and bottom are exclusive. The size comes
// from the default images, not from the skin text below.
const TRect D{30, 45, 60, 55};
const char* const kSkin =
    "[Button1]\nx=10\ny=10\nlabel=One\n"
    "[Button2]\nx=50\ny=10\nlabel=Two\n"
    "[Button3]\nx=10\ny=40\nlabel=Three\n"
    "[Button4]\nx=30\ny=45\nlabel=Four\n";

// Points: inside A (twice), B, C, the overlap of C and D, the background.
constexpr int32_t kAx = 15, kAy = 15, kA2x = 35, kA2y = 18, kBx = 55, kBy = 15, kCx = 15, kCy = 45;
constexpr int32_t kCDx = 35, kCDy = 47, kBgX = 100, kBgY = 70;

std::string Describe(const std::vector<TRect>& rects)
{
    std::string out;
    for (const TRect& r : rects)
        out += "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
               std::to_string(r.Bottom) + ")";
    return out;
}

class MouseTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        // kSkin names no click sound, so the default name click.wav is looked up; without this
        // file the counted sounds would be missing.
        EXPECT_TRUE(folder.WriteFile("launcher/click.wav", WriteWave(SineSamples(1100, 1, 22050, 880.0))));
    }

    // Loads the skin and shows the window, its first paint done.
    void Open(const std::string& skin)
    {
        Load(skin);
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        PlatformTesting::ClearPlayedSounds();
    }

    // Delivers one input and lets the window handle (and paint) it; returns
    // the rectangles it asked to repaint.
    std::vector<TRect> Apply(const SInput& input)
    {
        // Cleared first, so that the returned copy holds this input's rectangles alone.
        window->updatesSeen.clear();
        switch (input.kind) {
        case EInput::Move: PlatformTesting::MouseMove(window, input.x, input.y); break;
        case EInput::Down: PlatformTesting::MouseDown(window, input.button, input.x, input.y); break;
        case EInput::DoubleDown: PlatformTesting::MouseDown(window, mbLeft, input.x, input.y, true); break;
        case EInput::Up: PlatformTesting::MouseUp(window, input.button, input.x, input.y); break;
        case EInput::Leave: PlatformTesting::MouseLeave(window); break;
        // Sent directly to the window, past MouseLeave. In the cases below LeaveTracked stays true
        // after it, but is false after MouseLeave.
        case EInput::LeaveMessage: window->Perform(WM_MOUSELEAVE, 0, 0); break;
        }
        // Painting here leaves nothing pending, so a second request for the same button counts
        // again: entering and leaving A gives A twice instead of one merged area.
        app->ProcessMessages();
        return window->updatesSeen;
    }

    // Counts since the last ClearPlayedSounds and checks the flags as well, so a wrong flag fails
    // the test even when the count is right.
    int ClickSoundsPlayed() const
    {
        int count = 0;
        for (const auto& played : PlatformTesting::PlayedSounds()) {
            EXPECT_EQ(played.flags, SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
            ++count;
        }
        return count;
    }
};

}  // namespace

TEST_F(MouseTest, EventSequencesDriveTheButtonState)
{
    struct Case {
        const char* name;
        std::vector<SInput> inputs;
        int32_t hot;
        int32_t pressed;
        bool mouseDown;
        std::vector<int> clicks;
        std::vector<TRect> invalidated;  // every input's repaint requests, in order
        int clickSounds;
        // Stays false while the pointer has met only background, and remains true after it slides
        // from a button onto the background.
        bool leaveTracked;
        bool clearInHook = false;
    };
    // A press repaints its button and so does a change of hover, but a release on the hovered
    // button asks for nothing. Press on A, release on B: Down gives A, Move gives A for the button
    // left and B for the one entered, Up gives none, hence A, A, B. A sound comes with a press on
    // a button and again when the held pointer returns to it, so B stays silent.
    const Case cases[] = {
        {"moves on one button ask for nothing after the first", {Move(kAx, kAy), Move(kA2x, kA2y), Move(10, 10)},
         0, -1, false, {}, {A}, 0, true},
        {"moves over the background ask for nothing", {Move(kBgX, kBgY), Move(0, 0), Move(40, 15)}, -1, -1, false,
         {}, {}, 0, false},
        {"from A straight to B", {Move(kAx, kAy), Move(kBx, kBy)}, 1, -1, false, {}, {A, A, B}, 0, true},
        {"from a button onto the background", {Move(kAx, kAy), Move(kBgX, kBgY)}, -1, -1, false, {}, {A, A}, 0,
         true},
        {"right and bottom edges are outside", {Move(39, 19), Move(40, 19), Move(39, 20)}, -1, -1, false, {},
         {A, A}, 0, true},
        {"overlap goes to the earlier button", {Move(kCDx, kCDy)}, 2, -1, false, {}, {C}, 0, true},
        {"click on the third button", {Down(kCx, kCy), Up(kCx, kCy)}, 2, -1, false, {3}, {C}, 1, true},
        {"click where buttons overlap", {Down(kCDx, kCDy), Up(kCDx, kCDy)}, 2, -1, false, {3}, {C}, 1, true},
        {"press on the background, held over A", {Down(kBgX, kBgY), Move(kAx, kAy)}, 0, -1, true, {}, {A}, 0, true},
        {"press on the background, release on A", {Down(kBgX, kBgY), Move(kAx, kAy), Up(kAx, kAy)}, 0, -1, false,
         {}, {A}, 0, true},
        {"press on A, release on B", {Down(kAx, kAy), Move(kBx, kBy), Up(kBx, kBy)}, 1, -1, false, {}, {A, A, B}, 1,
         true},
        {"press on A, held off it", {Down(kAx, kAy), Move(kBgX, kBgY)}, -1, 0, true, {}, {A, A}, 1, true},
        {"press, off and back, release", {Down(kAx, kAy), Move(kBgX, kBgY), Move(kAx, kAy), Up(kAx, kAy)}, 0, -1,
         false, {1}, {A, A, A}, 2, true},
        {"press, out of the window and back",
         {Down(kAx, kAy), Move(-10, -10), Move(500, 500), Move(kAx, kAy), Up(kAx, kAy)}, 0, -1, false, {1},
         {A, A, A}, 2, true},
        {"release outside the window", {Down(kAx, kAy), Move(-5, 300), Up(-5, 300)}, -1, -1, false, {}, {A, A}, 1,
         false},
        {"right button does nothing", {Down(kAx, kAy, mbRight), Up(kAx, kAy, mbRight)}, -1, -1, false, {}, {}, 0,
         false},
        {"middle button does nothing", {Down(kAx, kAy, mbMiddle), Up(kAx, kAy, mbMiddle)}, -1, -1, false, {}, {}, 0,
         false},
        {"right release during a left press", {Down(kAx, kAy), Up(kAx, kAy, mbRight)}, 0, 0, true, {}, {A}, 1,
         true},
        {"left release without a press", {Up(kAx, kAy)}, -1, -1, false, {}, {}, 0, false},
        {"double click reports twice", {Down(kAx, kAy), Up(kAx, kAy), DoubleDown(kAx, kAy), Up(kAx, kAy)}, 0, -1,
         false, {1, 1}, {A, A}, 2, true},
        {"leave notice while held", {Down(kAx, kAy), LeaveMessage()}, -1, 0, true, {}, {A, A}, 1, true},
        {"leave notice while held, release on the button", {Down(kAx, kAy), LeaveMessage(), Up(kAx, kAy)}, 0, -1,
         false, {1}, {A, A, A}, 2, true},
        {"pointer leaves the window", {Move(kAx, kAy), Leave()}, -1, -1, false, {}, {A, A}, 0, false},
        {"hook clears the buttons", {Down(kAx, kAy), Up(kAx, kAy), Move(kBx, kBy)}, -1, -1, false, {1}, {A}, 1,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(kSkin);
        // The hook empties the list while the release is still being handled, so the window must
        // not rely on a button after calling it. The later move to B then finds nothing and
        // repaints nothing.
        if (c.clearInHook) window->onClick = [this](int) { window->ClearButtons(); };
        std::vector<TRect> invalidated;
        for (const SInput& input : c.inputs)
            for (const TRect& r : Apply(input)) invalidated.push_back(r);
        EXPECT_EQ(window->hotButton, c.hot);
        EXPECT_EQ(window->pressedButton, c.pressed);
        EXPECT_EQ(window->mouseDown, c.mouseDown);
        EXPECT_EQ(window->clicks, c.clicks);
        EXPECT_EQ(Describe(invalidated), Describe(c.invalidated));
        EXPECT_EQ(ClickSoundsPlayed(), c.clickSounds);
        EXPECT_EQ(PlatformTesting::LeaveTracked(window), c.leaveTracked);
        if (c.clearInHook) {
            EXPECT_EQ(ButtonCount(), 0u);
        }
        // The click plays asynchronously from memory, and such a buffer must stay valid until
        // playing ends, so playing is stopped before the window goes.
        PlaySoundA(nullptr, nullptr, SND_PURGE);
        delete window;
        window = nullptr;
    }
}

TEST_F(MouseTest, ButtonAtFindsTheFirstButtonHoldingThePoint)
{
    Load(kSkin);
    struct Case {
        int32_t x, y, index;
    };
    // Left and top belong to the button, right and bottom do not: x 39 hits A and x 40 misses.
    // (35,47) lies in both C and D and gives 2, while (45,52) is in D alone and gives 3.
    const Case cases[] = {
        {10, 10, 0}, {39, 19, 0}, {40, 15, -1}, {15, 20, -1}, {9, 15, -1}, {15, 9, -1},
        {35, 47, 2}, {45, 52, 3}, {59, 54, 3}, {60, 54, -1}, {-1, -1, -1}, {100000, 100000, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window->ButtonAt(TPoint{c.x, c.y}), c.index) << c.x << "," << c.y;
    }
    window->ClearButtons();
    EXPECT_EQ(window->ButtonAt(TPoint{15, 15}), -1);
}

TEST_F(MouseTest, InvalidateButtonIgnoresIndexesOutsideTheList)
{
    Open(kSkin);
    // Covers one below the list, one past its end and the smallest int32_t, written as a
    // subtraction because 2147483648 does not fit an int.
    for (int32_t index : {-1, 4, 1000, -2147483647 - 1}) window->InvalidateButton(index);
    EXPECT_TRUE(PlatformTesting::PendingUpdate(window).empty());
    window->InvalidateButton(3);
    EXPECT_EQ(Describe(PlatformTesting::PendingUpdate(window)), Describe({D}));
}

TEST_F(MouseTest, ClickWithoutClickSoundPlaysNothing)
{
    Open(std::string("[General]\nClickSound=missing.wav\n") + kSkin);
    // A named but missing file gives an empty path with no fallback to click.wav, although SetUp
    // wrote one.
    EXPECT_EQ(window->clickSound, "");
    // The same inputs with a sound present play it twice, at the press and on the return to A.
    Apply(Down(kAx, kAy));
    Apply(Move(kBgX, kBgY));
    Apply(Move(kAx, kAy));
    Apply(Up(kAx, kAy));
    EXPECT_EQ(window->clicks, std::vector<int>{1});
    EXPECT_TRUE(PlatformTesting::PlayedSounds().empty());
}
