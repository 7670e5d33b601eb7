// When the window closes: Escape, Alt+F4 and the window manager's request
// while closing is allowed, the exit delay, and the reply to AutoPlay.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/skin/SkinTestWindow.h"

namespace {

class ClosingTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        Load("[Button1]\nx=10\ny=10\n");
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        ASSERT_TRUE(window->Visible());
        // Count what reaches the close action and the form's key handler,
        // still running the form's own handlers, so that a close done by the
        // form can be told from one done by the system's default handling.
        actionRuns = 0;
        keysSeen = 0;
        ASSERT_NE(window->actCloseWindow, nullptr);
        TNotifyEvent execute = window->actCloseWindow->OnExecute;
        window->actCloseWindow->OnExecute = [this, execute](TObject* sender) {
            ++actionRuns;
            if (execute) execute(sender);
        };
        TKeyEvent keyDown = window->OnKeyDown;
        window->OnKeyDown = [this, keyDown](TObject* sender, uint16_t& key, TShiftState shift) {
            ++keysSeen;
            if (keyDown) keyDown(sender, key, shift);
        };
    }
    // The main form closed: hidden, and the application ends.
    bool Closed() const { return !window->Visible() && app->Terminated(); }

    int actionRuns = 0;  // times the close action ran
    int keysSeen = 0;    // keys that reached the form's key handler
};

}  // namespace

TEST_F(ClosingTest, KeysAndCloseRequestCloseOnlyWhileAllowed)
{
    // Alt+F4 and the window manager's request go to the close action, which
    // decides alone (the system's default handling must never close behind
    // it); Escape goes to the form's key handler; the action's short cut never
    // reaches the key handler.
    enum EWay { Key, Request };
    struct Case {
        const char* name;
        EWay way;
        uint16_t key;
        TShiftState shift;
        bool canClose;
        bool closes;
        int actionRuns;
        int keysSeen;
    };
    const Case cases[] = {
        {"Escape", Key, VK_ESCAPE, 0, true, true, 0, 1},
        {"Escape with Shift", Key, VK_ESCAPE, ssShift, true, true, 0, 1},
        {"Escape while forbidden", Key, VK_ESCAPE, 0, false, false, 0, 1},
        {"Alt+F4", Key, VK_F4, ssAlt, true, true, 1, 0},
        {"Alt+F4 while forbidden", Key, VK_F4, ssAlt, false, false, 1, 0},
        {"F4 alone", Key, VK_F4, 0, true, false, 0, 1},
        {"Return", Key, VK_RETURN, 0, true, false, 0, 1},
        {"Space", Key, VK_SPACE, 0, true, false, 0, 1},
        {"window manager's request", Request, 0, 0, true, true, 1, 0},
        {"window manager's request while forbidden", Request, 0, 0, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->canClose = c.canClose;
        if (c.way == Key)
            PlatformTesting::KeyDown(window, c.key, c.shift);
        else
            PlatformTesting::CloseRequest(window);
        app->ProcessMessages();
        EXPECT_EQ(Closed(), c.closes);
        EXPECT_EQ(actionRuns, c.actionRuns);
        EXPECT_EQ(keysSeen, c.keysSeen);
        // A refused close leaves the window working: the next allowed Alt+F4
        // still closes it, through the action.
        if (!c.closes) {
            window->canClose = true;
            PlatformTesting::KeyDown(window, VK_F4, ssAlt);
            app->ProcessMessages();
            EXPECT_TRUE(Closed());
            EXPECT_EQ(actionRuns, c.actionRuns + 1);
        }
        // A fresh application and window for the next case.
        TearDown();
        SetUp();
    }
}

TEST_F(ClosingTest, ExitDelayOfNoSecondsClosesAtOnce)
{
    for (int32_t seconds : {0, -3, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(seconds);
        window->StartExitDelay(seconds);
        EXPECT_FALSE(window->Visible());
        app->ProcessMessages();
        EXPECT_TRUE(app->Terminated());
        EXPECT_FALSE(window->timerDelayExit->Enabled());
        TearDown();
        SetUp();
    }
}

TEST_F(ClosingTest, ExitDelayClosesWhenItRunsOutEvenWhileClosingIsForbidden)
{
    window->canClose = false;
    window->StartExitDelay(2);
    EXPECT_EQ(window->timerDelayExit->Interval(), 2000u);
    EXPECT_TRUE(window->timerDelayExit->Enabled());
    app->ProcessMessages();
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(PlatformTesting::RunUntil([this] { return Closed(); }, 10000));
}

TEST_F(ClosingTest, ExitDelayIntervalIsClampedToTheLongestTimer)
{
    struct Case {
        int32_t seconds;
        uint32_t interval;
    };
    const Case cases[] = {
        {1, 1000},
        {15, 15000},
        {2147483, 2147483000u},
        {2147484, 2147483647u},
        {std::numeric_limits<int32_t>::max(), 2147483647u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        window->StartExitDelay(c.seconds);
        EXPECT_EQ(window->timerDelayExit->Interval(), c.interval);
        EXPECT_TRUE(window->timerDelayExit->Enabled());
        app->ProcessMessages();
        EXPECT_TRUE(window->Visible());
    }
}

TEST_F(ClosingTest, AutoPlayQueryIsAnsweredOnlyForItsRegisteredNumber)
{
    const UINT query = RegisterWindowMessageA("QueryCancelAutoPlay");
    ASSERT_NE(query, 0u);
    EXPECT_EQ(window->autoPlayMessage, query);
    EXPECT_EQ(window->Perform(query, 0, 0), 1);
    EXPECT_EQ(window->Perform(RegisterWindowMessageA("SomeOtherMessage"), 0, 0), 0);

    // With no number registered nothing is treated as the query, message 0 included.
    window->autoPlayMessage = 0;
    EXPECT_EQ(window->Perform(query, 0, 0), 0);
    EXPECT_EQ(window->Perform(0, 0, 0), 0);
    EXPECT_TRUE(window->Visible());
}
